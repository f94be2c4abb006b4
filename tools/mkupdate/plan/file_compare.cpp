// File CRCs through the update executable's own Crc32, and byte comparison
// through stdio.
#include "plan/file_compare.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "diff/diff_engine.h"
#include "engine/crc32.h"
#include "host_only/file_io.h"

namespace mkupdate {
namespace {

// The bytes compared at a time.
const size_t COMPARE_BLOCK = 1 << 20;

}  // namespace

bool FileCrc(const std::string& hostPath, uint32_t* crc, std::string* error) {
  // Judged from the size: such a file is never loaded whole.
  struct stat st;
  if (stat(hostPath.c_str(), &st) == 0 && (uint64_t)st.st_size > DIFF_MAX_FILE_SIZE) {
    *error = hostPath + ": " + TOO_LARGE_TO_LOAD + ", more than the update executable can load";
    return false;
  }
  host_only::Bytes bytes;
  if (!host_only::ReadWholeFile(hostPath, &bytes)) {
    *error = "cannot read " + hostPath;
    return false;
  }
  *crc = Crc32(bytes.data(), (uint32_t)bytes.size());
  return true;
}

bool SameBytes(const std::string& a, const std::string& b, bool* same,
               std::string* error) {
  *same = false;
  FILE* x = fopen(a.c_str(), "rb");
  FILE* y = x ? fopen(b.c_str(), "rb") : nullptr;
  bool ok = x && y;
  if (ok) {
    // Block by block: the files may be larger than the memory.
    std::vector<uint8_t> blockX(COMPARE_BLOCK), blockY(COMPARE_BLOCK);
    *same = true;
    for (;;) {
      size_t n = fread(blockX.data(), 1, COMPARE_BLOCK, x);
      size_t m = fread(blockY.data(), 1, COMPARE_BLOCK, y);
      if (n != m || memcmp(blockX.data(), blockY.data(), n) != 0) *same = false;
      if (!*same || n < COMPARE_BLOCK) break;
    }
    ok = !ferror(x) && !ferror(y);
  }
  if (x) fclose(x);
  if (y) fclose(y);
  if (!ok) *error = "cannot read " + a + " or " + b;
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
