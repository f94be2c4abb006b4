// The container reader: the scan for the first record, header decoding with
// the version gate, target paths, kinds, and data that ends too early.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/walk.h"
#include "host_only/writer.h"
#include "platform/posix/host_control.h"
#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::GuardedImage;

const char MODULE_PATH[] = "C:\\APP\\PATCH.EXE";
const char WINDOWS_DIR[] = "C:\\WINDOWS";

// The 31 header bytes of the sample update executable's one record.
const uint8_t SAMPLE_HEADER[RECORD_HEADER_SIZE] = {
    0x44, 0x69, 0x66, 0x66, 0x01, 0x04, 0x02, 0x00, 0xA7, 0xE6, 0xE9,
    0xA7, 0x93, 0x57, 0xA9, 0x85, 0xE6, 0x0D, 0x16, 0x00, 0xA9, 0x7A,
    0x16, 0x00, 0xD3, 0x07, 0x03, 0x0F, 0x03, 0x04, 0x38};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Reset();
    memset(&g_run, 0, sizeof g_run);
    strcpy(g_run.modulePath, MODULE_PATH);
    strcpy(g_run.windowsDir, WINDOWS_DIR);
  }
  void TearDown() override { host::Reset(); }

  // Load(bytes): g_run.self views a guarded copy of the bytes.
  void Load(const Bytes& bytes) {
    image_.reset(new GuardedImage(bytes));
    support::UseAsSelfImage(*image_);
  }
  // LoadContainer(container, at): zeros up to `at`, then the container.
  void LoadContainer(const Bytes& container, uint32_t at = RECORD_SCAN_START) {
    Bytes bytes(at, 0);
    bytes.insert(bytes.end(), container.begin(), container.end());
    Load(bytes);
  }

  // OneBox(row, text): exactly one box, of that row, with no owner.
  ::testing::AssertionResult OneBox(BoxId row, const std::string& text = "") {
    const std::vector<host::BoxRecord>& boxes = host::Boxes();
    if (boxes.size() != 1)
      return ::testing::AssertionFailure() << boxes.size() << " boxes";
    const support::BoxLook& look = support::LookOf(row);
    const host::BoxRecord& b = boxes[0];
    std::string want = look.subjectIsText ? text : look.text;
    if (b.caption != look.caption || b.type != look.type || b.text != want ||
        b.owner != nullptr)
      return ::testing::AssertionFailure() << "box caption/text/type/owner differ: text "
                                           << b.text;
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<GuardedImage> image_;
};

writer::Record PlainRecord(uint8_t major = 1, uint8_t minor = 4) {
  writer::Record r;
  r.versionMajor = major;
  r.versionMinor = minor;
  r.fileName = "A.DAT";
  r.description = "desc";
  writer::AppendTouchMarker(&r.body);
  return r;
}

TEST_F(ReaderTest, SampleHeaderDecodesToItsTable) {
  writer::Record r;
  r.flags = RF_NO_BACKUP;
  r.oldCrc = 0xA7E9E6A7u;
  r.newCrc = 0x85A95793u;
  r.oldSize = 1445350;
  r.newSize = 1473193;
  r.fileName = "A.DAT";
  Bytes encoded = writer::EncodeRecord(r);
  ASSERT_EQ(0, memcmp(SAMPLE_HEADER, encoded.data(), RECORD_HEADER_SIZE));

  Bytes container(SAMPLE_HEADER, SAMPLE_HEADER + RECORD_HEADER_SIZE);
  const char strings[] = "A.DAT\0desc\0";  // name, description, empty directory
  container.insert(container.end(), strings, strings + sizeof strings);
  LoadContainer(container, 30208);
  ASSERT_TRUE(LocateFirstRecord());
  EXPECT_EQ(30208u, g_run.recordOffset);
  EXPECT_EQ(104u, g_run.version);
  EXPECT_FALSE(g_run.createOnly || g_run.deleteTarget || g_run.openDocument);
  EXPECT_STREQ("C:\\APP\\A.DAT", g_run.targetPath);
  EXPECT_STREQ("desc", g_run.description);
  EXPECT_TRUE(host::Boxes().empty());

  // The shared decoding gives the worked example's values.
  RecordLayout layout;
  ASSERT_EQ(LAYOUT_OK, ReadRecordLayout(g_run.self.bytes, g_run.self.size, 30208, &layout));
  EXPECT_EQ(104u, layout.version);
  EXPECT_EQ(0x02u, layout.flags);
  EXPECT_EQ(0xA7E9E6A7u, layout.oldCrc);
  EXPECT_EQ(0x85A95793u, layout.newCrc);
  EXPECT_EQ(1445350u, layout.oldSize);
  EXPECT_EQ(1473193u, layout.newSize);
  EXPECT_EQ(30208u + 31, layout.nameAt);
  EXPECT_EQ(5u, layout.nameLength);
  EXPECT_EQ(BODY_STREAM_CONTENT, layout.kind);

  // The time fields the record is stamped with stand where the example has
  // D3 07 03 0F 03 04 38 (2003, 15 March, 03:04:56).
  const uint32_t timeAt[] = {RH_YEAR, RH_MONTH, RH_DAY, RH_HOUR, RH_MINUTE, RH_SECOND};
  const uint32_t exampleAt[] = {24, 26, 27, 28, 29, 30};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(exampleAt[i], timeAt[i]) << "field " << i;
  EXPECT_EQ(31u, RECORD_HEADER_SIZE);
}

