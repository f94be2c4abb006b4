// The maker's limits at their exact ends: the value that is still taken and
// the one that is not. Large files are sparse and the maker runs in a small
// address space, so a file is refused from its size or fails to be held,
// never read whole.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "jobs/job_pool.h"
#include "plan/time_zone.h"
#include "scan/exclude.h"
#include "test_files.h"

namespace mkupdate {
namespace {

using namespace testing_files;

const long long GIB = 1LL << 30;

// --list takes what update.exe can load: a file below 4 GiB - 1 bytes (a
// size of 0xFFFFFFFF is GetFileSize's failure value). Larger ones are
// refused from their size; the largest loadable one is read, and here runs
// out of the address space.
TEST(MakerEnds, ListTakesFilesBelowFourGibMinusOne) {
  struct Case {
    const char* what;
    long long size;
    const char* reason;
  };
  const Case cases[] = {
      {"4 GiB", 4 * GIB, "big.exe: 4 GiB - 1 bytes or more; the update executable cannot load it"},
      {"4 GiB - 1", 4 * GIB - 1,
       "big.exe: 4 GiB - 1 bytes or more; the update executable cannot load it"},
#ifndef MKUPDATE_SANITIZED
      {"4 GiB - 2", 4 * GIB - 2, "big.exe: not enough memory to read its 4294967294 bytes"},
#endif
  };
  for (const Case& c : cases) {
    ScratchDir d;
    SparseFile(d / "big.exe", c.size);
    Ran ran = RunIn(d, std::string(SMALL_ADDRESS_SPACE) + MKUPDATE_PROGRAM " --list big.exe");
    EXPECT_EQ(1, ran.code) << c.what;
    EXPECT_NE(ran.err.find(c.reason), std::string::npos) << c.what << ": " << ran.err;
  }
}

// An old file of 2 GiB - 1 bytes passes the size limit; a maker without the
// memory to hold it refuses the build with a message, not an abort.
TEST(MakerEnds, OldFileJustBelowTwoGibIsTakenUntilMemoryRunsOut) {
#ifdef MKUPDATE_SANITIZED
  GTEST_SKIP() << "the sanitizers need the address space";
#endif
  for (long long size : {2 * GIB, 2 * GIB - 1}) {
    ScratchDir d;
    PutOneChange(d);
    SparseFile(d / "old/B.DAT", size);
    Put(d / "new/B.DAT", "small");
    Ran ran = RunIn(d, SMALL_ADDRESS_SPACE MKUPDATE_PROGRAM " old new -o up.exe --stub stub.exe");
    EXPECT_EQ(1, ran.code) << size << ": " << ran.err;
    const char* reason = size == 2 * GIB ? "B.DAT: old file larger than 2 GiB - 1 bytes"
                                         : "not enough memory";
    EXPECT_NE(ran.err.find(reason), std::string::npos) << size << ": " << ran.err;
    EXPECT_NE(0, access((d / "up.exe").c_str(), F_OK));
  }
}

// A stub of exactly 16 MiB is taken; one byte more is not the update
// program.
TEST(MakerEnds, StubOfSixteenMib) {
  for (size_t size : {(size_t)16 << 20, ((size_t)16 << 20) + 1}) {
    ScratchDir d;
    PutOneChange(d);
    Put(d / "stub.exe", StubImage(0x14C, 0x0102, size));
    Ran ran = RunMaker(d, "old new --dry-run --stub stub.exe");
    if (size == (size_t)16 << 20) {
      EXPECT_EQ(0, ran.code) << ran.err;
    } else {
      EXPECT_EQ(1, ran.code);
      EXPECT_NE(ran.err.find("larger than 16 MiB"), std::string::npos) << ran.err;
    }
  }
}

// The number options at both ends of their ranges.
TEST(MakerEnds, NumberOptionsTakeTheirRangesExactly) {
  struct Case {
    const char* option;
    const char* value;
    bool taken;
  };
  const Case cases[] = {
      {"--threads", "0", false},
      {"--threads", "1", true},
      {"--threads", "1024", true},
      {"--threads", "1025", false},
      {"--format-version", "0", true},
      {"--format-version", "104", true},
      {"--format-version", "105", false},
      {"--format-version", "000000104", true},    // nine digits
      {"--format-version", "0000000104", false},  // ten: refused before any overflow
      {"--format-version", "-1", false},
      {"--format-version", "+4", false},
      {"--format-version", "", false},
      {"--product-folder", "2", false},
      {"--product-folder", "3", true},
      {"--product-folder", "259", true},
      {"--product-folder", "260", false},
      {"--product-folder", "4294967299", false},  // 2^32 + 3
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"mkupdate", "old", "new", "-o", "up.exe", c.option, c.value};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    CliOptions o;
    std::string error;
    bool taken = ParseArguments((int)argv.size(), argv.data(), &o, &error);
    EXPECT_EQ(c.taken, taken) << c.option << " " << c.value << ": " << error;
    if (!taken) {
      EXPECT_NE(error.find(std::string(c.option) + ": not a"), std::string::npos) << error;
      continue;
    }
    unsigned long n = strtoul(c.value, nullptr, 10);
    std::string option = c.option;
    unsigned long got = option == "--threads"          ? o.threads
                        : option == "--format-version" ? o.formatVersion
                                                       : o.productFolder;
    EXPECT_EQ(n, got) << c.option << " " << c.value;
  }
}

// Time zones that look like zones of the users: an absolute path (even to
// a zone of the database), the machine's own "localtime", a zone counting
// leap seconds. Each is refused before any record time is made.
TEST(MakerEnds, TimeZonesThatOnlyLookValid) {
  struct Case {
    const char* zone;
    const char* reason;  // empty: taken
  };
  const Case cases[] = {
      {"Asia/Tokyo", ""},
      {"UTC", ""},
      {"/usr/share/zoneinfo/Asia/Tokyo", "no such time zone"},
      // The database's folder and "/Asia/Tokyo" name its file, but TZ would
      // read "/Asia/Tokyo" as a path of its own, find nothing, and use UTC.
      {"/Asia/Tokyo", "no such time zone"},
      {"/etc/localtime", "no such time zone"},
      {"Asia/Tokyo/", "no such time zone"},
      {"./Asia/Tokyo", "no such time zone"},
      {"Asia//Tokyo", "no such time zone"},
      {"localtime", "this machine's own zone"},
      {"right/Asia/Tokyo", "counts leap seconds, which Windows' file times do not; give Asia/Tokyo"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    PutOneChange(d);
    Ran ran = RunMaker(d, std::string("old new --dry-run --stub stub.exe --time-zone '") + c.zone + "'");
    if (*c.reason == 0) {
      EXPECT_EQ(0, ran.code) << c.zone << ": " << ran.err;
    } else {
      EXPECT_EQ(2, ran.code) << c.zone;
      EXPECT_NE(ran.err.find(c.reason), std::string::npos) << c.zone << ": " << ran.err;
    }
  }
}

// A set takes one character of a name, never the '/' between folders:
// negated, as a range around '/', or naming it.
TEST(MakerEnds, GlobSetsNeverTakeTheSeparator) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"a[!x]b", "a-b", true},
      {"a[!x]b", "a/b", false},
      {"a[.-0]b", "a.b", true},  // '.' to '0' holds '/'
      {"a[.-0]b", "a/b", false},
      {"a[/]b", "a/b", false},
      {"a[^x]b", "a/b", false},
      {"a?b", "a/b", false},
      {"a*b", "a/b", false},
      {"a**b", "a/b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, MatchesGlob(c.pattern, c.path)) << c.pattern << " " << c.path;
  }
}

