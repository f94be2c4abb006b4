// End-to-end runs of the real update.exe (32 and 64 bit) under Wine: each
// test packs a container behind the executable in a fresh product folder,
// runs it with driver.exe, and checks the boxes, the dialog and the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/data_end.h"
#include "container/format.h"
#include "host_only/writer.h"
#include "harness.h"
#include "host_programs.h"
#include "support/boxes.h"
#include "support/records.h"
#include "signing.h"
#include "ui/messages.h"

namespace {

namespace fs = std::filesystem;
using writer::Bytes;
using writer::Record;

// The boxes' texts, as the code page 932 bytes the executable shows, from
// the test support's written-out table.
const std::string CAPTION_NO_PATCH_DATA = support::LookOf(BOX_NO_PATCH_DATA).caption;
const std::string TEXT_UNUSABLE = support::LookOf(BOX_BAD_VERSION).text;
const std::string CAPTION_ERROR = support::LookOf(BOX_BAD_VERSION).caption;
const std::string CAPTION_CANNOT_OPEN = support::LookOf(BOX_LOAD_OPEN).caption;
const std::string TEXT_BAD_PATCH_INFO = support::LookOf(BOX_DAMAGED_BODY).text;
const std::string CAPTION_ABNORMAL_END = support::LookOf(BOX_DAMAGED_BODY).caption;
const std::string TEXT_NORMAL_END = support::LookOf(BOX_SUCCESS).text;
const std::string CAPTION_FILE_UPDATE = support::LookOf(BOX_SUCCESS).caption;
const std::string TEXT_SHOW_DOCUMENT = support::LookOf(BOX_DOCUMENT).text;
const std::string CAPTION_CRC_MISMATCH = support::LookOf(BOX_OLD_CRC_MISMATCH).caption;
const std::string CAPTION_CANNOT_RENAME = support::LookOf(BOX_MOVE_TO_TARGET).caption;
const std::string CAPTION_NO_TIME = support::LookOf(BOX_TIME_STAMP).caption;
const char SKIP_LINE[] =
    "\x43\x52\x43\x91\x8a\x88\xe1\x28\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb5\x92\x86\x29";
const char SIZE_LINE_PREFIX[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x54\x83\x43\x83\x59\x20\x3a\x20";
const char SIZE_LINE_SUFFIX[] = "\x20\xca\xde\xb2\xc4";

// File names in code page 932: "テスト.DAT", and "表示.TXT" whose first
// character ends in the byte 0x5C, the backslash of a path.
const char NAME_TEST_DAT[] = "\x83\x65\x83\x58\x83\x67.DAT";
const char NAME_TEST_OLD[] = "\x83\x65\x83\x58\x83\x67.OLD";
const char NAME_SHOW_TXT[] = "\x95\x5c\x8e\xa6.TXT";

const char OWNER_DIALOG[] = "dialog";
const char OWNER_NONE[] = "none";

// The record times every test uses (the writer's default).
const int RECORD_YEAR = 2003, RECORD_MONTH = 3, RECORD_DAY = 15;
const int RECORD_HOUR = 3, RECORD_MINUTE = 4, RECORD_SECOND = 56;

struct Arch {
  const char* name;
  const char* stub;
};

// Test names and messages show the architecture, not the bytes.
void PrintTo(const Arch& arch, std::ostream* out) { *out << arch.name; }

struct ExpectedBox {
  std::string text;     // code page 932
  std::string caption;  // code page 932
  bool icon;
  const char* owner;
};

std::string U(const std::string& cp932) { return e2e::Utf8FromCp932(cp932); }

std::string SizeLine(uint32_t size) {
  return U(SIZE_LINE_PREFIX + std::to_string((int32_t)size) + SIZE_LINE_SUFFIX);
}

// ExpectBoxes(result, expected): the exact sequence of boxes.
void ExpectBoxes(const e2e::RunResult& result, const std::vector<ExpectedBox>& expected) {
  ASSERT_EQ(result.boxes.size(), expected.size()) << e2e::Describe(result);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("box " + std::to_string(i + 1));
    EXPECT_EQ(result.boxes[i].text, U(expected[i].text));
    EXPECT_EQ(result.boxes[i].caption, U(expected[i].caption));
    EXPECT_EQ(result.boxes[i].icon, expected[i].icon);
    EXPECT_EQ(result.boxes[i].owner, expected[i].owner);
  }
}

// ExpectCleanExit(result): the update ended by itself with code 0.
void ExpectCleanExit(const e2e::RunResult& result) {
  ASSERT_TRUE(result.ran) << e2e::Describe(result);
  EXPECT_FALSE(result.timedOut) << e2e::Describe(result);
  EXPECT_EQ(result.exitCode, 0) << e2e::Describe(result);
}

int64_t RecordTimeUtc(int64_t zoneOffsetSeconds) {
  return e2e::UtcOf(RECORD_YEAR, RECORD_MONTH, RECORD_DAY, RECORD_HOUR, RECORD_MINUTE,
                    RECORD_SECOND) -
         zoneOffsetSeconds;
}

// FinalState(result): the dialog as it stood when the first box appeared.
e2e::DialogState FinalState(const e2e::RunResult& result) {
  const e2e::DialogState* state = e2e::StateBeforeBox(result, 1);
  EXPECT_TRUE(state != nullptr) << "no dialog before the first box\n" << e2e::Describe(result);
  return state ? *state : e2e::DialogState();
}

ExpectedBox NormalEnd() { return {TEXT_NORMAL_END, CAPTION_FILE_UPDATE, false, OWNER_DIALOG}; }

class E2e : public ::testing::TestWithParam<Arch> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::Exists(GetParam().stub))
        << GetParam().stub << " is missing: build it with cmake --preset " << GetParam().name;
    // "Scenario/win32" -> folder "Scenario_win32".
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = e2e::ProductFolder(test.substr(0, test.find('/')) + "_" + GetParam().name);
  }

  // Run(container, options): the container behind a new update.exe in the
  // product folder, run under Wine.
  e2e::RunResult Run(const Bytes& container, const e2e::RunOptions& options = e2e::RunOptions()) {
    e2e::RunResult result;
    if (!e2e::InstallUpdate(GetParam().stub, container, folder_)) {
      ADD_FAILURE() << "cannot install " << GetParam().stub;
      return result;
    }
    return e2e::RunInWine(folder_, options);
  }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }
  std::string WinIn(const std::string& cp932Name) const {
    return e2e::WindowsPath(folder_) + "\\" + cp932Name;
  }
  std::string ModulePath() const { return e2e::WindowsPath(folder_ + "/update.exe"); }

  void Put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(e2e::WriteBytes(In(name), bytes)) << In(name);
  }

  std::string folder_;
};