// Where the only magic of the file stands, and how long the file is.
struct ScanCase {
  const char* name;
  uint32_t fileSize;
  int64_t magicAt;  // -1: none
  bool found;
};

TEST_F(ReaderTest, ScanFindsTheFirstMagicFrom20000Only) {
  const ScanCase cases[] = {
      {"empty file", 0, -1, false},
      {"three bytes", 3, -1, false},
      {"magic at 19999 only", 30000, 19999, false},
      {"file of 20003 bytes with magic at 19999", 20003, 19999, false},
      {"no magic at all", 40000, -1, false},
      {"magic at 20000", 30000, 20000, true},
      {"magic ends with the file", 25004, 25000, true},
      {"magic of a 20004-byte file", 20004, 20000, true},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Bytes bytes(c.fileSize, 0);
    if (c.magicAt >= 0) memcpy(bytes.data() + c.magicAt, "Diff", 4);
    Load(bytes);
    bool decoded = LocateFirstRecord();
    if (!c.found) {
      EXPECT_FALSE(decoded);
      EXPECT_TRUE(OneBox(BOX_NO_PATCH_DATA, MODULE_PATH));
    } else if (c.fileSize - c.magicAt >= RECORD_HEADER_SIZE + 2) {
      // Zeros after the magic: version 0, empty name and description.
      EXPECT_TRUE(decoded);
      EXPECT_EQ((uint32_t)c.magicAt, g_run.recordOffset);
      EXPECT_TRUE(host::Boxes().empty());
    } else {
      // A candidate too short for a header is damaged data, not "no data".
      EXPECT_FALSE(decoded);
      EXPECT_EQ((uint32_t)c.magicAt, g_run.recordOffset);
      EXPECT_TRUE(OneBox(BOX_DAMAGED_AFTER_RECORD));
    }
  }
}

TEST_F(ReaderTest, ScanTakesTheFirstOfSeveralMagics) {
  Bytes container = writer::EncodeRecord(PlainRecord());
  Bytes second = writer::EncodeRecord(PlainRecord());
  container.insert(container.end(), second.begin(), second.end());
  LoadContainer(container, 20007);
  EXPECT_TRUE(LocateFirstRecord());
  EXPECT_EQ(20007u, g_run.recordOffset);
}

struct VersionCase {
  uint8_t major, minor;
  uint32_t version;
  bool accepted;
};

TEST_F(ReaderTest, VersionGate) {
  const VersionCase cases[] = {
      {1, 4, 104, true}, {1, 5, 105, false}, {0, 104, 104, true},
      {2, 0, 200, false}, {0, 0, 0, true},   {255, 255, 25755, false},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (int)c.major << "/" << (int)c.minor);
    SetUp();
    LoadContainer(writer::EncodeRecord(PlainRecord(c.major, c.minor)));
    EXPECT_EQ(c.accepted, LocateFirstRecord());
    EXPECT_EQ(c.version, g_run.version);
    if (c.accepted) {
      EXPECT_TRUE(host::Boxes().empty());
      EXPECT_STREQ("C:\\APP\\A.DAT", g_run.targetPath);
    } else {
      EXPECT_TRUE(OneBox(BOX_BAD_VERSION));
      EXPECT_STREQ("", g_run.targetPath);  // nothing else changed
    }
  }
}

struct PathCase {
  const char* name;
  uint8_t minor;           // FormatVersion 100 + minor
  const char* directory;   // written also for version 100 (as stray bytes)
  const char* target;
  const char* directoryView;  // where g_run.directory points afterwards
};

