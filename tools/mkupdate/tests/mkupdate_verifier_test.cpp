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
#include "check_fixtures.h"
#include "test_files.h"
#include "test_plans.h"
#include "scan/tree_scan.h"
#include "check/verifier.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using namespace testing_check;
using writer::Bytes;
using writer::Record;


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
  Record monthEarlyB = Timed(fixture::ContentRecord("b.txt", B("b1"), B("b2")), NEW_TIME);
  monthEarlyB.month -= 1;
  Record sharedA = Timed(fixture::ContentRecord("d.txt", B("1"), B("2")), NEW_TIME);
  Record sharedB = Timed(fixture::ContentRecord("d.bin", B("1"), B("2")), NEW_TIME);
  Record stray = Timed(fixture::CreateRecord("x.txt", B("x")), NEW_TIME);
  Record remove = fixture::DeleteRecord("c.txt");
  Record foreign = Timed(fixture::ContentRecord("a.txt", B("not one"), B("two")), NEW_TIME);
  Record removeInSub = fixture::DeleteRecord("c.txt");
  removeInSub.directory = "sub";
  Record removeWithSub = removeInSub;
  removeWithSub.flags |= RF_FOLDERS;
  Record createDeep = Timed(fixture::CreateRecord("n.txt", B("n")), NEW_TIME);
  createDeep.directory = "new\\deep";
  Record createDeepWithFolders = createDeep;
  createDeepWithFolders.flags |= RF_FOLDERS;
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
      {"two record times a month early", {{"a.txt", "one"}, {"b.txt", "b1"}},
       {{"a.txt", "two"}, {"b.txt", "b2"}}, {monthEarly, monthEarlyB},
       ": the last-write time after the run"},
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
      {"a removed folder's last file deleted with the bit: the folder goes",
       {{"a.txt", "one"}, {"sub/c.txt", "c"}}, {{"a.txt", "two"}}, {contentNoBackup, removeWithSub},
       ""},
      {"a removed folder's last file deleted without the bit: the folder stays",
       {{"a.txt", "one"}, {"sub/c.txt", "c"}}, {{"a.txt", "two"}}, {contentNoBackup, removeInSub},
       "sub/: the run leaves a folder that the new version does not have"},
      {"a file in two new folders created with the bit",
       {{"a.txt", "one"}}, {{"a.txt", "two"}, {"new/deep/n.txt", "n"}},
       {contentNoBackup, createDeepWithFolders}, ""},
      {"a file in two new folders created without the bit",
       {{"a.txt", "one"}}, {{"a.txt", "two"}, {"new/deep/n.txt", "n"}},
       {contentNoBackup, createDeep}, "the temporary file cannot be created"},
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
    // The copies in and the comparisons after run side by side with more
    // threads, and come to the same verdict, naming the same file.
    std::vector<CheckOutcome> threaded;
    EXPECT_EQ(passed, CheckRuns(exe, start, {CheckRun{&old, &neu, old.root}}, 8, &threaded))
        << c.what;
    EXPECT_EQ(outcome.error, threaded[0].error) << c.what;
    EXPECT_EQ(outcome.copied, threaded[0].copied) << c.what;
    EXPECT_EQ(outcome.compared, threaded[0].compared) << c.what;
  }
}

// The run in an empty folder, which stands for a user's downloads: it
// passes when the first record stops the run at the loader's box, and names
// what a create record before it made there.
TEST(VerifierTest, AnEmptyFolderMustStayEmpty) {
  Record content = Timed(fixture::ContentRecord("a.txt", B("one"), B("two")), NEW_TIME);
  Record create = Timed(fixture::CreateRecord("n.txt", B("n")), NEW_TIME);
  create.directory = "new";
  create.flags |= RF_FOLDERS;
  struct Row {
    const char* what;
    std::vector<Record> records;
    std::string refusal;
  } rows[] = {
      {"a content record first", {content, create}, ""},
      {"a create record first", {create, content},
       "new/: the run makes it in a folder that holds no version of the product"},
  };
  for (const Row& row : rows) {
    Bytes container;
    for (const Record& r : row.records) {
      Bytes encoded = writer::EncodeRecord(r);
      container.insert(container.end(), encoded.begin(), encoded.end());
    }
    size_t start = 0;
    Bytes exe = testing_plans::BehindPlainStub(container, &start);
    Tree nowhere;
    nowhere.root = "an empty folder";
    nowhere.folders.insert("");
    std::vector<CheckOutcome> outcomes;
    bool passed = CheckRuns(exe, start, {CheckRun{&nowhere, &nowhere, "empty", true}}, 1, &outcomes);
    if (row.refusal.empty()) {
      EXPECT_TRUE(passed) << row.what << ": " << outcomes[0].error;
    } else {
      EXPECT_FALSE(passed) << row.what;
      EXPECT_NE(outcomes[0].error.find(row.refusal), std::string::npos)
          << row.what << ": " << outcomes[0].error;
    }
  }
}

}  // namespace
}  // namespace mkupdate