// Without a container the executable names itself and opens no window.
TEST_P(E2e, NoContainerShowsItsOwnPath) {
  e2e::RunResult result = Run(Bytes());
  ExpectCleanExit(result);
  ExpectBoxes(result, {{ModulePath(), CAPTION_NO_PATCH_DATA, true, OWNER_NONE}});
  EXPECT_TRUE(result.dialogStates.empty()) << e2e::Describe(result);
}

// Versions above 1.4 are refused before anything is touched.
TEST_P(E2e, RejectedVersionOpensNoWindow) {
  struct Case {
    uint8_t major, minor;
  };
  const Case cases[] = {{1, 5}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    Bytes old = e2e::RandomBytes(3000, 1);
    Put("A.DAT", old);
    Record record = fixture::ContentRecord("A.DAT", old, e2e::Edited(old, 2), RF_NO_BACKUP);
    record.versionMajor = c.major;
    record.versionMinor = c.minor;
    e2e::RunResult result = Run(e2e::Container({record}));
    ExpectCleanExit(result);
    ExpectBoxes(result, {{TEXT_UNUSABLE, CAPTION_ERROR, true, OWNER_NONE}});
    EXPECT_TRUE(result.dialogStates.empty());
    EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == old);
  }
}

// Version 0.104 is 104 and accepted, like 1.4.
TEST_P(E2e, VersionZeroHundredFourIsAccepted) {
  Bytes old = e2e::RandomBytes(3000, 43);
  Bytes next = e2e::Edited(old, 44);
  Put("A.DAT", old);
  Record record = fixture::ContentRecord("A.DAT", old, next, RF_NO_BACKUP);
  record.versionMajor = 0;
  record.versionMinor = 104;
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == next);
}