TEST_F(ReaderTest, TargetPaths) {
  const PathCase cases[] = {
      {"empty directory", 4, "", "C:\\APP\\A.DAT", ""},
      {"relative folder", 4, "SUB", "C:\\APP\\SUB\\A.DAT", "SUB"},
      {"windows directory", 4, "*", "C:\\WINDOWS\\A.DAT", ""},
      {"below windows", 4, "*\\SYSTEM", "C:\\WINDOWS\\SYSTEM\\A.DAT", "\\SYSTEM"},
      {"joined to windows", 4, "*SYSTEM", "C:\\WINDOWSSYSTEM\\A.DAT", "SYSTEM"},
      {"trailing backslash", 4, "SUB\\", "C:\\APP\\SUB\\\\A.DAT", "SUB\\"},
      {"version 100 ignores the bytes", 0, "SUB", "C:\\APP\\A.DAT", "SUB"},
      {"version 101 empty directory", 1, "", "C:\\APP\\A.DAT", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    writer::Record r = PlainRecord(1, c.minor);
    r.directory = c.directory;
    r.forceDirectory = 1;
    LoadContainer(writer::EncodeRecord(r));
    EXPECT_TRUE(LocateFirstRecord());
    EXPECT_STREQ(c.target, g_run.targetPath);
    EXPECT_STREQ(c.directoryView, g_run.directory);
    EXPECT_TRUE(host::Boxes().empty());
  }
}

struct FlagCase {
  uint8_t flags;
  bool result, deleteTarget, createOnly, openDocument;
};

TEST_F(ReaderTest, FlagsDecideTheKind) {
  const FlagCase cases[] = {
      {0x00, true, false, false, false}, {0x04, true, false, false, false},
      {0x08, true, false, false, false}, {0x10, true, false, false, false},
      {0x03, true, false, false, false}, {0x20, true, false, true, false},
      {0x40, true, true, false, false},  {0x60, true, true, true, false},
      {0x80, false, false, false, true}, {0xC0, false, false, false, true},
      {0xE0, false, false, false, true}, {0xFF, false, false, false, true},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << (int)c.flags);
    SetUp();
    // Stale values from an earlier record must be cleared.
    g_run.deleteTarget = g_run.createOnly = g_run.openDocument = true;
    writer::Record r = PlainRecord();
    r.flags = c.flags;
    r.directory = "SUB";
    LoadContainer(writer::EncodeRecord(r));
    EXPECT_EQ(c.result, LocateFirstRecord());
    EXPECT_EQ(c.deleteTarget, g_run.deleteTarget);
    EXPECT_EQ(c.createOnly, g_run.createOnly);
    EXPECT_EQ(c.openDocument, g_run.openDocument);
    // The walk the maker reads with tells the kind in the same order: the
    // document bit first, then the delete bit, then the body (a marker).
    BodyKind kind = (c.flags & RF_DOCUMENT) ? BODY_DOCUMENT
                    : (c.flags & RF_DELETE) ? BODY_DELETE
                                            : BODY_TOUCH;
    EXPECT_EQ(kind, g_run.layout.kind);
    // A document record is resolved like any other, and shows no box.
    EXPECT_STREQ("C:\\APP\\SUB\\A.DAT", g_run.targetPath);
    EXPECT_TRUE(host::Boxes().empty());
  }
}

// Records cut off by the end of the file at every byte of their header and
// strings: the damaged-data box, never a read past the end.
TEST_F(ReaderTest, RecordCutShortIsDamagedData) {
  writer::Record r = PlainRecord();
  r.directory = "SUB";
  r.body.clear();
  Bytes full = writer::EncodeRecord(r);  // header, "A.DAT", "desc", "SUB"
  for (size_t keep = RECORD_MAGIC_SIZE; keep < full.size(); keep++) {
    SCOPED_TRACE(testing::Message() << "bytes kept " << keep);
    SetUp();
    LoadContainer(Bytes(full.begin(), full.begin() + keep));
    EXPECT_FALSE(LocateFirstRecord());
    EXPECT_TRUE(OneBox(BOX_DAMAGED_AFTER_RECORD));
  }
  SetUp();
  LoadContainer(full);
  EXPECT_TRUE(LocateFirstRecord());
}

TEST_F(ReaderTest, Version100RecordNeedsNoDirectoryTerminator) {
  writer::Record r = PlainRecord(1, 0);
  r.body.clear();
  LoadContainer(writer::EncodeRecord(r));  // ends with the description's 0
  EXPECT_TRUE(LocateFirstRecord());
  EXPECT_STREQ("C:\\APP\\A.DAT", g_run.targetPath);
}

