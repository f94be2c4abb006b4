// What one record or one step leaves behind must not steer the next: the
// look-up result of an earlier record, what a load that failed held, a
// product file that another program holds open for reading, names Windows
// reads otherwise than they are spelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/file_image.h"
#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::Product;
using support::RandomBytes;

// A create record passed over because a folder stands at its name leaves
// that folder's look-up behind; the next record's backup, which does not
// exist, must not be taken for a folder.
TEST(RecordState, AFolderFoundForOneRecordIsNoBackupFolderForTheNext) {
  Product p;
  Bytes old = RandomBytes(3000, 41), now = RandomBytes(3100, 42);
  p.MakeFolder("N.DAT");
  p.Write("A.DAT", old);
  p.PackRecords({fixture::CreateRecord("N.DAT", RandomBytes(10, 43)),
                 fixture::ContentRecord("A.DAT", old, now)});
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_TRUE(p.IsFolder("N.DAT"));
  EXPECT_EQ(now, p.Read("A.DAT"));
  EXPECT_EQ(old, p.Read("A.OLD"));
}

// A time-only record stamps a file that another program reads with shared
// reading and writing (a running program's own file, a viewer): its open
// for writing shares reading, as the reader's handle needs.
TEST(RecordState, TimeOnlyRecordStampsAFileAnotherProgramReads) {
  Product p;
  Bytes current = RandomBytes(500, 44);
  p.Write("T.DAT", current);
  p.SetTimes("T.DAT", 1000000000, 1000000000);
  p.PackRecords({fixture::TouchRecord("T.DAT", current)});
  std::string path = p.WinPath("T.DAT");
  platform::File reader =
      platform::OpenFileFor(path.c_str(), platform::ACCESS_READ,
                            platform::SHARE_READ | platform::SHARE_WRITE,
                            platform::DISPOSITION_OPEN_EXISTING, 0);
  ASSERT_NE(PLATFORM_INVALID_FILE, reader);
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(support::LocalEpoch(2003, 3, 15, 3, 4, 56), p.MTime("T.DAT"));
  EXPECT_EQ(1, host::OpenFileCount());  // only the reader's handle
  EXPECT_TRUE(platform::CloseFile(reader));
}

// A load whose read fails holds nothing afterwards, whether its box is shown
// or kept quiet: no file open, no block held or locked.
TEST(RecordState, FailedReadHoldsNothingQuietOrNot) {
  for (LoadReport report : {REPORT_ALL, REPORT_NONE}) {
    SCOPED_TRACE(report);
    Product p;
    p.Write("A.DAT", RandomBytes(5000, 45));
    host::FailCall(host::OP_READ, 1, false, 5);
    FileImage image;
    EXPECT_EQ(BOX_LOAD_READ, ReadFileImage(p.WinPath("A.DAT").c_str(), ANY_FILE_SIZE, report,
                                           &image));
    EXPECT_EQ(0, host::LockedBlockCount());
    EXPECT_EQ(0, host::HeldBlockCount());
    EXPECT_EQ(0, host::OpenFileCount());
  }
}

// A target named like its own backup but for the spaces (and dots) Windows
// drops at a name's end is its own backup too: stopped before anything is
// deleted.
TEST(RecordState, TargetNamedLikeItsBackupButForTrailingSpaces) {
  for (const char* target : {"X.OLD ", "X.OLD. ", "X.OLD .", "x.old  "}) {
    SCOPED_TRACE(std::string("[") + target + "]");
    Product p;
    Bytes old = RandomBytes(3000, 46), now = RandomBytes(3000, 47);
    std::string onDisk = target;
    while (onDisk.back() == '.' || onDisk.back() == ' ') onDisk.pop_back();
    p.Write(onDisk, old);
    p.PackRecords({fixture::ContentRecord(target, old, now)});
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_BACKUP_IS_FOLDER, p.WinPath(target)}})) << p.DescribeBoxes();
    EXPECT_EQ(old, p.Read(onDisk));
    EXPECT_EQ(0u, host::CallCount(host::OP_REMOVE));
    EXPECT_EQ(0u, host::CallCount(host::OP_RENAME));
  }
}

// RF_FOLDERS makes nothing for a directory string whose folder names end
// in a space (Windows would drop it and make another folder) or hold a '/'
// (a separator to Windows too), even where the folder before it exists:
// the create record then fails to open UPDATE.TMP there.
TEST(RecordState, FolderNamesWindowsWouldReadOtherwiseMakeNothing) {
  struct Case {
    const char* directory;
    const char* present;  // a folder made first, or null
    const char* absent;   // what must not be made
  };
  const Case cases[] = {
      {"A \\B", nullptr, "A"},
      {"A\\B ", "A", "A/B"},
      {"A/B", "A", "A/B"},
      {"A\\B/C", "A", "A/B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    Product p;
    if (c.present) p.MakeFolder(c.present);
    writer::Record r = fixture::CreateRecord("N.DAT", RandomBytes(100, 48), RF_CREATE | RF_FOLDERS);
    r.directory = c.directory;
    p.PackRecords({r});
    EXPECT_EQ(0, p.Run());
    ASSERT_EQ(1u, p.Boxes().size()) << p.DescribeBoxes();
    EXPECT_TRUE(p.MatchesBox(0, {BOX_TEMP_OPEN, p.winDir + "\\" + c.directory + "\\UPDATE.TMP"}))
        << p.DescribeBoxes();
    EXPECT_FALSE(p.Exists(c.absent));
    EXPECT_EQ(0u, host::CallCount(host::OP_MAKE_FOLDER));
  }
}

}  // namespace
