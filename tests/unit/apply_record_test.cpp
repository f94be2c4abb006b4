// Record application and the record loop, run end to end over real files:
// every kind of record, backups, damaged streams, and the ways a run ends.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "engine/apply_record.h"
#include "engine/side_files.h"
#include "support/product.h"
#include "ui/messages.h"
#include "ui/progress_window.h"

namespace {

using support::Bytes;
using support::BytesOf;
using support::Product;
using support::RandomBytes;
using writer::Record;


time_t RecordTime() { return support::LocalEpoch(2003, 3, 15, 3, 4, 56); }

::testing::AssertionResult CleanEnd(const Product& p) {
  if (host::OpenFileCount() != 0)
    return ::testing::AssertionFailure() << host::OpenFileCount() << " files open";
  if (host::HeldBlockCount() != 0 || host::BlocksAllocated() != host::BlocksFreed())
    return ::testing::AssertionFailure() << "blocks held " << host::HeldBlockCount();
  if (host::Dialog().exists)
    return ::testing::AssertionFailure() << "dialog still exists";
  if (!host::QuitPosted()) return ::testing::AssertionFailure() << "no quit posted";
  (void)p;
  return ::testing::AssertionSuccess();
}

// Mutated(bytes, seed): the bytes with every 97th one changed.
Bytes Mutated(Bytes bytes, uint8_t seed) {
  for (size_t i = 0; i < bytes.size(); i += 97) bytes[i] ^= (uint8_t)(seed | 1);
  return bytes;
}

TEST(ApplyRecord, SampleLikeContentRecord) {
  Product p;
  // The sample's shape on a small file: chunks of the sample's longest
  // length (32,766 bytes, a copy and a literal), then many short ones,
  // copies and literals in turn, the last ending at the end of the file.
  // 2 chunks of 32,766 bytes, 245 of 100 and a last of 50: 248 in all.
  const uint32_t OLD_SIZE = 40000, NEW_SIZE = 90082;
  Bytes old = RandomBytes(OLD_SIZE, 11);
  Bytes literalSource = RandomBytes(NEW_SIZE, 12);
  std::vector<uint32_t> lengths(2, 32766);
  lengths.insert(lengths.end(), 245, 100);
  lengths.push_back(50);
  Record r;
  r.flags = RF_NO_BACKUP;
  r.fileName = "PRODUCTMAIN32.EXE";
  r.description = "Product 4.10-4.11";
  Bytes now;
  uint32_t copyFrom = 0;
  for (size_t i = 0; i < lengths.size(); i++) {
    uint32_t n = lengths[i];
    if (i % 2 == 0) {
      copyFrom = (copyFrom + 7919 * (uint32_t)i) % (OLD_SIZE - n + 1);
      if (i == 0) copyFrom = 0;
      writer::AppendCopy(&r.body, copyFrom, n);
      now.insert(now.end(), old.begin() + copyFrom, old.begin() + copyFrom + n);
    } else {
      writer::AppendLiteral(&r.body, literalSource.data() + now.size(), n);
      now.insert(now.end(), literalSource.begin() + now.size(),
                 literalSource.begin() + now.size() + n);
    }
  }
  ASSERT_EQ(NEW_SIZE, now.size());
  r.oldCrc = fixture::CrcOf(old);
  r.newCrc = fixture::CrcOf(now);
  r.oldSize = OLD_SIZE;
  r.newSize = NEW_SIZE;
  p.Write(r.fileName, old);
  p.PackRecords({r});

  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(platform::BOX_OK, p.Boxes()[0].type);
  EXPECT_NE(nullptr, p.Boxes()[0].owner);
  EXPECT_TRUE(now == p.Read(r.fileName));
  EXPECT_EQ(RecordTime(), p.MTime(r.fileName));
  EXPECT_EQ(std::vector<std::string>{r.fileName}, p.Names());  // no .OLD, no UPDATE.TMP
  EXPECT_EQ(248u, host::CallCount(host::OP_WRITE));
  EXPECT_EQ(1, host::Dialog().created);
  EXPECT_TRUE(CleanEnd(p));
}

struct BackupCase {
  const char* name;
  uint8_t flags;
  bool backupBefore;
  const char* backupAfter;  // "old", "earlier", or nullptr for none
};

TEST(ApplyRecord, BackupMadeReplacedOrKept) {
  const BackupCase cases[] = {
      {"made", 0, false, "old"},
      {"replaced", 0, true, "old"},
      {"kept under RF_LENIENT", RF_LENIENT, true, "earlier"},
      {"made under RF_LENIENT", RF_LENIENT, false, "old"},
      {"none with RF_NO_BACKUP", RF_NO_BACKUP, false, nullptr},
      {"earlier untouched with RF_NO_BACKUP", RF_NO_BACKUP, true, "earlier"},
  };
  for (const BackupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Product p;
    Bytes old = RandomBytes(5000, 1), now = Mutated(old, 3), earlier = BytesOf("earlier");
    p.Write("A.DAT", old);
    if (c.backupBefore) p.Write("A.OLD", earlier);
    p.PackRecords({fixture::ContentRecord("A.DAT", old, now, c.flags)});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(now, p.Read("A.DAT"));
    if (c.backupAfter == nullptr)
      EXPECT_FALSE(p.Exists("A.OLD"));
    else
      EXPECT_EQ(std::string(c.backupAfter) == "old" ? old : earlier, p.Read("A.OLD"));
    EXPECT_FALSE(p.Exists("UPDATE.TMP"));
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, BackupAndTempPathNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\APP\\A.DAT", "C:\\APP\\A.OLD"},
      {"C:\\APP\\ARCHIVE.TAR.GZ", "C:\\APP\\ARCHIVE.OLD"},
      {"C:\\APP\\README", "C:\\APP\\README.OLD"},
      {"C:\\APP\\NAME.", "C:\\APP\\NAME.OLD"},
      {"C:\\APP\\.CFG", "C:\\APP\\.OLD"},
      {"C:\\A.B\\README", "C:\\A.B\\README.OLD"},  // a dot in the folder is no extension
      {"C:\\\x95\x5c\\\x83\x5c.TXT", "C:\\\x95\x5c\\\x83\x5c.OLD"},
  };
  for (const auto& c : cases) {
    memset(&g_run, 0, sizeof g_run);
    strcpy(g_run.targetPath, c.first);
    MakeBackupPath();
    EXPECT_STREQ(c.second, g_run.backupPath) << c.first;
  }
  memset(&g_run, 0, sizeof g_run);
  strcpy(g_run.targetPath, "C:\\APP\\SUB\\\x83\x5c.DAT");
  MakeTempPath();
  EXPECT_STREQ("C:\\APP\\SUB\\UPDATE.TMP", g_run.tempPath);
}

TEST(ApplyRecord, FolderAtBackupPath) {
  Product p;
  Bytes old = RandomBytes(4000, 1), now = Mutated(old, 5);
  p.Write("A.DAT", old);
  p.MakeFolder("A.OLD");
  p.PackRecords({fixture::ContentRecord("A.DAT", old, now, 0)});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_BACKUP_IS_FOLDER, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
  EXPECT_EQ(old, p.Read("A.DAT"));
  EXPECT_EQ(now, p.Read("UPDATE.TMP"));
  EXPECT_TRUE(p.IsFolder("A.OLD"));
  EXPECT_TRUE(CleanEnd(p));
}

// A target whose backup path is itself (its extension is OLD in any case,
// or with the dots and spaces Windows drops): stopped before anything is
// deleted, with the rename box, UPDATE.TMP complete and the target as it was.
TEST(ApplyRecord, BackupPathIsTheTargetItself) {
  struct Case {
    const char* target;
    uint8_t flags;
    bool stops;
  };
  const Case cases[] = {
      {"X.OLD", 0, true},          {"X.OLD", RF_LENIENT, true}, {"x.old", 0, true},
      {"A.Old", RF_LENIENT, true}, {"X.OLD.", 0, true},         {"X.OLD", RF_NO_BACKUP, false},
      {"X.OLDER", 0, false},       {"X.OL", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " flags " << (int)c.flags);
    Product p;
    Bytes old = RandomBytes(3000, 1), now = Mutated(old, 7);
    // On disk the name has no trailing period: Windows drops it.
    std::string onDisk = c.target;
    while (onDisk.back() == '.') onDisk.pop_back();
    p.Write(onDisk, old);
    p.PackRecords({fixture::ContentRecord(c.target, old, now, c.flags)});
    EXPECT_EQ(0, p.Run());
    if (c.stops) {
      EXPECT_TRUE(p.BoxesAre({{BOX_BACKUP_IS_FOLDER, p.WinPath(c.target)}})) << p.DescribeBoxes();
      EXPECT_EQ(old, p.Read(onDisk));
      EXPECT_EQ(now, p.Read("UPDATE.TMP"));
      EXPECT_EQ(0u, host::CallCount(host::OP_REMOVE));
      EXPECT_EQ(0u, host::CallCount(host::OP_RENAME));
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(now, p.Read(c.target));
      if (!(c.flags & RF_NO_BACKUP)) { EXPECT_EQ(old, p.Read("X.OLD")); }
    }
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, OldCrcMismatch) {
  for (uint8_t flags : {(uint8_t)0, RF_LENIENT}) {
    SCOPED_TRACE((int)flags);
    Product p;
    Bytes old = RandomBytes(4000, 1), now = Mutated(old, 5), there = Mutated(old, 9);
    p.Write("A.DAT", there);
    p.PackRecords({fixture::ContentRecord("A.DAT", old, now, flags)});
    EXPECT_EQ(0, p.Run());
    if (flags == 0) {
      EXPECT_TRUE(p.BoxesAre({{BOX_OLD_CRC_MISMATCH, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
      EXPECT_TRUE(p.Boxes()[0].dialogExisted);  // over the window, but not owned
      EXPECT_EQ(1u, p.PumpsAtBox(0));           // pumped just before
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    }
    EXPECT_EQ(there, p.Read("A.DAT"));
    EXPECT_EQ(std::vector<std::string>{"A.DAT"}, p.Names());  // no UPDATE.TMP made
    EXPECT_EQ(0u, host::CallCount(host::OP_WRITE));
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, CreateRecord) {
  enum What { MISSING, FILE_THERE, FOLDER_THERE };
  for (What what : {MISSING, FILE_THERE, FOLDER_THERE}) {
    SCOPED_TRACE(what);
    Product p;
    Bytes now = RandomBytes(70000, 2);
    if (what == FILE_THERE) p.Write("N.DAT", BytesOf("whatever"));
    // A stale UPDATE.TMP of an earlier failed run is replaced, not appended to.
    p.Write("UPDATE.TMP", RandomBytes(90000, 9));
    if (what == FOLDER_THERE) p.MakeFolder("N.DAT");
    p.PackRecords({fixture::CreateRecord("N.DAT", now)});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    if (what == MISSING) {
      EXPECT_EQ(now, p.Read("N.DAT"));
      EXPECT_EQ(RecordTime(), p.MTime("N.DAT"));
    } else if (what == FILE_THERE) {
      EXPECT_EQ(BytesOf("whatever"), p.Read("N.DAT"));
    } else {
      EXPECT_TRUE(p.IsFolder("N.DAT"));
    }
    EXPECT_FALSE(p.Exists("N.OLD"));
    EXPECT_EQ(what == MISSING, !p.Exists("UPDATE.TMP"));
    // A create record reads no old file.
    EXPECT_EQ(what == MISSING ? 2u : 1u, host::BlocksAllocated());
    EXPECT_TRUE(CleanEnd(p));
  }
}

// Create records whose name is the temporary file's own, or empty, end as
// they do on Windows: UPDATE.TMP moved onto itself is the new file; an
// empty name is the folder, which FindFirstFileA does not find, so
// UPDATE.TMP is written and cannot take the folder's name.
TEST(ApplyRecord, CreateRecordNamedLikeItsTemporaryFileOrNothing) {
  {
    Product p;
    Bytes now = RandomBytes(500, 3);
    p.PackRecords({fixture::CreateRecord("UPDATE.TMP", now)});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(now, p.Read("UPDATE.TMP"));
    EXPECT_TRUE(CleanEnd(p));
  }
  {
    Product p;
    Bytes now = RandomBytes(500, 4);
    p.PackRecords({fixture::CreateRecord("", now)});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_MOVE_TO_TARGET, p.WinPath("") + "\\"}})) << p.DescribeBoxes();
    EXPECT_EQ(now, p.Read("UPDATE.TMP"));
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, DeleteRecord) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    Product p;
    if (present) p.Write("D.DAT", BytesOf("bye"));
    p.PackRecords({fixture::DeleteRecord("D.DAT")});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_FALSE(p.Exists("D.DAT"));
    EXPECT_EQ(1u, host::BlocksAllocated());  // the own file only
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, TimeOnlyRecord) {
  Product p;
  Bytes current = RandomBytes(3000, 7);
  p.Write("T.DAT", current);
  // An access time ahead of every other time: reading leaves it alone
  // (relatime), so only the time stamp could change it.
  time_t accessed = time(nullptr) + 3600;
  p.SetTimes("T.DAT", accessed, 1100000000);
  Record r = fixture::TouchRecord("T.DAT", current);
  r.newCrc = 0x12345678;  // not compared for a time-only record
  p.PackRecords({r});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(current, p.Read("T.DAT"));
  EXPECT_EQ(RecordTime(), p.MTime("T.DAT"));
  EXPECT_EQ(accessed, p.ATime("T.DAT"));
  EXPECT_EQ(std::vector<std::string>{"T.DAT"}, p.Names());
  EXPECT_EQ(0u, host::CallCount(host::OP_WRITE));
  EXPECT_EQ(0u, host::CallCount(host::OP_RENAME));
  EXPECT_TRUE(CleanEnd(p));
}

TEST(ApplyRecord, TouchMarkerCutShortIsStillTimeOnly) {
  for (size_t keep = 2; keep <= 5; keep++) {
    SCOPED_TRACE(keep);
    Product p;
    Bytes current = RandomBytes(300, 7);
    p.Write("T.DAT", current);
    Bytes container = writer::EncodeRecord(fixture::TouchRecord("T.DAT", current));
    container.resize(container.size() - (6 - keep));
    p.Pack(container);
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(RecordTime(), p.MTime("T.DAT"));
    EXPECT_EQ(current, p.Read("T.DAT"));
  }
}

// Sequences of records: each one's effect, and the way the run ends.
TEST(RecordLoop, DeleteThenContentAndContentThenCreate) {
  Product p;
  Bytes old = RandomBytes(5000, 1), now = Mutated(old, 3), fresh = RandomBytes(100, 4);
  p.Write("D.DAT", BytesOf("bye"));
  p.Write("A.DAT", old);
  p.PackRecords({fixture::DeleteRecord("D.DAT"),
                 fixture::ContentRecord("A.DAT", old, now, RF_NO_BACKUP),
                 fixture::CreateRecord("N.DAT", fresh)});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_FALSE(p.Exists("D.DAT"));
  EXPECT_EQ(now, p.Read("A.DAT"));
  EXPECT_EQ(fresh, p.Read("N.DAT"));
  EXPECT_EQ((std::vector<std::string>{"A.DAT", "N.DAT"}), p.Names());
  // Own file, the old A.DAT, and two read-backs.
  EXPECT_EQ(4u, host::BlocksAllocated());
  EXPECT_EQ(1, host::Dialog().created);
  EXPECT_TRUE(CleanEnd(p));
}

TEST(RecordLoop, ContentThenDocument) {
  Product p;
  Bytes old = RandomBytes(5000, 1), now = Mutated(old, 3);
  p.Write("A.DAT", old);
  Bytes container = support::Concat({fixture::ContentRecord("A.DAT", old, now, RF_NO_BACKUP),
                                     fixture::DocumentRecord("README.TXT")});
  container.push_back('x');  // never looked at
  container.push_back('y');
  p.Pack(container);
  EXPECT_EQ(0, p.Run());
  ASSERT_TRUE(p.BoxesAre({{BOX_DOCUMENT, ""}})) << p.DescribeBoxes();
  EXPECT_TRUE(p.Boxes()[0].dialogExisted);
  ASSERT_EQ(1u, host::ShellOpens().size());
  EXPECT_EQ(p.WinPath("README.TXT"), host::ShellOpens()[0].path);
  EXPECT_NE(nullptr, host::ShellOpens()[0].parent);
  EXPECT_EQ(p.DialogAt(0), host::ShellOpens()[0].parent);
  EXPECT_EQ(now, p.Read("A.DAT"));
  EXPECT_TRUE(CleanEnd(p));
}

TEST(RecordLoop, FirstRecordDocumentEndsSilently) {
  Product p;
  p.PackRecords({fixture::DocumentRecord("README.TXT")});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.Boxes().empty()) << p.DescribeBoxes();
  EXPECT_TRUE(host::ShellOpens().empty());
  EXPECT_EQ(0, host::Dialog().created);
  EXPECT_TRUE(CleanEnd(p));
}

TEST(RecordLoop, FirstTargetMissingShowsLoaderBoxWithoutWindow) {
  Product p;
  Bytes old = RandomBytes(50, 1);
  p.PackRecords({fixture::ContentRecord("A.DAT", old, Mutated(old, 3), 0)});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_LOAD_OPEN, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
  EXPECT_EQ(0, host::Dialog().created);
  EXPECT_TRUE(CleanEnd(p));
}

TEST(RecordLoop, NoContainerAndBadVersion) {
  {
    Product p;
    p.Pack(Bytes());
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_NO_PATCH_DATA, p.WinPath("update.exe")}}))
        << p.DescribeBoxes();
    EXPECT_EQ(0, host::Dialog().created);
    EXPECT_TRUE(CleanEnd(p));
  }
  {
    Product p;
    Record r = fixture::CreateRecord("N.DAT", BytesOf("n"));
    r.versionMinor = 5;
    p.PackRecords({r});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_BAD_VERSION, ""}})) << p.DescribeBoxes();
    EXPECT_EQ(0, host::Dialog().created);
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(RecordLoop, StrayBytesAfterTheLastRecord) {
  const std::pair<const char*, bool> cases[] = {
      {"", true}, {"x", true}, {"xy", false}, {"xyz", false}, {"Dif", false},
      {"Diffx", false}, {"DIFF", false}, {"abcd", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Product p;
    Bytes fresh = RandomBytes(100, 4);
    Bytes container = writer::EncodeRecord(fixture::CreateRecord("N.DAT", fresh));
    Bytes stray = BytesOf(c.first);
    container.insert(container.end(), stray.begin(), stray.end());
    p.Pack(container);
    EXPECT_EQ(0, p.Run());
    if (c.second) {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_DAMAGED_AFTER_RECORD, ""}})) << p.DescribeBoxes();
      EXPECT_NE(nullptr, p.Boxes()[0].owner);
    }
    EXPECT_EQ(fresh, p.Read("N.DAT"));  // applied either way
    EXPECT_TRUE(CleanEnd(p));
  }
}