// A signal that arrives while -o's partial file stands (at its flush, by
// the preloaded shim): the handler removes the partial file, the maker ends
// by that signal, and an update written before at -o stays as it was.
TEST(MakerEnds, ASignalDuringTheWriteLeavesNoPartialFile) {
#ifdef MKUPDATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime must be the first library loaded";
#endif
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchDir d;
    PutOneChange(d);
    Put(d / "up.exe", "an earlier update");
    Ran ran = RunIn(d, "MKUPDATE_SHIM_SIGNAL=" + std::to_string(signal) +
                           " LD_PRELOAD=" MKUPDATE_SIGNAL_SHIM " " MKUPDATE_PROGRAM
                           " old new --quiet --stub stub.exe -o up.exe");
    EXPECT_EQ(128 + signal, ran.code) << signal << ": " << ran.err;
    EXPECT_EQ("an earlier update", ReadText(d / "up.exe")) << signal;
    EXPECT_NE(0, system(("ls '" + d.path() + "' | grep -q partial").c_str())) << signal;
  }
  // Without a signal the shim changes nothing: the update is written.
  ScratchDir d;
  PutOneChange(d);
  Ran ran = RunIn(d, "LD_PRELOAD=" MKUPDATE_SIGNAL_SHIM " " MKUPDATE_PROGRAM
                     " old new --quiet --stub stub.exe -o up.exe");
  EXPECT_EQ(0, ran.code) << ran.err;
  EXPECT_EQ(0, access((d / "up.exe").c_str(), F_OK));
}

