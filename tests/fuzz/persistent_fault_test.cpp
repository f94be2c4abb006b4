// The multi-record scenario with a persistent fault: from the Nth call of an
// operation (or of any) on, every call of it fails, for N = 1, 2, ... until
// no fault fires. Every run keeps the run invariants and loses no file: each
// content target's old or new bytes stand at the target, its backup or
// UPDATE.TMP.
#include <gtest/gtest.h>

#include <string>

#include "fuzz_support.h"
#include "platform/posix/host_control.h"

namespace {

using namespace fuzzsupport;

const uint32_t ACCESS_DENIED = 5;
const uint32_t MAX_CALL = 100000;  // far beyond any run of the scenario

bool HasContent(const Snapshot& snapshot, const std::string& name, const Bytes& bytes) {
  auto it = snapshot.find(ProductFolder() + "/" + name);
  return it != snapshot.end() && it->second == bytes;
}

// LostFile(s, after): the first content target whose old and new bytes both
// vanished; "" when none did.
std::string LostFile(const Scenario& s, const Snapshot& after) {
  const char* const targets[][2] = {{"ALPHA.DAT", "ALPHA.OLD"}, {"BRAVO.DAT", "BRAVO.OLD"}};
  for (const auto& t : targets) {
    const Bytes& oldBytes = s.files.at(t[0]);
    const Bytes& newBytes = s.expected.at(t[0]);
    bool kept = false;
    for (const char* name : {t[0], t[1], "UPDATE.TMP"}) {
      kept = kept || HasContent(after, name, oldBytes) || HasContent(after, name, newBytes);
    }
    if (!kept) return t[0];
  }
  return std::string();
}

// RunWithFault(op, nth, outcome): one run with the fault armed; "" when it
// kept every invariant.
std::string RunWithFault(const Scenario& s, int op, uint32_t nth, RunOutcome* outcome) {
  PlaceScenarioFiles(s);
  Bytes file = writer::Pack(StubBytes(), s.container);
  PrepareRun(file, outcome);
  host::FailCall(op, nth, true, ACCESS_DENIED);
  FinishRun(outcome);
  std::string broken = CheckRun(file, *outcome);
  if (broken.empty()) {
    std::string lost = LostFile(s, outcome->after);
    if (!lost.empty()) broken = lost + " lost";
  }
  return broken;
}

// SweepOperation(op): N = 1 .. until no fault fires; the number of runs.
uint32_t SweepOperation(int op) {
  Scenario s = MultiRecordScenario();
  uint32_t nth = 1;
  for (; nth < MAX_CALL; nth++) {
    RunOutcome outcome;
    std::string broken = RunWithFault(s, op, nth, &outcome);
    EXPECT_EQ("", broken) << host::OpName(op) << " failing from call " << nth << " "
                          << DescribeBoxes();
    if (outcome.faults == 0) break;
  }
  EXPECT_LT(nth, MAX_CALL);
  return nth;
}

TEST(PersistentFault, AnyOperationFromEveryCall) {
  // A run of the scenario makes dozens of calls; each must have been a
  // failure point once.
  EXPECT_GT(SweepOperation(host::OP_ANY), 20u);
}

TEST(PersistentFault, EachOperationFromEveryCall) {
  for (int op = 0; op < host::OP_COUNT; op++) SweepOperation(op);
}

TEST(PersistentFault, NoDialogMeansOwnerlessBoxesAndTheRunGoesOn) {
  Scenario s = MultiRecordScenario();
  RunOutcome outcome;
  EXPECT_EQ("", RunWithFault(s, host::OP_CREATE_DIALOG, 1, &outcome));
  EXPECT_EQ(0, host::Dialog().created);
  EXPECT_TRUE(EndedNormally()) << DescribeBoxes();
  for (const host::BoxRecord& box : host::Boxes()) EXPECT_EQ(nullptr, box.owner);
  Bytes bytes;
  ASSERT_TRUE(host_only::ReadWholeFile(ProductFolder() + "/BRAVO.DAT", &bytes));
  EXPECT_EQ(s.expected.at("BRAVO.DAT"), bytes);
}

TEST(PersistentFault, PeekFailingLeavesTheRunUnchanged) {
  Scenario s = MultiRecordScenario();
  RunOutcome outcome;
  EXPECT_EQ("", RunWithFault(s, host::OP_PEEK_MESSAGE, 1, &outcome));
  EXPECT_GT(outcome.faults, 0u);
  EXPECT_TRUE(EndedNormally()) << DescribeBoxes();
  for (const auto& file : s.expected) {
    Bytes bytes;
    EXPECT_TRUE(host_only::ReadWholeFile(ProductFolder() + "/" + file.first, &bytes));
    EXPECT_EQ(file.second, bytes) << file.first;
  }
}

}  // namespace
