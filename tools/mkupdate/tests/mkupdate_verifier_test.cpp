// The one-engine check against hand-made containers: it passes an update
// that leaves exactly the new version, and refuses, naming the file, each
// way an update can leave something else (a lost product file, a lost old
// file, a wrong time, a left-over or missing file, a run that stops).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pack/builder.h"
#include "host_only/writer.h"
#include "support/records.h"
#include "test_files.h"
#include "test_plans.h"
#include "scan/tree_scan.h"
#include "check/verifier.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using writer::Bytes;
using writer::Record;

const time_t OLD_TIME = 1500000000;
const time_t NEW_TIME = 1600000000;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Timed(record, mtime): the record carries the maker's time of mtime.
Record Timed(Record record, time_t mtime) {
  SetRecordTime(mtime, &record);
  return record;
}

// One container against one pair of trees.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> old, neu;  // name, content
  std::vector<Record> records;
  std::string refusal;  // part of the reason; empty: the check passes
};

std::vector<Case> Cases() {
  Record content = Timed(fixture::ContentRecord("a.txt", B("one"), B("two")), NEW_TIME);
  Record contentNoBackup =
      Timed(fixture::ContentRecord("a.txt", B("one"), B("two"), RF_NO_BACKUP), NEW_TIME);
  Record monthEarly = content;
  monthEarly.month -= 1;
  Record impossible = content;
  impossible.month = 13;
  Record sharedA = Timed(fixture::ContentRecord("d.txt", B("1"), B("2")), NEW_TIME);
  Record sharedB = Timed(fixture::ContentRecord("d.bin", B("1"), B("2")), NEW_TIME);
  Record stray = Timed(fixture::CreateRecord("x.txt", B("x")), NEW_TIME);
  Record remove = fixture::DeleteRecord("c.txt");
  Record foreign = Timed(fixture::ContentRecord("a.txt", B("not one"), B("two")), NEW_TIME);
  return {
      {"content with its backup", {{"a.txt", "one"}}, {{"a.txt", "two"}}, {content}, ""},
      {"content without backup", {{"a.txt", "one"}}, {{"a.txt", "two"}}, {contentNoBackup}, ""},
      {"a backup over a product file",
       {{"a.txt", "one"}, {"a.OLD", "product"}},
       {{"a.txt", "two"}, {"a.OLD", "product"}},
       {content},
       "a.txt: its backup a.OLD would replace the file a.OLD of the new version"},
      {"two files kept under one backup name",
       {{"d.txt", "1"}, {"d.bin", "1"}},
       {{"d.txt", "2"}, {"d.bin", "2"}},
       {sharedB, sharedA},
       "one of the two old files would be lost"},
      {"a record time a month early", {{"a.txt", "one"}}, {{"a.txt", "two"}}, {monthEarly},
       "a.txt: the last-write time after the run"},
      {"a record time that is no date", {{"a.txt", "one"}}, {{"a.txt", "two"}}, {impossible},
       "the time cannot be set"},
      {"a file the new version lacks", {{"a.txt", "one"}}, {{"a.txt", "two"}},
       {contentNoBackup, stray}, "x.txt is left after the run but is not in the new version"},
      {"a product file deleted", {{"a.txt", "one"}, {"c.txt", "c"}},
       {{"a.txt", "two"}, {"c.txt", "c"}}, {contentNoBackup, remove},
       "c.txt is missing after the run"},
      {"a changed file without a record", {{"a.txt", "one"}, {"b.txt", "b"}},
       {{"a.txt", "two"}, {"b.txt", "B"}}, {contentNoBackup},
       "b.txt differs but no record updates it"},
      {"an old file the record does not expect", {{"a.txt", "one"}}, {{"a.txt", "two"}},
       {foreign}, "a.txt: the CRC of the file differs from the record's"},
  };
}

TEST(VerifierTest, PassesExactlyTheNewVersionAndNamesEveryOtherOutcome) {
  for (const Case& c : Cases()) {
    ScratchDir d;
    testing_files::MakeFolder(d / "old");
    testing_files::MakeFolder(d / "new");
    for (const auto& f : c.old) Put(d / "old/" + f.first, f.second, OLD_TIME);
    for (const auto& f : c.neu) {
      bool same = false;
      for (const auto& o : c.old) same = same || (o.first == f.first && o.second == f.second);
      Put(d / "new/" + f.first, f.second, same ? OLD_TIME : NEW_TIME);
    }
    Tree old, neu;
    std::string error;
    ASSERT_TRUE(ScanFolder(d / "old", &old, &error)) << error;
    ASSERT_TRUE(ScanFolder(d / "new", &neu, &error)) << error;
    Bytes container;
    for (const Record& r : c.records) {
      Bytes encoded = writer::EncodeRecord(r);
      container.insert(container.end(), encoded.begin(), encoded.end());
    }
    size_t start = 0;
    Bytes exe = testing_plans::BehindPlainStub(container, &start);
    CheckOutcome outcome;
    bool passed = CheckOnTree(exe, start, old, neu, &outcome);
    if (c.refusal.empty()) {
      EXPECT_TRUE(passed) << c.what << ": " << outcome.error;
      EXPECT_GT(outcome.compared, 0u) << c.what;
    } else {
      EXPECT_FALSE(passed) << c.what;
      EXPECT_NE(outcome.error.find(c.refusal), std::string::npos) << c.what << ": " << outcome.error;
    }
  }
}

}  // namespace
}  // namespace mkupdate