// Bodies of one create or content record that are damaged or unusual.
struct BodyCase {
  const char* name;
  bool content;               // content record over OLD, else create record
  std::vector<int> chunks;    // >= 0: literal of that length; < 0: copy (see below)
  uint32_t copyOffset, copyLength;
  int cutBytes;               // bytes cut off the end of the container
  int newSizeDelta;           // added to the produced length for newSize
  bool targetExists;          // create record: a file is there already
  BoxId box;                  // BOX_SUCCESS, or the failure expected
};

const uint32_t OLD_LENGTH = 1000;

TEST(ApplyRecord, BodyEdgeCases) {
  const BodyCase cases[] = {
      {"copy ends at the old end", true, {10, -1}, 900, 100, 0, 0, false, BOX_SUCCESS},
      {"copy one past the old end", true, {10, -1}, 901, 100, 0, 0, false, BOX_DAMAGED_BODY},
      {"copy offset far out", true, {-1}, 0xFFFFFFF0u, 100, 0, 0, false, BOX_DAMAGED_BODY},
      {"copy in a create record", false, {10, -1}, 0, 5, 0, 0, false, BOX_DAMAGED_BODY},
      {"copy in a skipped create record", false, {10, -1}, 0, 5, 0, 0, true, BOX_SUCCESS},
      {"zero-length literal and copy", true, {5, 0, -1, 7}, 0, 0, 0, 0, false, BOX_SUCCESS},
      {"last chunk past the size", true, {10, 20}, 0, 0, 0, -5, false, BOX_SUCCESS},
      {"stream cut inside a literal", true, {10, 20}, 0, 0, 1, 0, false, BOX_DAMAGED_BODY},
      {"stream ends one byte early", true, {10, 20}, 0, 0, 0, 1, false, BOX_DAMAGED_BODY},
      {"one byte left before a chunk word", false, {10, 20, 1}, 0, 0, 2, 0, false,
       BOX_DAMAGED_BODY},
      {"copy chunk cut short", true, {10, -1}, 0, 5, 1, 0, false, BOX_DAMAGED_BODY},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Product p;
    Bytes old = RandomBytes(OLD_LENGTH, 21);
    Bytes literals = RandomBytes(1000, 22);
    Record r;
    r.flags = c.content ? RF_NO_BACKUP : RF_CREATE;
    r.fileName = "B.DAT";
    Bytes now;
    uint32_t declared = 0;  // the sum of the chunk lengths
    for (int chunk : c.chunks) {
      declared += chunk >= 0 ? (uint32_t)chunk : c.copyLength;
      if (chunk >= 0) {
        writer::AppendLiteral(&r.body, literals.data(), (uint32_t)chunk);
        now.insert(now.end(), literals.begin(), literals.begin() + chunk);
      } else {
        writer::AppendCopy(&r.body, c.copyOffset, c.copyLength);
        if ((uint64_t)c.copyOffset + c.copyLength <= old.size())
          now.insert(now.end(), old.begin() + c.copyOffset,
                     old.begin() + c.copyOffset + c.copyLength);
      }
    }
    r.newSize = (uint32_t)((int)declared + c.newSizeDelta);
    r.newCrc = fixture::CrcOf(now);
    if (c.content) {
      r.oldCrc = fixture::CrcOf(old);
      p.Write("B.DAT", old);
    } else if (c.targetExists) {
      p.Write("B.DAT", BytesOf("there"));
    }
    Bytes container = writer::EncodeRecord(r);
    container.resize(container.size() - c.cutBytes);
    p.Pack(container);
    EXPECT_EQ(0, p.Run());
    ASSERT_TRUE(p.BoxesAre({{c.box, ""}})) << p.DescribeBoxes();
    if (c.box == BOX_SUCCESS && !c.targetExists) { EXPECT_EQ(now, p.Read("B.DAT")); }
    if (c.box == BOX_DAMAGED_BODY) {
      EXPECT_NE(nullptr, p.Boxes()[0].owner);
      if (c.content) { EXPECT_EQ(old, p.Read("B.DAT")); }
      EXPECT_FALSE(p.Exists("B.DAT") && !c.content && !c.targetExists);
    }
    if (c.targetExists) { EXPECT_EQ(BytesOf("there"), p.Read("B.DAT")); }
    EXPECT_TRUE(CleanEnd(p));
  }
}