// A later record that is refused, or whose target is missing, stops the run
// with a box that has no owner although the dialog is up; the record before
// stays applied.
TEST_P(E2e, LaterRecordFailuresHaveNoOwner) {
  Bytes oldA = e2e::RandomBytes(20000, 45);
  Bytes newA = e2e::Edited(oldA, 46);
  Bytes oldB = e2e::RandomBytes(5000, 47);
  Record refused = fixture::ContentRecord("B.DAT", oldB, e2e::Edited(oldB, 48), RF_NO_BACKUP);
  refused.versionMinor = 5;
  Record missing = fixture::ContentRecord("B.DAT", oldB, e2e::Edited(oldB, 48), RF_NO_BACKUP);
  struct Case {
    const char* name;
    Record second;
    ExpectedBox box;
  };
  const Case cases[] = {
      {"refused", refused, {TEXT_UNUSABLE, CAPTION_ERROR, true, OWNER_NONE}},
      {"missing", missing, {WinIn("B.DAT"), CAPTION_CANNOT_OPEN, true, OWNER_NONE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("A.DAT", oldA);
    e2e::RunResult result =
        Run(e2e::Container({fixture::ContentRecord("A.DAT", oldA, newA, RF_NO_BACKUP), c.second}));
    ExpectCleanExit(result);
    ExpectBoxes(result, {c.box});
    ASSERT_FALSE(result.boxes.empty());
    EXPECT_TRUE(result.boxes[0].dialogEnabled) << "a box without owner leaves the dialog enabled";
    EXPECT_FALSE(result.dialogStates.empty()) << "the dialog was open";
    EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == newA);
    EXPECT_FALSE(e2e::Exists(In("B.DAT")));
  }
}

TEST_P(E2e, MissingTargetOpensNoWindow) {
  Bytes old = e2e::RandomBytes(3000, 3);
  Record record = fixture::ContentRecord("A.DAT", old, e2e::Edited(old, 4), RF_NO_BACKUP);
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {{WinIn("A.DAT"), CAPTION_CANNOT_OPEN, true, OWNER_NONE}});
  EXPECT_TRUE(result.dialogStates.empty());
  EXPECT_FALSE(e2e::Exists(In("A.DAT")));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

// A content record like the shipped ones: a few hundred KB in many chunks,
// no backup. Checked for two zones: the record's time is local time.
TEST_P(E2e, ContentRecordWithoutBackup) {
  struct Zone {
    const char* tz;
    int64_t offsetSeconds;
  };
  const Zone zones[] = {{"JST-9", 9 * 3600}, {"UTC0", 0}};
  for (const Zone& zone : zones) {
    SCOPED_TRACE(zone.tz);
    Bytes old = e2e::RandomBytes(400000, 5);
    Bytes next = e2e::Edited(old, 6);
    Put("PRODUCT.DAT", old);
    Record record = fixture::ContentRecord("PRODUCT.DAT", old, next, RF_NO_BACKUP);
    record.description = "E2E 1.00 -> 1.01";
    e2e::RunOptions options;
    options.tz = zone.tz;
    e2e::RunResult result = Run(e2e::Container({record}), options);
    ExpectCleanExit(result);
    ExpectBoxes(result, {NormalEnd()});
    ASSERT_FALSE(result.boxes.empty());
    EXPECT_FALSE(result.boxes[0].dialogEnabled) << "the success box disables the dialog";
    EXPECT_TRUE(e2e::ReadBytes(In("PRODUCT.DAT")) == next);
    EXPECT_EQ(e2e::LastWriteUtc(In("PRODUCT.DAT")), RecordTimeUtc(zone.offsetSeconds));
    EXPECT_FALSE(e2e::Exists(In("PRODUCT.OLD")));
    EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));

    // The dialog showed this record and ended at 100 before the box.
    ASSERT_FALSE(result.dialogStates.empty()) << e2e::Describe(result);
    const e2e::DialogState last = FinalState(result);
    EXPECT_EQ(last.path, U(WinIn("PRODUCT.DAT")));
    EXPECT_EQ(last.description, "E2E 1.00 -> 1.01");
    EXPECT_EQ(last.size, SizeLine((uint32_t)next.size()));
    EXPECT_EQ(last.percent, "100%");
    EXPECT_EQ(last.position, 100);
    long previous = -1;
    for (const e2e::DialogState& state : result.dialogStates) {
      if (state.position < 0) continue;  // the bar did not answer in time
      EXPECT_GE(state.position, previous) << "the bar only moves forward";
      previous = state.position;
    }
  }
}

