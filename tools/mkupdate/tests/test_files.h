// Scratch trees on disk for the maker's tests.
#ifndef MKUPDATE_TESTS_TEST_FILES_H
#define MKUPDATE_TESTS_TEST_FILES_H

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <string>
#include <vector>

#include "container/writer.h"

namespace mkupdate {
namespace testing_files {

// ScratchDir: a fresh folder under /tmp, removed with all below it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/mkupdate-test-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~ScratchDir() {
    if (!path_.empty()) system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Put(path, text, mtime): a file with the given bytes and last-write time,
// creating the folders above it.
inline void Put(const std::string& path, const std::string& bytes, time_t mtime = 1600000000) {
  system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
  writer::WriteWholeFile(path, writer::Bytes(bytes.begin(), bytes.end()));
  struct utimbuf times = {mtime, mtime};
  utime(path.c_str(), &times);
}

// MakeFolder(path): the folder and those above it.
inline void MakeFolder(const std::string& path) { system(("mkdir -p '" + path + "'").c_str()); }

}  // namespace testing_files
}  // namespace mkupdate

#endif
