// A content record whose target is missing: UPDATE.TMP beside it is taken
// up only when it holds exactly the record's new content; in every other
// state the loader's box stops the run and nothing changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::Product;
using support::RandomBytes;

time_t RecordTime() { return support::LocalEpoch(2003, 3, 15, 3, 4, 56); }

// What stands at the temporary file's name.
enum TempState { TEMP_MATCHING, TEMP_OTHER_SIZE, TEMP_OTHER_CRC, TEMP_FOLDER, TEMP_NONE };

// Which records the container holds for A.DAT.
enum Records {
  LENIENT_THEN_CHECK,  // the maker's default: lenient content, then a strict time-only record
  AFTER_ANOTHER,       // the same pair after the pair of B.DAT, which is new already
  STRICT_ONLY,         // one strict content record (the one-shot form)
  CHECK_ONLY,          // only the time-only record: no content record
};

struct WindowCase {
  const char* name;
  TempState temp;
  Records records;
  bool folderAtTarget;
  bool takenUp;    // UPDATE.TMP becomes A.DAT
  BoxId box;       // the one box of the run
  const char* boxSubject;
};

TEST(MissingTarget, UpdateTmpTakenUpOnlyWhenItIsTheNewContent) {
  const WindowCase cases[] = {
      {"UPDATE.TMP matching", TEMP_MATCHING, LENIENT_THEN_CHECK, false, true, BOX_SUCCESS, ""},
      {"matching, as a later record", TEMP_MATCHING, AFTER_ANOTHER, false, true, BOX_SUCCESS, ""},
      {"matching, one-shot record: back in place, then the old CRC differs", TEMP_MATCHING,
       STRICT_ONLY, false, true, BOX_OLD_CRC_MISMATCH, "A.DAT"},
      {"UPDATE.TMP of another size", TEMP_OTHER_SIZE, LENIENT_THEN_CHECK, false, false,
       BOX_LOAD_OPEN, "A.DAT"},
      {"right size, another CRC", TEMP_OTHER_CRC, LENIENT_THEN_CHECK, false, false, BOX_LOAD_OPEN,
       "A.DAT"},
      {"a folder named UPDATE.TMP", TEMP_FOLDER, LENIENT_THEN_CHECK, false, false, BOX_LOAD_OPEN,
       "A.DAT"},
      {"no UPDATE.TMP", TEMP_NONE, LENIENT_THEN_CHECK, false, false, BOX_LOAD_OPEN, "A.DAT"},
      {"no UPDATE.TMP, as a later record", TEMP_NONE, AFTER_ANOTHER, false, false, BOX_LOAD_OPEN,
       "A.DAT"},
      {"a folder at the target", TEMP_MATCHING, LENIENT_THEN_CHECK, true, false, BOX_LOAD_OPEN,
       "A.DAT"},
      {"a time-only record never takes it up", TEMP_MATCHING, CHECK_ONLY, false, false,
       BOX_LOAD_OPEN, "A.DAT"},
  };
  Bytes old = RandomBytes(5000, 1), now = old;
  for (size_t i = 0; i < 50; i++) now[i * 90] ^= 0x5A;
  now.insert(now.end(), 123, 9);
  Bytes otherSize = now;
  otherSize.push_back(0);
  Bytes otherCrc = now;
  otherCrc[4321] ^= 1;
  Bytes b = RandomBytes(800, 2), b2 = RandomBytes(900, 3);
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Product p;
    // The state a run ended between moving A.DAT to A.OLD and the rename.
    p.Write("A.OLD", old);
    if (c.folderAtTarget) p.MakeFolder("A.DAT");
    Bytes temp;
    if (c.temp == TEMP_MATCHING) temp = now;
    if (c.temp == TEMP_OTHER_SIZE) temp = otherSize;
    if (c.temp == TEMP_OTHER_CRC) temp = otherCrc;
    if (c.temp == TEMP_FOLDER) p.MakeFolder("UPDATE.TMP");
    if (!temp.empty()) {
      p.Write("UPDATE.TMP", temp);
      p.SetTimes("UPDATE.TMP", 1000000000, 1000000000);
    }
    std::vector<writer::Record> records;
    if (c.records == AFTER_ANOTHER) {
      // B.DAT was done before the run ended: its pair passes over it.
      p.Write("B.DAT", b2);
      records.push_back(fixture::ContentRecord("B.DAT", b, b2, RF_LENIENT));
      records.push_back(fixture::TouchRecord("B.DAT", b2));
    }
    if (c.records == STRICT_ONLY) records.push_back(fixture::ContentRecord("A.DAT", old, now));
    if (c.records == LENIENT_THEN_CHECK || c.records == AFTER_ANOTHER)
      records.push_back(fixture::ContentRecord("A.DAT", old, now, RF_LENIENT));
    if (c.records != STRICT_ONLY) records.push_back(fixture::TouchRecord("A.DAT", now));
    p.PackRecords(records);

    EXPECT_EQ(0, p.Run());
    std::string subject = c.boxSubject[0] == 0 ? "" : p.WinPath(c.boxSubject);
    EXPECT_TRUE(p.BoxesAre({{c.box, subject}})) << p.DescribeBoxes();
    EXPECT_EQ(old, p.Read("A.OLD"));  // the backup is never touched
    if (c.takenUp) {
      EXPECT_EQ(now, p.Read("A.DAT"));
      EXPECT_FALSE(p.Exists("UPDATE.TMP"));
      // The closing record gives it the record's time; the one-shot record
      // stops before any time is set.
      EXPECT_EQ(c.box == BOX_SUCCESS ? RecordTime() : 1000000000, p.MTime("A.DAT"));
    } else {
      EXPECT_EQ(c.folderAtTarget, p.IsFolder("A.DAT"));
      if (!c.folderAtTarget) { EXPECT_FALSE(p.Exists("A.DAT")); }
      if (c.temp == TEMP_FOLDER) { EXPECT_TRUE(p.IsFolder("UPDATE.TMP")); }
      if (!temp.empty()) {
        EXPECT_EQ(temp, p.Read("UPDATE.TMP"));
        EXPECT_EQ(1000000000, p.MTime("UPDATE.TMP"));
      }
      if (c.temp == TEMP_NONE) { EXPECT_FALSE(p.Exists("UPDATE.TMP")); }
    }
    if (c.records == AFTER_ANOTHER) { EXPECT_EQ(b2, p.Read("B.DAT")); }
    EXPECT_EQ(0, host::OpenFileCount());
    EXPECT_EQ(0, host::HeldBlockCount());
    EXPECT_EQ(host::BlocksAllocated(), host::BlocksFreed());
  }
}

}  // namespace