// Without RF_NO_BACKUP the old file becomes NAME.OLD.
TEST_P(E2e, ContentRecordKeepsBackup) {
  Bytes old = e2e::RandomBytes(50000, 7);
  Bytes next = e2e::Edited(old, 8);
  Put("A.DAT", old);
  e2e::RunResult result = Run(e2e::Container({fixture::ContentRecord("A.DAT", old, next, 0)}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == next);
  EXPECT_TRUE(e2e::ReadBytes(In("A.OLD")) == old);
  EXPECT_EQ(e2e::LastWriteUtc(In("A.DAT")), RecordTimeUtc(0));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

// An existing backup: replaced without RF_LENIENT, kept with it.
TEST_P(E2e, ExistingBackupReplacedOrKept) {
  struct Case {
    uint8_t flags;
    bool earlierBackupStays;
  };
  const Case cases[] = {{0, false}, {RF_LENIENT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    Bytes old = e2e::RandomBytes(40000, 9);
    Bytes next = e2e::Edited(old, 10);
    Bytes earlier = e2e::RandomBytes(777, 11);
    Put("A.DAT", old);
    Put("A.OLD", earlier);
    e2e::RunResult result = Run(e2e::Container({fixture::ContentRecord("A.DAT", old, next, c.flags)}));
    ExpectCleanExit(result);
    ExpectBoxes(result, {NormalEnd()});
    EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == next);
    EXPECT_TRUE(e2e::ReadBytes(In("A.OLD")) == (c.earlierBackupStays ? earlier : old));
    EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
  }
}

// RF_LENIENT with a target that is not the expected old file: the record is
// walked and skipped, nothing on disk changes, the run ends normally.
TEST_P(E2e, LenientRecordSkipsForeignFile) {
  Bytes expected = e2e::RandomBytes(60000, 12);
  Bytes foreign = e2e::RandomBytes(60000, 13);
  Put("A.DAT", foreign);
  int64_t before = e2e::LastWriteUtc(In("A.DAT"));
  Record record = fixture::ContentRecord("A.DAT", expected, e2e::Edited(expected, 14), RF_LENIENT);
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == foreign);
  EXPECT_EQ(e2e::LastWriteUtc(In("A.DAT")), before);
  EXPECT_FALSE(e2e::Exists(In("A.OLD")));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
  ASSERT_FALSE(result.dialogStates.empty()) << e2e::Describe(result);
  EXPECT_EQ(FinalState(result).size, U(SKIP_LINE));
  EXPECT_EQ(FinalState(result).percent, "100%");
}

// Without RF_LENIENT the same foreign file stops the run with a box that
// has no owner, and nothing changes.
TEST_P(E2e, ForeignFileStopsStrictRecord) {
  Bytes expected = e2e::RandomBytes(20000, 15);
  Bytes foreign = e2e::RandomBytes(20000, 16);
  Put("A.DAT", foreign);
  Record record = fixture::ContentRecord("A.DAT", expected, e2e::Edited(expected, 17), 0);
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {{WinIn("A.DAT"), CAPTION_CRC_MISMATCH, true, OWNER_NONE}});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == foreign);
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

// Folders standing where the record needs a file: a folder named
// UPDATE.TMP cannot be created over (no owner, the temporary path), a folder
// at the backup path stops the record before the old file is touched (owned
// by the dialog, the target path), and a create record over a folder is
// passed over.
TEST_P(E2e, FolderAtTempPathStopsRecord) {
  Bytes old = e2e::RandomBytes(30000, 40);
  Put("A.DAT", old);
  fs::create_directory(In("UPDATE.TMP"));
  Record record = fixture::ContentRecord("A.DAT", old, e2e::Edited(old, 41), RF_NO_BACKUP);
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {{WinIn("UPDATE.TMP"), CAPTION_CANNOT_OPEN, true, OWNER_NONE}});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == old);
  EXPECT_TRUE(fs::is_directory(In("UPDATE.TMP")));
}

TEST_P(E2e, FolderAtBackupPathStopsRecord) {
  Bytes old = e2e::RandomBytes(30000, 42);
  Bytes next = e2e::Edited(old, 43);
  Put("A.DAT", old);
  fs::create_directory(In("A.OLD"));
  e2e::RunResult result = Run(e2e::Container({fixture::ContentRecord("A.DAT", old, next, 0)}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {{WinIn("A.DAT"), CAPTION_CANNOT_RENAME, true, OWNER_DIALOG}});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == old);
  EXPECT_TRUE(e2e::ReadBytes(In("UPDATE.TMP")) == next);
  EXPECT_TRUE(fs::is_directory(In("A.OLD")));
}

