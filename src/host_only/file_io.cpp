// Whole-file reading and writing through stdio.
#include "host_only/file_io.h"

#include <stdio.h>

namespace host_only {

bool ReadWholeFile(const std::string& hostPath, Bytes* out) {
  FILE* f = fopen(hostPath.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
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