// A stream cut short leaves UPDATE.TMP as written: the chunks before the end.
TEST(ApplyRecord, TruncatedStreamLeavesTempAsWritten) {
  Product p;
  Bytes fresh = RandomBytes(3000, 8);
  Record r = fixture::CreateRecord("N.DAT", fresh);
  r.body.clear();
  writer::AppendLiteral(&r.body, fresh.data(), 1000);
  writer::AppendLiteral(&r.body, fresh.data() + 1000, 1000);
  p.Pack(writer::EncodeRecord(r));  // the last 1000 bytes are missing
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_DAMAGED_BODY, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(Bytes(fresh.begin(), fresh.begin() + 2000), p.Read("UPDATE.TMP"));
  EXPECT_FALSE(p.Exists("N.DAT"));
  EXPECT_TRUE(CleanEnd(p));
}

TEST(ApplyRecord, NewCrcMismatch) {
  Product p;
  Bytes old = RandomBytes(2000, 1), now = Mutated(old, 3);
  p.Write("A.DAT", old);
  Record r = fixture::ContentRecord("A.DAT", old, now, 0);
  r.newCrc ^= 1;
  p.PackRecords({r});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_NEW_CRC_MISMATCH, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
  EXPECT_EQ(old, p.Read("A.DAT"));
  EXPECT_EQ(now, p.Read("UPDATE.TMP"));
  EXPECT_FALSE(p.Exists("A.OLD"));
  EXPECT_TRUE(CleanEnd(p));
}

