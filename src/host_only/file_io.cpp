// Whole-file reading (one read into a buffer sized from the file) and
// writing (through stdio).
#include "host_only/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host_only {

bool ReadWholeFile(const std::string& hostPath, Bytes* out) {
  out->clear();
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Sized once from the file, read straight into place; a file that grows
  // meanwhile is read to its end all the same.
  size_t size = fstat(fd, &info) == 0 && info.st_size > 0 ? (size_t)info.st_size : 0;
  out->resize(size + 1);
  size_t done = 0;
  bool ok = true;
  for (;;) {
    if (done == out->size()) out->resize(out->size() * 2);
    ssize_t got = read(fd, out->data() + done, out->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    done += (size_t)got;
  }
  close(fd);
  out->resize(ok ? done : 0);
  return ok;
}

bool WriteWholeFile(const std::string& hostPath, const Bytes& bytes) {
  FILE* f = fopen(hostPath.c_str(), "wb");
  if (!f) return false;
  // An empty vector may have no data pointer, which fwrite must not get.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace host_only