// A job that runs out of memory, on this thread or another, stops the pool
// and reaches the caller as std::bad_alloc once every thread has ended,
// where the command refuses the build (instead of std::terminate).
TEST(MakerEnds, AJobOutOfMemoryReachesTheCallerAfterTheThreads) {
  for (size_t failing : {0, 5}) {
    std::vector<Job> jobs;
    for (size_t i = 0; i < 8; i++) jobs.push_back(Job{i, 10});
    std::atomic<int> running(0), ended(0);
    auto work = [&](size_t i, uint64_t*) {
      running++;
      if (i == failing) throw std::bad_alloc();
      ended++;
      return true;
    };
    EXPECT_THROW(RunJobs(jobs, 4, 1000, work), std::bad_alloc) << failing;
    EXPECT_EQ(running.load(), ended.load() + 1) << failing;  // all but the failed one finished
  }
}

// What else can meet -o's partial file at its flush: a file size limit's
// signal (ignored: the write goes on), a failed flush (reported, the partial
// file removed), the output path turned into a folder (nothing replaced).
TEST(MakerEnds, TheWriteOfTheOutputAtItsFlush) {
#ifdef MKUPDATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime must be the first library loaded";
#endif
  struct Case {
    const char* what;
    std::string environment;
    int code;
    const char* reason;  // part of stderr; empty: the update is written
  };
  const Case cases[] = {
      {"SIGXFSZ", "MKUPDATE_SHIM_SIGNAL=" + std::to_string(SIGXFSZ), 0, ""},
      {"a failed flush", "MKUPDATE_SHIM_ERRNO=" + std::to_string(EIO), 1,
       "cannot write up.exe: Input/output error"},
      {"a folder at the output path", "MKUPDATE_SHIM_MKDIR=up.exe", 1,
       "-o up.exe is no longer a regular file; nothing written"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    PutOneChange(d);
    Ran ran = RunIn(d, c.environment + " LD_PRELOAD=" MKUPDATE_SIGNAL_SHIM " " MKUPDATE_PROGRAM
                                       " old new --quiet --stub stub.exe -o up.exe");
    EXPECT_EQ(c.code, ran.code) << c.what << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.reason), std::string::npos) << c.what << ": " << ran.err;
    EXPECT_NE(0, system(("ls '" + d.path() + "' | grep -q partial").c_str())) << c.what;
    struct stat st;
    bool written = stat((d / "up.exe").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(*c.reason == 0, written) << c.what;
  }
}

}  // namespace
}  // namespace mkupdate