// newSize 0 with a stream: it ends after its first chunk, nothing divides by
// zero, and the read-back check decides.
TEST(ApplyRecord, NewSizeZeroEndsAfterFirstChunk) {
  for (bool crcOfChunk : {true, false}) {
    SCOPED_TRACE(crcOfChunk);
    Product p;
    Bytes five = BytesOf("12345");
    Record r = fixture::CreateRecord("Z.DAT", five);
    r.newSize = 0;
    r.newCrc = crcOfChunk ? fixture::CrcOf(five) : 0;
    p.PackRecords({r});
    EXPECT_EQ(0, p.Run());
    if (crcOfChunk) {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(five, p.Read("Z.DAT"));
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_NEW_CRC_MISMATCH, p.WinPath("Z.DAT")}}))
          << p.DescribeBoxes();
    }
    EXPECT_EQ(100, support::StepCount(host::Dialog()));
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, InvalidCalendarTimeGetsTheTimeStampBoxAndGoesOn) {
  for (bool timeOnly : {false, true}) {
    SCOPED_TRACE(timeOnly);
    Product p;
    Bytes old = RandomBytes(2000, 1), now = Mutated(old, 3);
    p.Write("A.DAT", old);
    p.SetTimes("A.DAT", 1000000000, 1000000000);
    Record r = timeOnly ? fixture::TouchRecord("A.DAT", old)
                        : fixture::ContentRecord("A.DAT", old, now, RF_NO_BACKUP);
    r.month = 13;
    p.PackRecords({r});
    time_t before = time(nullptr);
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_TIME_STAMP, "[87]"}, {BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_NE(nullptr, p.Boxes()[0].owner);
    EXPECT_EQ(timeOnly ? old : now, p.Read("A.DAT"));
    // No time derived from the bad fields (such as 15 January 2004).
    time_t mtime = p.MTime("A.DAT");
    EXPECT_NE(support::LocalEpoch(2004, 1, 15, 3, 4, 56), mtime);
    if (timeOnly)
      EXPECT_EQ(1000000000, mtime);
    else
      EXPECT_GE(mtime, before - 2);
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(ApplyRecord, FailedSetFileTimeReportsTheErrorNumber) {
  Product p;
  Bytes old = RandomBytes(2000, 1), now = Mutated(old, 3);
  p.Write("A.DAT", old);
  p.PackRecords({fixture::ContentRecord("A.DAT", old, now, RF_NO_BACKUP)});
  host::FailCall(host::OP_SET_LAST_WRITE_TIME, 1, false, 1117);
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_TIME_STAMP, "[1117]"}, {BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(platform::BOX_OK, p.Boxes()[0].type);
  EXPECT_FALSE(p.Boxes()[0].dialogEnabled);
  EXPECT_EQ(now, p.Read("A.DAT"));
}

TEST(RecordLoop, FlagsAreReadAnewForEveryRecord) {
  for (bool secondMatches : {true, false}) {
    SCOPED_TRACE(secondMatches);
    Product p;
    Bytes a = RandomBytes(2000, 1), a2 = Mutated(a, 3);
    Bytes b = RandomBytes(2000, 2), b2 = Mutated(b, 5);
    p.Write("A.DAT", a);
    p.Write("B.DAT", secondMatches ? b : b2);
    p.PackRecords({fixture::ContentRecord("A.DAT", a, a2, RF_LENIENT | RF_NO_BACKUP),
                   fixture::ContentRecord("B.DAT", b, b2, 0)});
    EXPECT_EQ(0, p.Run());
    EXPECT_EQ(a2, p.Read("A.DAT"));
    EXPECT_FALSE(p.Exists("A.OLD"));
    if (secondMatches) {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
      EXPECT_EQ(b, p.Read("B.OLD"));
      EXPECT_EQ(b2, p.Read("B.DAT"));
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_OLD_CRC_MISMATCH, p.WinPath("B.DAT")}}))
          << p.DescribeBoxes();
    }
    EXPECT_TRUE(CleanEnd(p));
  }
}