struct LengthCase {
  const char* name;
  std::string directory;
  std::string fileName;
  const char* windowsDir;
  bool accepted;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Paths that would not fit 511 bytes: the unusable-data box, and nothing
// written past any buffer.
TEST_F(ReaderTest, PathsOver511BytesAreRefused) {
  // The folder "C:\APP\" takes 7 bytes.
  const LengthCase cases[] = {
      {"target of 511 bytes", "", "A." + Repeat('X', 502), WINDOWS_DIR, true},
      {"target of 512 bytes", "", "A." + Repeat('X', 503), WINDOWS_DIR, false},
      {"backup of 511 bytes", "", Repeat('X', 500), WINDOWS_DIR, true},
      {"backup of 512 bytes", "", Repeat('X', 501), WINDOWS_DIR, false},
      {"UPDATE.TMP of 511 bytes", Repeat('D', 493), "A.B", WINDOWS_DIR, true},
      {"UPDATE.TMP of 512 bytes", Repeat('D', 494), "A.B", WINDOWS_DIR, false},
      {"windows target far too long", "*" + Repeat('D', 400), Repeat('N', 300),
       WINDOWS_DIR, false},
      {"relative target far too long", Repeat('D', 600), Repeat('N', 600),
       WINDOWS_DIR, false},
      {"windows dir of 255 bytes", "*\\S", "A.B", nullptr, true},
      // "C:\WINDOWS" takes 10 bytes, the '*' is not part of the path.
      {"windows target of 511 bytes", "*" + Repeat('D', 480), "A." + Repeat('X', 18),
       WINDOWS_DIR, true},
      {"windows target of 512 bytes", "*" + Repeat('D', 480), "A." + Repeat('X', 19),
       WINDOWS_DIR, false},
      {"windows directory itself, 511 bytes", "*", "A." + Repeat('X', 498), WINDOWS_DIR, true},
      {"windows directory itself, 512 bytes", "*", "A." + Repeat('X', 499), WINDOWS_DIR, false},
      {"relative target of 511 bytes", Repeat('D', 480), "A." + Repeat('X', 21), WINDOWS_DIR,
       true},
      {"relative target of 512 bytes", Repeat('D', 480), "A." + Repeat('X', 22), WINDOWS_DIR,
       false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string longWindows = "C:\\" + Repeat('W', 252);
    strcpy(g_run.windowsDir, c.windowsDir ? c.windowsDir : longWindows.c_str());
    memset(g_run.tempPath, 0x5A, sizeof g_run.tempPath);
    writer::Record r = PlainRecord();
    r.directory = c.directory;
    r.fileName = c.fileName;
    LoadContainer(writer::EncodeRecord(r));
    EXPECT_EQ(c.accepted, LocateFirstRecord());
    EXPECT_LT(strnlen(g_run.targetPath, PATH_BUFFER_SIZE), PATH_BUFFER_SIZE);
    for (uint8_t b : g_run.tempPath) ASSERT_EQ(0x5A, b) << "written past targetPath";
    if (c.accepted)
      EXPECT_TRUE(host::Boxes().empty());
    else
      EXPECT_TRUE(OneBox(BOX_BAD_VERSION));
  }
}

struct SeparatorCase {
  const char* name;
  std::string path;
  uint32_t result;
};

TEST(FindLastSeparator, ShiftJisAware) {
  const SeparatorCase cases[] = {
      {"plain", "C:\\APP\\A.DAT", 6},
      {"0x5C as second byte", std::string("C:\\A\\\x83\x5c"), 4},
      {"0x5C second byte then name", std::string("C:\\\x95\x5c\\B\x83\x5c" "C"), 5},
      {"lone lead byte at the end", std::string("C:\\A\\B\x83"), 4},
      {"katakana is single-byte", std::string("C:\\\xb1\\B"), 4},
      {"0x80 and 0xA0 are single-byte", std::string("\x80\\\xa0\\"), 3},
      {"no backslash", "ABC", 0},
      {"empty", "", 0},
  };
  for (const SeparatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The path ends right before an unreadable page: the search must stop
    // at its terminator.
    Bytes bytes(c.path.begin(), c.path.end());
    bytes.push_back(0);
    GuardedImage image(bytes);
    EXPECT_EQ(c.result, FindLastSeparator((const char*)image.bytes()));
  }
}

}  // namespace
