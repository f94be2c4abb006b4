// The maker as a command-line program: where its output goes, where it
// finds its stubs, the zone of the record times, and the dry run.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <unistd.h>

#include "container/format.h"
#include "test_files.h"

namespace mkupdate {
namespace {

using namespace testing_files;

const std::string PROGRAM = MKUPDATE_PROGRAM;

// A stub without the record magic, told apart by its filler byte.
std::string FakeStub(char filler) {
  std::string stub = testing_files::StubImage();
  std::fill(stub.begin() + 0x200, stub.end(), filler);
  return stub;
}

// TwoVersions(dir, newTime): old/ and new/ with one changed file A.DAT
// whose new version was last written at newTime.
void TwoVersions(const ScratchDir& dir, time_t newTime = 1600000000) {
  Put(dir / "stub.exe", FakeStub('S'));
  Put(dir / "old/A.DAT", "old content of A, old content of A");
  Put(dir / "new/A.DAT", "new content of A, old content of A", newTime);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ConventionsTest, HelpAndVersionGoToStdout) {
  ScratchDir dir;
  Ran help = RunMaker(dir, "--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option : {"--output", "--stub", "--time-zone", "--exclude", "--dry-run",
                             "--quiet", "--version", "--help", "example:", "Exit status",
                             "default English"}) {
    EXPECT_TRUE(Has(help.out, option)) << option;
  }
  // One line per option, each within 80 columns.
  size_t options = help.out.find("\noptions");
  size_t end = help.out.find("\nThe summary");
  ASSERT_NE(options, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string block = help.out.substr(options, end - options);
  for (size_t at = block.find('\n', 1); at != std::string::npos; at = block.find('\n', at + 1)) {
    std::string line = block.substr(at + 1, block.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.rfind("  -", 0), 0u) << "not an option line: " << line;
    EXPECT_LE(line.size(), 80u) << line;
  }
  Ran version = RunMaker(dir, "--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("mkupdate ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(ConventionsTest, WarningsGoToStderrAndTheSummaryToStdout) {
  ScratchDir dir;
  TwoVersions(dir);
  // A path that passes Windows' 259 characters under a typical install
  // folder (but not under C:\) draws a warning, not a refusal: with
  // "UPDATE.TMP" beside it, it is 232 characters.
  std::string deep = std::string(120, 'd') + "/" + std::string(100, 'e') + "/F.DAT";
  Put(dir / ("old/" + deep), "old");
  Put(dir / ("new/" + deep), "new");
  Ran ran = RunMaker(dir, "old new -o up.exe --stub stub.exe");
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_TRUE(Has(ran.err, "warning:")) << ran.err;
  EXPECT_TRUE(Has(ran.err, "product folder must be at most 27 characters")) << ran.err;
  EXPECT_FALSE(Has(ran.out, "warning")) << ran.out;
  EXPECT_TRUE(Has(ran.out, "records: 2 content")) << ran.out;
  EXPECT_TRUE(Has(ran.out, "record times in")) << ran.out;
}

// RunOnTerminal(dir, args): mkupdate with stdout and stderr on a pseudo
// terminal; what the terminal showed.
std::string RunOnTerminal(const ScratchDir& dir, const std::string& args) {
  Ran ran = RunIn(dir, "script -qec '" + PROGRAM + " " + args + "' /dev/null");
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  return ran.out;
}

TEST(ConventionsTest, ProgressOnlyOnATerminalAndNeverWhenQuiet) {
  ScratchDir dir;
  TwoVersions(dir);
  std::string args = "old new --stub stub.exe -o up.exe";
  EXPECT_TRUE(Has(RunOnTerminal(dir, args), "A.DAT: 100% (")) << "no progress on a terminal";
  EXPECT_FALSE(Has(RunOnTerminal(dir, args + " --quiet"), "A.DAT")) << "progress with --quiet";
  Ran piped = RunMaker(dir, args);
  ASSERT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "") << "progress drawn into a pipe";
}

TEST(ConventionsTest, DryRunPrintsThePlanAndWritesNothing) {
  ScratchDir dir;
  TwoVersions(dir);
  Put(dir / "old/SUB/GONE.TXT", "removed");
  Put(dir / "new/SUB/NEW.TXT", "created!");
  Put(dir / "old/TIME.TXT", "same bytes", 1500000000);
  Put(dir / "new/TIME.TXT", "same bytes", 1500000100);
  Put(dir / "old/SAME.TXT", "unchanged");
  Put(dir / "new/SAME.TXT", "unchanged");
  Put(dir / "new/NEWDIR/DEEP/N.TXT", "n");
  Put(dir / "old/OLDDIR/O.TXT", "o");
  const char* const PLAN =
      "kind        old-size   new-size  backup    path\n"
      "content           34         34  %s       A.DAT\n"
      "time-only         34         34  -         A.DAT\n"
      "create             -          1  -         NEWDIR/DEEP/N.TXT (makes folders)\n"
      "time-only          1          1  -         NEWDIR/DEEP/N.TXT\n"
      "create             -          8  -         SUB/NEW.TXT\n"
      "time-only          8          8  -         SUB/NEW.TXT\n"
      "time-only         10         10  -         TIME.TXT\n"
      "create             -          0  -         OLDDIR/O.TXT (makes folders)\n"
      "content            1          0  no        OLDDIR/O.TXT\n"
      "time-only          0          0  -         OLDDIR/O.TXT\n"
      "delete             -          -  -         OLDDIR/O.TXT (removes emptied folders)\n"
      "create             -          0  -         SUB/GONE.TXT\n"
      "content            7          0  no        SUB/GONE.TXT\n"
      "time-only          0          0  -         SUB/GONE.TXT\n"
      "delete             -          -  -         SUB/GONE.TXT\n"
      "15 records; dry run, nothing written\n"
      "record times in UTC (UTC, UTC+00:00 now)\n";
  struct Case {
    const char* args;
    const char* backup;
  } const CASES[] = {{"", "yes"}, {" --no-backup", "no "}};
  for (const Case& c : CASES) {
    Ran ran = RunMaker(dir, "old new --dry-run --stub stub.exe --time-zone UTC -o up.exe" +
                                std::string(c.args));
    ASSERT_EQ(ran.code, 0) << ran.err;
    char expected[2048];
    snprintf(expected, sizeof expected, PLAN, c.backup);
    EXPECT_EQ(ran.out, expected) << c.args;
    EXPECT_EQ(ran.err, "");
    EXPECT_NE(access((dir / "up.exe").c_str(), F_OK), 0) << "the dry run wrote the output";
  }
}

// Where a copy of the program and the stubs lie, relative to the scratch
// folder, in each layout the maker knows.
struct Layout {
  const char* what;
  const char* program;
  const char* win32;
  const char* win64;
};

const Layout LAYOUTS[] = {
    {"installed prefix", "usr/bin/mkupdate", "usr/share/kinoko-update/win32/update.exe",
     "usr/share/kinoko-update/win64/update.exe"},
    {"release build tree", "build/release/mkupdate", "build/release/win32/update.exe",
     "build/release/win64/update.exe"},
    {"host build tree", "build/host/mkupdate", "build/win32/update.exe", "build/win64/update.exe"},
};

TEST(ConventionsTest, StubsAreFoundBesideTheProgramInEveryLayout) {
  for (const Layout& l : LAYOUTS) {
    ScratchDir dir;
    TwoVersions(dir);
    Put(dir / l.program, ReadText(PROGRAM));
    chmod((dir / l.program).c_str(), 0755);
    Put(dir / l.win32, FakeStub('3'));
    Put(dir / l.win64, FakeStub('6'));
    struct Choice {
      const char* args;
      char filler;
    } const CHOICES[] = {{"", '3'}, {" --stub win32", '3'}, {" --stub win64", '6'},
                         {" --stub stub.exe", 'S'}};
    for (const Choice& c : CHOICES) {
      Ran ran = RunIn(dir, "'" + (dir / l.program) + "' old new -o up.exe" + c.args);
      ASSERT_EQ(ran.code, 0) << l.what << c.args << ": " << ran.err;
      std::string made = ReadText(dir / "up.exe");
      ASSERT_GT(made.size(), 25000u);
      EXPECT_EQ(made.substr(0, 25000), FakeStub(c.filler)) << l.what << c.args;
    }
  }
}

TEST(ConventionsTest, AMissingStubNamesThePlacesSearched) {
  ScratchDir dir;
  TwoVersions(dir);
  Put(dir / "bin/mkupdate", ReadText(PROGRAM));
  chmod((dir / "bin/mkupdate").c_str(), 0755);
  Ran ran = RunIn(dir, "'" + (dir / "bin/mkupdate") + "' old new -o up.exe --stub win64");
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(Has(ran.err, "no win64 stub")) << ran.err;
  EXPECT_TRUE(Has(ran.err, "/share/kinoko-update/win64/update.exe")) << ran.err;
  EXPECT_NE(access((dir / "up.exe").c_str(), F_OK), 0);
}

// RecordTimeOf(exe): the six time fields of the first record, as text.
std::string RecordTimeOf(const std::string& exe) {
  size_t at = exe.find("Diff", RECORD_SCAN_START);
  if (at == std::string::npos || at + RECORD_HEADER_SIZE > exe.size()) return "no record";
  const uint8_t* h = (const uint8_t*)exe.data() + at;
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", ReadU16(h + RH_YEAR), h[RH_MONTH],
           h[RH_DAY], h[RH_HOUR], h[RH_MINUTE], h[RH_SECOND]);
  return text;
}

TEST(ConventionsTest, RecordTimesAreTheWallClockOfTheChosenZone) {
  // The maker's own zone (TZ) and --time-zone; the expected fields are the
  // wall-clock time of the new file in the zone the records are for.
  struct Case {
    const char* machine;
    const char* option;
    time_t mtime;
    const char* fields;
    const char* named;
    bool seasons;  // the zone has daylight saving
  } const CASES[] = {
      {"UTC", "Asia/Tokyo", 1600000000, "2020-09-13 21:26:40", "Asia/Tokyo (JST", false},
      {"UTC", "Asia/Tokyo", 1610000000, "2021-01-07 15:13:20", "Asia/Tokyo (JST", false},
      {"UTC", "", 1600000000, "2020-09-13 12:26:40", "UTC (UTC", false},
      {"Asia/Tokyo", "", 1600000000, "2020-09-13 21:26:40", "Asia/Tokyo (JST", false},
      {"Asia/Tokyo", "UTC", 1600000000, "2020-09-13 12:26:40", "UTC (UTC", false},
      // Daylight saving: the offset of the file's own date applies.
      {"UTC", "America/New_York", 1600000000, "2020-09-13 08:26:40", "America/New_York", true},
      {"UTC", "America/New_York", 1610000000, "2021-01-07 01:13:20", "America/New_York", true},
  };
  // Of the two seasons' files, the one of the other season than today's is
  // warned of: update.exe run today sets it an hour off.
  int seasonWarnings = 0;
  const std::string SEASON_WARNING = "1 file is dated when America/New_York (";
  for (const Case& c : CASES) {
    ScratchDir dir;
    TwoVersions(dir, c.mtime);
    std::string option = *c.option ? std::string(" --time-zone ") + c.option : "";
    Ran ran = RunIn(dir, std::string("TZ=") + c.machine + " " + PROGRAM +
                             " old new -o up.exe --stub stub.exe" + option);
    ASSERT_EQ(ran.code, 0) << c.machine << option << ": " << ran.err;
    EXPECT_EQ(RecordTimeOf(ReadText(dir / "up.exe")), c.fields) << c.machine << option;
    EXPECT_TRUE(Has(ran.out, std::string("record times in ") + c.named)) << ran.out;
    if (Has(ran.err, SEASON_WARNING)) seasonWarnings++;
    if (!c.seasons) {
      EXPECT_FALSE(Has(ran.err, "another UTC offset")) << ran.err;
    }
  }
  EXPECT_EQ(seasonWarnings, 1);
}

}  // namespace
}  // namespace mkupdate