TEST_P(E2e, CreateRecordOverFolderIsSkipped) {
  fs::create_directory(In("NEW.DAT"));
  Bytes content = e2e::RandomBytes(5000, 44);
  e2e::RunResult result = Run(e2e::Container({fixture::CreateRecord("NEW.DAT", content)}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(fs::is_directory(In("NEW.DAT")));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

// A record time that is no calendar time (month 13) cannot be set: the
// time-stamp box with the system's error number, owned by the dialog and
// without icon, and the record goes on to its check and the success box.
TEST_P(E2e, ImpossibleTimeShowsTimeBoxAndGoesOn) {
  Bytes content = e2e::RandomBytes(8000, 45);
  Record record = fixture::CreateRecord("NEW.DAT", content);
  record.month = 13;
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {{"[87]", CAPTION_NO_TIME, false, OWNER_DIALOG}, NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("NEW.DAT")) == content);
}

TEST_P(E2e, CreateRecordMakesFile) {
  Bytes content = e2e::RandomBytes(70000, 18);
  e2e::RunOptions options;
  options.tz = "JST-9";
  e2e::RunResult result = Run(e2e::Container({fixture::CreateRecord("NEW.DAT", content)}), options);
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("NEW.DAT")) == content);
  EXPECT_EQ(e2e::LastWriteUtc(In("NEW.DAT")), RecordTimeUtc(9 * 3600));
  EXPECT_FALSE(e2e::Exists(In("NEW.OLD")));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

TEST_P(E2e, DeleteRecordRemovesFile) {
  Put("GONE.DAT", e2e::RandomBytes(1000, 19));
  e2e::RunResult result = Run(e2e::Container({fixture::DeleteRecord("GONE.DAT")}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_FALSE(e2e::Exists(In("GONE.DAT")));
  ASSERT_FALSE(result.dialogStates.empty()) << e2e::Describe(result);
  EXPECT_EQ(FinalState(result).percent, "0%");
  EXPECT_EQ(FinalState(result).size, "");
}

// RF_FOLDERS: a create record makes its two missing nested folders, a delete
// record removes the two it leaves empty; the product folder stays.
TEST_P(E2e, FoldersMadeAndRemovedWithTheFlag) {
  fs::create_directories(In("OLDF/SUB"));
  Put("OLDF/SUB/G.DAT", e2e::RandomBytes(300, 46));
  Bytes content = e2e::RandomBytes(6000, 47);
  Record create = fixture::CreateRecord("N.DAT", content, RF_CREATE | RF_FOLDERS);
  create.directory = "NEW\\DEEP";
  Record gone = fixture::DeleteRecord("G.DAT");
  gone.flags = RF_DELETE | RF_FOLDERS;
  gone.directory = "OLDF\\SUB";
  e2e::RunResult result = Run(e2e::Container({create, gone}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("NEW/DEEP/N.DAT")) == content);
  EXPECT_FALSE(e2e::Exists(In("NEW/DEEP/UPDATE.TMP")));
  EXPECT_FALSE(e2e::Exists(In("OLDF")));
  EXPECT_TRUE(e2e::Exists(In("update.exe")));
}

TEST_P(E2e, TimeOnlyRecordSetsTimeAlone) {
  Bytes content = e2e::RandomBytes(5000, 20);
  Put("T.DAT", content);
  e2e::RunOptions options;
  options.tz = "JST-9";
  e2e::RunResult result = Run(e2e::Container({fixture::TouchRecord("T.DAT", content)}), options);
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("T.DAT")) == content);
  EXPECT_EQ(e2e::LastWriteUtc(In("T.DAT")), RecordTimeUtc(9 * 3600));
  EXPECT_FALSE(e2e::Exists(In("T.OLD")));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

// Records of every kind in one run, one of them in a subfolder.
TEST_P(E2e, SeveralRecordsInOneRun) {
  Bytes oldA = e2e::RandomBytes(90000, 21);
  Bytes newA = e2e::Edited(oldA, 22);
  Bytes oldSub = e2e::RandomBytes(30000, 23);
  Bytes newSub = e2e::Edited(oldSub, 24);
  Bytes created = e2e::RandomBytes(12000, 25);
  Bytes touched = e2e::RandomBytes(3000, 26);
  Put("A.DAT", oldA);
  fs::create_directories(In("SUB"));
  Put("SUB/B.DAT", oldSub);
  Put("T.DAT", touched);
  Put("GONE.DAT", e2e::RandomBytes(100, 27));
  Record sub = fixture::ContentRecord("B.DAT", oldSub, newSub, 0);
  sub.directory = "SUB";
  Record touch = fixture::TouchRecord("T.DAT", touched);
  touch.year = 2001;
  touch.month = 12;
  touch.day = 31;
  touch.hour = 23;
  touch.minute = 59;
  touch.second = 58;
  e2e::RunResult result = Run(e2e::Container({fixture::ContentRecord("A.DAT", oldA, newA, RF_NO_BACKUP),
                                              sub, fixture::CreateRecord("C.DAT", created),
                                              fixture::DeleteRecord("GONE.DAT"), touch}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == newA);
  EXPECT_FALSE(e2e::Exists(In("A.OLD")));
  EXPECT_TRUE(e2e::ReadBytes(In("SUB/B.DAT")) == newSub);
  EXPECT_TRUE(e2e::ReadBytes(In("SUB/B.OLD")) == oldSub);
  EXPECT_TRUE(e2e::ReadBytes(In("C.DAT")) == created);
  EXPECT_FALSE(e2e::Exists(In("GONE.DAT")));
  EXPECT_TRUE(e2e::ReadBytes(In("T.DAT")) == touched);
  EXPECT_EQ(e2e::LastWriteUtc(In("T.DAT")), e2e::UtcOf(2001, 12, 31, 23, 59, 58));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
  EXPECT_FALSE(e2e::Exists(In("SUB/UPDATE.TMP")));
  // The dialog showed the last record (the time-only one) at its end.
  ASSERT_FALSE(result.dialogStates.empty());
  EXPECT_EQ(FinalState(result).path, U(WinIn("T.DAT")));
  EXPECT_EQ(FinalState(result).size, SizeLine((uint32_t)touched.size()));
}

// OpenedDocument(marker): what the recorder wrote into the marker once it
// appears (the shell starts it on its own, so give it a moment); "" if it
// never appears.
static std::string OpenedDocument(const std::string& marker) {
  for (int i = 0; i < 200 && !e2e::Exists(marker); ++i) usleep(50000);
  Bytes opened = e2e::ReadBytes(marker);
  return std::string(opened.begin(), opened.end());
}

// A document record after an applied record: announced in a box without
// owner, then opened by the shell with the program registered for the type.
// The slow type's recorder waits between creating its marker and writing
// it: the marker still appears complete, never empty.
TEST_P(E2e, FollowingDocumentIsOpened) {
  for (const char* document : {"README.E2EDOC", "README.E2ESLOW"}) {
    SCOPED_TRACE(document);
    Bytes old = e2e::RandomBytes(20000, 28);
    Bytes next = e2e::Edited(old, 29);
    Put("A.DAT", old);
    Put(document, e2e::RandomBytes(10, 30));
    Bytes container = e2e::Container(
        {fixture::ContentRecord("A.DAT", old, next, RF_NO_BACKUP), fixture::DocumentRecord(document)});
    container.push_back('X');  // never read after a document record
    container.push_back('Y');
    e2e::RunResult result = Run(container);
    ExpectCleanExit(result);
    ExpectBoxes(result, {{TEXT_SHOW_DOCUMENT, TEXT_NORMAL_END, false, OWNER_NONE}});
    EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == next);
    std::string marker = In(std::string(document) + ".opened");
    EXPECT_EQ(OpenedDocument(marker), WinIn(document)) << "the document was not opened, or not completely";
    EXPECT_FALSE(e2e::Exists(marker + ".part"));
  }
}

// Stray bytes after a complete record: the record stays applied and the run
// ends with the damaged-data box over the dialog.
TEST_P(E2e, StrayBytesAfterRecordAreDamage) {
  Bytes old = e2e::RandomBytes(30000, 31);
  Bytes next = e2e::Edited(old, 32);
  Put("A.DAT", old);
  Bytes container = e2e::Container({fixture::ContentRecord("A.DAT", old, next, RF_NO_BACKUP)});
  const char stray[] = "junk";
  container.insert(container.end(), stray, stray + 4);
  e2e::RunResult result = Run(container);
  ExpectCleanExit(result);
  ExpectBoxes(result, {{TEXT_BAD_PATCH_INFO, CAPTION_ABNORMAL_END, true, OWNER_DIALOG}});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == next);
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));
}

