// --list: the update executable loaded whole, its listing read and printed.
#include "list/list.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "common/limits.h"
#include "list/listing.h"
#include "list/print.h"
#include "scan/tree_scan.h"

namespace mkupdate {
namespace {

const int LIST_OK = 0;
// Damaged, no container, or not read at all.
const int LIST_NOT_READ = 1;

// The largest file the update executable can load: its offsets are 32-bit,
// and a size of 0xFFFFFFFF is GetFileSize's failure value, which it refuses.
const uint64_t LOADABLE_SIZE = 0xFFFFFFFEu;

// ReadAll(fd, data, size): exactly size bytes from fd; false when the file
// is shorter (it changed since its size was taken) or cannot be read.
bool ReadAll(int fd, uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (uint32_t)n;
  }
  return true;
}

// LoadFile(path, data, size, error): the whole file in one block of its own
// size (the caller frees *data); false with the reason. Anything but a
// regular file is refused (opening does not wait for a FIFO's writer), and a
// file the update executable could not load from its size, before any
// reading.
bool LoadFile(const std::string& path, uint8_t** data, uint32_t* size, std::string* error) {
  *data = nullptr;
  struct stat st;
  const char* kind;
  int fd = OpenRegularFile(path, &st, &kind);
  if (fd < 0) {
    *error = kind ? path + " is " + kind + ", not a regular file; --list reads an update executable"
                  : "cannot read " + path + ": " + SystemError(errno);
    return false;
  }
  bool ok = true;
  if ((uint64_t)st.st_size > LOADABLE_SIZE) {
    *error = path + ": 4 GiB - 1 bytes or more; the update executable cannot load it";
    ok = false;
  } else {
    *size = (uint32_t)st.st_size;
    // One byte at least: malloc(0) may give no block.
    *data = (uint8_t*)malloc(*size ? *size : 1);
    if (!*data) {
      *error = path + ": not enough memory to read its " + std::to_string(*size) + " bytes";
      ok = false;
    } else if (!ReadAll(fd, *data, *size)) {
      *error = "cannot read " + path + ": it changed while being read or a read failed";
      ok = false;
    }
  }
  close(fd);
  if (!ok) {
    free(*data);
    *data = nullptr;
  }
  return ok;
}

}  // namespace

int ListUpdate(const std::string& path, bool json) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  std::string error;
  if (!LoadFile(path, &data, &size, &error)) {
    fprintf(stderr, "mkupdate: %s\n", error.c_str());
    return LIST_NOT_READ;
  }
  Listing listing;
  // The records are kept for the totals: a file of very many records can
  // need more memory than the file itself.
  try {
    ReadListing(data, size, &listing);
  } catch (const std::bad_alloc&) {
    free(data);
    uint64_t held = size + listing.records.size() * sizeof(ListedRecord);
    fprintf(stderr, "mkupdate: %s\n",
            MemoryRefusal(path + " (--list, after " + std::to_string(listing.records.size()) +
                              " records)",
                          held * 2)
                .c_str());
    return LIST_NOT_READ;
  }
  free(data);
  if (json) {
    PrintJson(path, listing);
  } else {
    PrintText(path, listing);
  }
  if (listing.damaged) {
    fprintf(stderr, "mkupdate: %s: damaged: %s\n", path.c_str(), listing.problem.c_str());
  } else if (!listing.found) {
    fprintf(stderr, "mkupdate: %s: %s\n", path.c_str(), listing.endNote.c_str());
  }
  return listing.damaged || !listing.found ? LIST_NOT_READ : LIST_OK;
}

}  // namespace mkupdate
