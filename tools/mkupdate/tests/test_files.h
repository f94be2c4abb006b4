// Scratch trees on disk for the maker's tests.
#ifndef MKUPDATE_TESTS_TEST_FILES_H
#define MKUPDATE_TESTS_TEST_FILES_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "host_only/writer.h"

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
  host_only::WriteWholeFile(path, writer::Bytes(bytes.begin(), bytes.end()));
  struct utimbuf times = {mtime, mtime};
  utime(path.c_str(), &times);
}

// SparseFile(path, size): a file of size bytes that takes no disk space.
inline void SparseFile(const std::string& path, off_t size) {
  host_only::WriteWholeFile(path, writer::Bytes());
  ASSERT_EQ(0, truncate(path.c_str(), size)) << path;
}

// MakeFolder(path): the folder and those above it.
inline void MakeFolder(const std::string& path) { system(("mkdir -p '" + path + "'").c_str()); }

// ReadText(path): the file's bytes as a string ("" when unreadable).
inline std::string ReadText(const std::string& path) {
  writer::Bytes bytes;
  host_only::ReadWholeFile(path, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

// SMALL_ADDRESS_SPACE: shell words that give the maker a small address
// space. The sanitizers reserve terabytes of it, so a maker built with them
// runs without the limit.
#ifdef MKUPDATE_SANITIZED
#define SMALL_ADDRESS_SPACE ""
#else
#define SMALL_ADDRESS_SPACE "ulimit -v 1000000; "
#endif

// Outcome of one run of a program: exit code, stdout, stderr.
struct Ran {
  int code;
  std::string out, err;
};

// RunIn(dir, command): runs the shell command in dir with stdout and
// stderr caught apart (neither is a terminal).
inline Ran RunIn(const ScratchDir& dir, const std::string& command) {
  std::string line = "cd '" + dir.path() + "' && { " + command +
                     "; } > stdout.txt 2> stderr.txt < /dev/null";
  int status = system(line.c_str());
  Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir / "stdout.txt"),
          ReadText(dir / "stderr.txt")};
  unlink((dir / "stdout.txt").c_str());
  unlink((dir / "stderr.txt").c_str());
  return ran;
}

// RunMaker(dir, args): runs the mkupdate under test in dir with args
// (shell words), as RunIn does.
inline Ran RunMaker(const ScratchDir& dir, const std::string& args) {
  return RunIn(dir, std::string(MKUPDATE_PROGRAM) + " " + args);
}

// StubImage(machine, characteristics, size): the smallest PE header the
// maker takes for a stub (GUI subsystem), padded with 'S' to size bytes.
// Machine 0x14C is x86 (characteristics 0x0102; 0x0122 large-address-aware),
// 0x8664 x64 (optional header magic 0x20B).
inline std::string StubImage(uint16_t machine = 0x14C, uint16_t characteristics = 0x0102,
                             size_t size = 25000) {
  std::string image(size, 'S');
  const size_t pe = 0x80;
  auto put16 = [&](size_t at, uint16_t v) {
    image[at] = (char)(v & 0xFF);
    image[at + 1] = (char)(v >> 8);
  };
  image[0] = 'M';
  image[1] = 'Z';
  put16(0x3C, (uint16_t)pe);
  put16(0x3E, 0);
  image.replace(pe, 4, std::string("PE\0\0", 4));
  put16(pe + 4, machine);
  put16(pe + 22, characteristics);
  put16(pe + 24, machine == 0x8664 ? 0x20B : 0x10B);
  put16(pe + 24 + 68, 2);  // Windows GUI
  return image;
}

// PutOneChange(dir): the smallest good input: dir/stub.exe (StubImage) and
// the versions dir/old and dir/new, whose one file A.DAT changed.
inline void PutOneChange(const ScratchDir& dir) {
  Put(dir / "stub.exe", StubImage());
  Put(dir / "old/A.DAT", "old content of A");
  Put(dir / "new/A.DAT", "new content of A");
}

}  // namespace testing_files
}  // namespace mkupdate

#endif
