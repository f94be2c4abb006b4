// Every way the one-engine check refuses, each reached: by a container where
// one can make the run go wrong, and by a run of the engine with a fault put
// into it (SetEngineRunner) where no container can: no box, two boxes, a
// handle or a block left, the document not opened, a run that dies.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "check/engine_run.h"
#include "check/verifier.h"
#include "container/format.h"
#include "host_only/writer.h"
#include "pack/builder.h"
#include "platform/posix/host_control.h"
#include "scan/tree_scan.h"
#include "support/records.h"
#include "check_fixtures.h"
#include "test_files.h"
#include "test_plans.h"
#include "ui/messages.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using namespace testing_check;
using writer::Bytes;
using writer::Record;


// A file of a version: name, content, time.
struct File {
  std::string name, content;
  time_t mtime;
};

// Check(old, neu, records, outcome): the check of the records behind the
// plain stub, run on the old version against the new one.
bool Check(const std::vector<File>& old, const std::vector<File>& neu,
           const std::vector<Record>& records, CheckOutcome* outcome,
           bool magicInStub = false) {
  ScratchDir d;
  MakeFolder(d / "old");
  MakeFolder(d / "new");
  for (const File& f : old) Put(d / "old/" + f.name, f.content, f.mtime);
  for (const File& f : neu) Put(d / "new/" + f.name, f.content, f.mtime);
  Tree oldTree, newTree;
  std::string error;
  EXPECT_TRUE(ScanFolder(d / "old", &oldTree, &error)) << error;
  EXPECT_TRUE(ScanFolder(d / "new", &newTree, &error)) << error;
  Bytes container;
  for (const Record& r : records) {
    Bytes encoded = writer::EncodeRecord(r);
    container.insert(container.end(), encoded.begin(), encoded.end());
  }
  size_t start = 0;
  Bytes exe = testing_plans::BehindPlainStub(container, &start);
  if (magicInStub) {
    // A stub of 30000 bytes whose own bytes hold a magic at 20004.
    const uint8_t magic[] = {RECORD_MAGIC_0, RECORD_MAGIC_1, RECORD_MAGIC_2, RECORD_MAGIC_3};
    exe.assign(30000, 0);
    std::copy(magic, magic + 4, exe.begin() + RECORD_SCAN_START + 4);
    start = exe.size();
    exe.insert(exe.end(), container.begin(), container.end());
  }
  return CheckOnTree(exe, start, oldTree, newTree, outcome);
}

struct ContainerCase {
  const char* what;
  std::vector<File> old, neu;
  std::vector<Record> records;
  bool magicInStub;
  std::string refusal;  // empty: passes
};

TEST(CheckRefusals, ContainersThatLeaveAnythingElseThanTheNewVersion) {
  Record content = Timed(fixture::ContentRecord("a.txt", B("one"), B("two"), RF_NO_BACKUP), NEW_TIME);
  Record document = fixture::DocumentRecord("r.txt");
  const ContainerCase cases[] = {
      {"the update", {{"a.txt", "one", OLD_TIME}}, {{"a.txt", "two", NEW_TIME}}, {content}, false,
       ""},
      {"a file whose only change is its time, no record",
       {{"a.txt", "one", OLD_TIME}, {"t.txt", "t", OLD_TIME}},
       {{"a.txt", "two", NEW_TIME}, {"t.txt", "t", NEW_TIME}}, {content}, false,
       "t.txt has another time but no record sets it"},
      // A document record opens its file; it does not stand for a record of it.
      {"a document whose only change is its time",
       {{"a.txt", "one", OLD_TIME}, {"r.txt", "r", OLD_TIME}},
       {{"a.txt", "two", NEW_TIME}, {"r.txt", "r", NEW_TIME}}, {content, document}, false,
       "r.txt has another time but no record sets it"},
      {"a document changed without a content record",
       {{"a.txt", "one", OLD_TIME}, {"r.txt", "r", OLD_TIME}},
       {{"a.txt", "two", NEW_TIME}, {"r.txt", "R", OLD_TIME}}, {content, document}, false,
       "r.txt differs but no record updates it"},
      {"the document unchanged", {{"a.txt", "one", OLD_TIME}, {"r.txt", "r", OLD_TIME}},
       {{"a.txt", "two", NEW_TIME}, {"r.txt", "r", OLD_TIME}}, {content, document}, false, ""},
      {"a new file without a record", {{"a.txt", "one", OLD_TIME}},
       {{"a.txt", "two", NEW_TIME}, {"n.txt", "n", NEW_TIME}}, {content}, false,
       "n.txt is not created"},
      {"a removed file without a record", {{"a.txt", "one", OLD_TIME}, {"g.txt", "g", OLD_TIME}},
       {{"a.txt", "two", NEW_TIME}}, {content}, false, "g.txt is not deleted"},
      {"the first record opens a document", {{"r.txt", "r", OLD_TIME}},
       {{"r.txt", "r", OLD_TIME}}, {document}, false, "the first record is a document record"},
      {"no record", {{"a.txt", "one", OLD_TIME}}, {{"a.txt", "one", OLD_TIME}}, {}, false,
       "no record found"},
      {"a magic in the stub", {{"a.txt", "one", OLD_TIME}}, {{"a.txt", "two", NEW_TIME}},
       {content}, true, "the stub holds a record magic"},
  };
  for (const ContainerCase& c : cases) {
    CheckOutcome outcome;
    bool passed = Check(c.old, c.neu, c.records, &outcome, c.magicInStub);
    if (c.refusal.empty()) {
      EXPECT_TRUE(passed) << c.what << ": " << outcome.error;
    } else {
      EXPECT_FALSE(passed) << c.what;
      EXPECT_NE(outcome.error.find(c.refusal), std::string::npos) << c.what << ": " << outcome.error;
    }
  }
}

