// File CRCs through the update executable's own Crc32, and byte comparison
// through stdio; both answered from the facts learnt ahead when known
// (file_facts.h).
#include "plan/file_compare.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>

#include "common/limits.h"
#include "diff/diff_engine.h"
#include "engine/crc32.h"
#include "host_only/file_io.h"
#include "plan/file_facts.h"

namespace mkupdate {
namespace {

// The bytes compared at a time.
const size_t COMPARE_BLOCK = 1 << 20;

}  // namespace

bool FileCrc(const std::string& hostPath, uint32_t* crc, std::string* error) {
  // Judged from the size: such a file is never loaded whole.
  struct stat st;
  uint64_t size = stat(hostPath.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
  if (size > DIFF_MAX_FILE_SIZE) {
    *error = hostPath + ": " + TOO_LARGE_TO_LOAD + ", more than the update executable can load";
    return false;
  }
  if (KnownCrc(hostPath, crc)) return true;
  host_only::Bytes bytes;
  bool read = false;
  int err = 0;
  try {
    read = host_only::ReadWholeFile(hostPath, &bytes);
    err = errno;
  } catch (const std::bad_alloc&) {
    *error = MemoryRefusal(hostPath + " (its CRC-32, of the whole file)", size) +
             ", or leave the file out with --exclude";
    return false;
  }
  if (!read) {
    *error = "cannot read " + hostPath + ": " + SystemError(err) +
             "; make it readable, or leave it out with --exclude";
    return false;
  }
  *crc = Crc32(bytes.data(), (uint32_t)bytes.size());
  return true;
}

bool SameBytes(const std::string& a, const std::string& b, bool* same,
               std::string* error) {
  *same = a == b;  // one path: one file, which holds its own bytes
  if (*same || KnownSame(a, b, same)) return true;
  FILE* x = fopen(a.c_str(), "rb");
  FILE* y = x ? fopen(b.c_str(), "rb") : nullptr;
  int err = errno;
  bool ok = x && y;
  struct stat st;
  if (ok) {
    // Block by block: the files may be larger than the memory. A block is
    // no larger than the first file (and one byte to see its end), and
    // left uninitialised: most files compared are small.
    size_t block = COMPARE_BLOCK;
    if (fstat(fileno(x), &st) == 0 && (uint64_t)st.st_size < block) block = (size_t)st.st_size + 1;
    std::unique_ptr<uint8_t[]> blocks(new uint8_t[2 * block]);
    uint8_t* blockX = blocks.get();
    uint8_t* blockY = blockX + block;
    *same = true;
    for (;;) {
      size_t n = fread(blockX, 1, block, x);
      size_t m = fread(blockY, 1, block, y);
      if (n != m || memcmp(blockX, blockY, n) != 0) *same = false;
      if (!*same || n < block) break;
    }
    ok = !ferror(x) && !ferror(y);
    err = errno;
  }
  if (x) fclose(x);
  if (y) fclose(y);
  if (!ok) {
    *error = "cannot read " + a + " or " + b + ": " + SystemError(err) +
             "; make them readable, or leave the file out with --exclude";
  }
  return ok;
}

bool SameFile(const TreeFile& a, const TreeFile& b, uint32_t crcA, uint32_t crcB,
              bool* same, std::string* error) {
  *same = false;
  if (a.size != b.size || crcA != crcB) return true;
  return SameBytes(a.hostPath, b.hostPath, same, error);
}

uint32_t EmptyCrc() {
  static const uint8_t NOTHING[1] = {0};
  return Crc32(NOTHING, 0);
}

}  // namespace mkupdate