// A rebuilt file without the record's new CRC: the target stays, the
// complete UPDATE.TMP is left, the box is owned by the dialog.
TEST_P(E2e, NewCrcMismatchKeepsTarget) {
  Bytes old = e2e::RandomBytes(30000, 33);
  Bytes next = e2e::Edited(old, 34);
  Put("A.DAT", old);
  Record record = fixture::ContentRecord("A.DAT", old, next, RF_NO_BACKUP);
  record.newCrc ^= 1;
  e2e::RunResult result = Run(e2e::Container({record}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {{WinIn("A.DAT"), CAPTION_CRC_MISMATCH, true, OWNER_DIALOG}});
  EXPECT_TRUE(e2e::ReadBytes(In("A.DAT")) == old);
  EXPECT_TRUE(e2e::ReadBytes(In("UPDATE.TMP")) == next);
}

// Directory strings "*" and "*\SYSTEM" lead to the prefix's Windows
// directory; the files are removed again afterwards.
TEST_P(E2e, WindowsDirectoryTargets) {
  std::string windows = e2e::WinePrefix() + "/drive_c/windows";
  std::string nameTop = std::string("E2E_") + GetParam().name + ".DAT";
  std::string nameSystem = std::string("E2E_") + GetParam().name + ".SYS";
  std::string hostTop = windows + "/" + nameTop;
  std::string hostSystem = windows + "/system/" + nameSystem;
  ASSERT_TRUE(fs::is_directory(windows + "/system")) << windows;
  // Both architectures write UPDATE.TMP into the same folder: one at a time.
  e2e::HostLock lock(windows + "/e2e.lock");
  fs::remove(hostTop);
  fs::remove(hostSystem);
  Bytes top = e2e::RandomBytes(4000, 35);
  Bytes system = e2e::RandomBytes(5000, 36);
  Record toTop = fixture::CreateRecord(nameTop, top);
  toTop.directory = "*";
  Record toSystem = fixture::CreateRecord(nameSystem, system);
  toSystem.directory = "*\\SYSTEM";
  e2e::RunResult result = Run(e2e::Container({toTop, toSystem}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(hostTop) == top);
  EXPECT_TRUE(e2e::ReadBytes(hostSystem) == system);
  ASSERT_FALSE(result.dialogStates.empty());
  EXPECT_EQ(FinalState(result).path, "C:\\windows\\SYSTEM\\" + nameSystem);
  fs::remove(hostTop);
  fs::remove(hostSystem);
}

// Shift-JIS names reach the disk as their UTF-8 names, also one whose
// first character's second byte is a backslash.
TEST_P(E2e, ShiftJisFileNames) {
  Bytes old = e2e::RandomBytes(25000, 37);
  Bytes next = e2e::Edited(old, 38);
  Bytes created = e2e::RandomBytes(2000, 39);
  std::string hostDat = In(U(NAME_TEST_DAT));
  ASSERT_TRUE(e2e::WriteBytes(hostDat, old));
  e2e::RunResult result = Run(e2e::Container({fixture::ContentRecord(NAME_TEST_DAT, old, next, 0),
                                              fixture::CreateRecord(NAME_SHOW_TXT, created)}));
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_TRUE(e2e::ReadBytes(hostDat) == next);
  EXPECT_TRUE(e2e::ReadBytes(In(U(NAME_TEST_OLD))) == old);
  EXPECT_TRUE(e2e::ReadBytes(In(U(NAME_SHOW_TXT))) == created);
  ASSERT_FALSE(result.dialogStates.empty());
  EXPECT_EQ(FinalState(result).path, U(WinIn(NAME_SHOW_TXT)));
}

// The close box, Alt+F4, the cancel command, Esc and Enter change nothing:
// each run still completes. A large record keeps the window up meanwhile.
TEST_P(E2e, WindowIgnoresCloseAndKeys) {
  const char* pokes[] = {"close", "altf4", "cancel", "esc", "enter"};
  Bytes content = e2e::RandomBytes(3000000, 40);
  for (const char* poke : pokes) {
    SCOPED_TRACE(poke);
    fs::remove(In("BIG.DAT"));
    e2e::RunOptions options;
    options.pokes = {poke};
    e2e::RunResult result = Run(e2e::Container({fixture::CreateRecord("BIG.DAT", content)}), options);
    ExpectCleanExit(result);
    EXPECT_EQ(result.pokes, std::vector<std::string>{poke});
    ExpectBoxes(result, {NormalEnd()});
    EXPECT_TRUE(e2e::ReadBytes(In("BIG.DAT")) == content);
    ASSERT_FALSE(result.dialogStates.empty());
    EXPECT_EQ(FinalState(result).percent, "100%");
  }
}

// Screenshots of the window mid-run and of the success box, for the docs.
TEST_P(E2e, Screenshots) {
  Bytes old = e2e::RandomBytes(6000000, 41);
  Bytes next = e2e::Edited(old, 42);
  Put("PRODUCT.DAT", old);
  Record record = fixture::ContentRecord("PRODUCT.DAT", old, next, RF_NO_BACKUP);
  record.description = "\x90\xbb\x95\x69 Ver.1.00 -> 1.01";  // a Japanese line to be seen
  e2e::RunOptions options;
  options.shotWindowPercent = 40;
  options.shotBox = 1;
  options.ownDisplay = true;
  e2e::RunResult result = Run(e2e::Container({record}), options);
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  EXPECT_EQ(result.shots, (std::vector<std::string>{"window", "box"})) << e2e::Describe(result);
  EXPECT_GT(fs::file_size(In("window.png")), 1000u);
  EXPECT_GT(fs::file_size(In("box.png")), 1000u);
}

// A vendor's signed update: made by mkupdate from two product trees, signed
// with osslsigncode and a throw-away certificate, accepted by osslsigncode
// verify, and applied under Wine to a copy of the old product with the
// success box. The signature covers the container: one flipped byte in it
// and osslsigncode refuses the file.
TEST_P(E2e, SignedUpdateApplies) {
  std::string vendor = e2e::ProductFolder(std::string("SignedUpdateVendor_") + GetParam().name);
  e2e::Signer signer;
  std::string log;
  ASSERT_TRUE(e2e::MakeSigner(vendor, &signer, &log)) << log;

  Bytes oldMain = e2e::RandomBytes(60000, 50), oldSub = e2e::RandomBytes(9000, 51);
  const std::vector<std::pair<std::string, Bytes>> oldTree = {
      {"MAIN.DAT", oldMain}, {"SUB/PART.DAT", oldSub}, {"GONE.TXT", e2e::RandomBytes(300, 52)}};
  const std::vector<std::pair<std::string, Bytes>> newTree = {
      {"MAIN.DAT", e2e::Edited(oldMain, 53)},
      {"SUB/PART.DAT", e2e::Edited(oldSub, 54)},
      {"NEW.TXT", e2e::RandomBytes(700, 55)}};
  for (const auto& f : oldTree) {
    fs::create_directories(fs::path(vendor + "/old/" + f.first).parent_path());
    fs::create_directories(fs::path(In(f.first)).parent_path());
    ASSERT_TRUE(e2e::WriteBytes(vendor + "/old/" + f.first, f.second));
    Put(f.first, f.second);
  }
  for (const auto& f : newTree) {
    fs::create_directories(fs::path(vendor + "/new/" + f.first).parent_path());
    ASSERT_TRUE(e2e::WriteBytes(vendor + "/new/" + f.first, f.second));
  }

  std::string unsignedExe = vendor + "/unsigned.exe", signedExe = In("update.exe");
  ASSERT_TRUE(e2e::MakeUpdate(GetParam().stub, vendor + "/old", vendor + "/new", unsignedExe, "",
                              &log))
      << log;
  ASSERT_TRUE(e2e::SignFile(signer, unsignedExe, signedExe, &log)) << log;
  ASSERT_TRUE(e2e::VerifySignature(signer, signedExe, &log)) << log;
  // The maker's output is already a multiple of 8 bytes: the certificate
  // table follows the container with no padding.
  Bytes unsignedBytes = e2e::ReadBytes(unsignedExe), signedBytes = e2e::ReadBytes(signedExe);
  EXPECT_EQ(unsignedBytes.size() % 8, 0u);
  ASSERT_GT(signedBytes.size(), unsignedBytes.size());
  EXPECT_EQ(DataEnd(signedBytes.data(), (uint32_t)signedBytes.size()), unsignedBytes.size());

  e2e::RunOptions options;
  options.shotBox = 1;
  options.ownDisplay = true;
  e2e::RunResult result = e2e::RunInWine(folder_, options);
  ExpectCleanExit(result);
  ExpectBoxes(result, {NormalEnd()});
  for (const auto& f : newTree) EXPECT_TRUE(e2e::ReadBytes(In(f.first)) == f.second) << f.first;
  EXPECT_FALSE(e2e::Exists(In("GONE.TXT")));
  EXPECT_FALSE(e2e::Exists(In("UPDATE.TMP")));

  // One byte of the container flipped: the signature no longer holds.
  Bytes tampered = signedBytes;
  size_t containerAt = RECORD_SCAN_START + (unsignedBytes.size() - RECORD_SCAN_START) / 2;
  tampered[containerAt] ^= 0x01;
  std::string tamperedExe = vendor + "/tampered.exe";
  ASSERT_TRUE(e2e::WriteBytes(tamperedExe, tampered));
  EXPECT_FALSE(e2e::VerifySignature(signer, tamperedExe, &log)) << log;
}

// A file whose length is not a multiple of 8 gets the signer's zero padding
// before the certificate table; the update still ends with the success box,
// for every length of that padding the signer can add.
TEST_P(E2e, SignerPaddingEndsTheData) {
  std::string vendor = e2e::ProductFolder(std::string("SignerPaddingVendor_") + GetParam().name);
  e2e::Signer signer;
  std::string log;
  ASSERT_TRUE(e2e::MakeSigner(vendor, &signer, &log)) << log;
  Bytes stub = e2e::ReadBytes(GetParam().stub);
  std::vector<size_t> paddings;
  for (size_t extra = 0; extra < 8; extra++) {
    // The new file ends in zero bytes, like the padding after it.
    Bytes content = e2e::RandomBytes(1000 + extra, 60 + extra);
    content.insert(content.end(), 3, 0);
    Bytes unsignedBytes = writer::Pack(stub, e2e::Container({fixture::CreateRecord("N.DAT", content)}));
    size_t padding = (8 - unsignedBytes.size() % 8) % 8;
    if (padding == 0) continue;  // SignedUpdateApplies covers the aligned file
    SCOPED_TRACE("padding " + std::to_string(padding));
    paddings.push_back(padding);
    std::string unsignedExe = vendor + "/unsigned.exe";
    ASSERT_TRUE(e2e::WriteBytes(unsignedExe, unsignedBytes));
    fs::remove(In("N.DAT"));
    fs::remove(In("update.exe"));  // the signer writes only new files
    ASSERT_TRUE(e2e::SignFile(signer, unsignedExe, In("update.exe"), &log)) << log;
    Bytes signedBytes = e2e::ReadBytes(In("update.exe"));
    EXPECT_EQ(DataEnd(signedBytes.data(), (uint32_t)signedBytes.size()),
              unsignedBytes.size() + padding);
    e2e::RunResult result = e2e::RunInWine(folder_, e2e::RunOptions());
    ExpectCleanExit(result);
    ExpectBoxes(result, {NormalEnd()});
    EXPECT_TRUE(e2e::ReadBytes(In("N.DAT")) == content);
  }
  EXPECT_EQ(paddings.size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Arch, E2e,
                         ::testing::Values(Arch{"win32", E2E_UPDATE_WIN32}, Arch{"win64", E2E_UPDATE_WIN64}),
                         [](const ::testing::TestParamInfo<Arch>& info) { return std::string(info.param.name); });

}  // namespace