// Runs of the engine with a fault no container makes. Each runs the real
// engine (RunEntry) and adds its fault before or after it.

int RunLeavingAFileOpen(platform::Instance instance) {
  int code = RunEntry(instance);
  platform::OpenFileFor(g_run.modulePath, platform::ACCESS_READ, platform::SHARE_READ,
                        platform::DISPOSITION_OPEN_EXISTING, 0);
  return code;
}

int RunLeavingABlockHeld(platform::Instance instance) {
  int code = RunEntry(instance);
  platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, 16);
  return code;
}

int RunWithoutTheEngine(platform::Instance) { return 0; }

// The whole run twice over: a lenient record passes over the file the first
// run made, and the second run ends with the success box too.
int RunShowingTheEndTwice(platform::Instance instance) {
  RunEntry(instance);
  memset(&g_run, 0, sizeof g_run);
  return RunEntry(instance);
}

int RunWhoseShellFails(platform::Instance instance) {
  host::FailCall(host::OP_OPEN_WITH_SHELL, 1, true, 5);
  return RunEntry(instance);
}

int RunThatDies(platform::Instance instance) {
  host::CrashAtCall(3);
  return RunEntry(instance);
}

int RunThatStampsNothing(platform::Instance instance) {
  host::FailCall(host::OP_SET_LAST_WRITE_TIME, 1, true, 5);
  return RunEntry(instance);
}

struct RunnerCase {
  const char* what;
  EngineRunner runner;
  bool document;  // the container ends with a document record
  uint8_t flags;  // of the content record, besides RF_NO_BACKUP
  std::string refusal;
};

TEST(CheckRefusals, EngineRunsWithAFaultNoContainerMakes) {
  Record document = fixture::DocumentRecord("a.txt");
  const RunnerCase cases[] = {
      {"the engine itself", nullptr, false, 0, ""},
      {"the engine itself, with a document", nullptr, true, 0, ""},
      {"the engine itself, lenient", nullptr, false, RF_LENIENT, ""},
      {"a handle left open", RunLeavingAFileOpen, false, 0,
       "the run leaves a file open or memory held"},
      {"a block left held", RunLeavingABlockHeld, false, 0,
       "the run leaves a file open or memory held"},
      {"no box at all", RunWithoutTheEngine, false, 0, "the run ends without a box"},
      {"the end shown twice", RunShowingTheEndTwice, false, RF_LENIENT,
       "the run shows 2 boxes of its end"},
      {"the shell does not open the document", RunWhoseShellFails, true, 0,
       "a.txt: the document is not opened"},
      {"the engine's process dies", RunThatDies, false, 0, "the check ended without a report"},
      {"the time cannot be set", RunThatStampsNothing, false, 0, "the time cannot be set"},
  };
  for (const RunnerCase& c : cases) {
    SetEngineRunner(c.runner);
    std::vector<Record> records = {Timed(
        fixture::ContentRecord("a.txt", B("one"), B("two"), RF_NO_BACKUP | c.flags), NEW_TIME)};
    if (c.document) records.push_back(document);
    CheckOutcome outcome;
    bool passed = Check({{"a.txt", "one", OLD_TIME}}, {{"a.txt", "two", NEW_TIME}}, records,
                        &outcome);
    SetEngineRunner(nullptr);
    if (c.refusal.empty()) {
      EXPECT_TRUE(passed) << c.what << ": " << outcome.error;
    } else {
      EXPECT_FALSE(passed) << c.what;
      EXPECT_NE(outcome.error.find(c.refusal), std::string::npos) << c.what << ": " << outcome.error;
    }
  }
}

}  // namespace
}  // namespace mkupdate