TEST(RecordLoop, SecondTargetMissing) {
  Product p;
  Bytes a = RandomBytes(2000, 1), a2 = Mutated(a, 3), b = RandomBytes(10, 2);
  p.Write("A.DAT", a);
  p.PackRecords({fixture::ContentRecord("A.DAT", a, a2, RF_NO_BACKUP),
                 fixture::TouchRecord("B.DAT", b)});
  EXPECT_EQ(0, p.Run());
  ASSERT_TRUE(p.BoxesAre({{BOX_LOAD_OPEN, p.WinPath("B.DAT")}})) << p.DescribeBoxes();
  EXPECT_TRUE(p.Boxes()[0].dialogExisted);
  EXPECT_EQ(nullptr, p.Boxes()[0].owner);
  EXPECT_EQ(a2, p.Read("A.DAT"));
  EXPECT_EQ(1, host::Dialog().destroyed);
  EXPECT_TRUE(CleanEnd(p));
}

// Later records' version gate, and a document record behind the gate.
TEST(RecordLoop, LaterRecordWithBadVersion) {
  for (bool document : {false, true}) {
    SCOPED_TRACE(document);
    Product p;
    Bytes fresh = RandomBytes(10, 2);
    Record second = document ? fixture::DocumentRecord("R.TXT") : fixture::DeleteRecord("X");
    second.versionMinor = 5;
    p.PackRecords({fixture::CreateRecord("N.DAT", fresh), second});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_BAD_VERSION, ""}})) << p.DescribeBoxes();
    EXPECT_TRUE(host::ShellOpens().empty());
    EXPECT_EQ(fresh, p.Read("N.DAT"));
    EXPECT_TRUE(CleanEnd(p));
  }
}

}  // namespace
