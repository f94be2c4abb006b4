// The one-engine check: each run in a scratch folder of its own, in a child
// process of the pool, and the plan against the container.
#include "check/verifier.h"

#include <stdint.h>

#include <map>
#include <thread>

#include "check/boxes.h"
#include "check/child_pool.h"
#include "check/compare.h"
#include "check/container_records.h"
#include "check/engine_run.h"
#include "check/expect.h"
#include "check/folders.h"
#include "check/scratch.h"
#include "container/data_end.h"
#include "container/walk.h"
#include "plan/record_kind.h"

namespace mkupdate {
namespace {

// Parallel runs each hold the packed file, an old and a new file in memory.
const uint64_t PARALLEL_MEMORY_BUDGET = 8ull << 30;

// CheckInScratch(exe, packed, containerStart, run, base, index, threads,
// outcome): one whole check in folders of base named by index, in this
// process, its copies and comparisons on threads threads.
bool CheckInScratch(const writer::Bytes& exe, const std::string& packed,
                    size_t containerStart, const CheckRun& run, const std::string& base,
                    size_t index, unsigned threads, CheckOutcome* outcome) {
  uint32_t first = 0;
  uint32_t end = DataEnd(exe.data(), (uint32_t)exe.size());
  if (!FindFirstRecord(exe.data(), end, &first)) return Fail(outcome, "no record found");
  if (first != containerStart) return Fail(outcome, "the stub holds a record magic");
  WalkedContainer container = ReadContainer(exe);
  outcome->records = (uint32_t)container.records.size();
  if (!container.records.empty() && container.records[0].kind == BODY_DOCUMENT)
    return Fail(outcome, "the first record is a document record: the update does nothing");

  Scratch s;
  s.outcome = outcome;
  s.threads = threads;
  if (run.elsewhere) {
    if (!MakeScratch(exe, packed, container, run, base, index, &s) || !RunEngine(s, base) ||
        !CheckStoppedAtLoader(s) || !CheckNothingMade(&s))
      return false;
    outcome->passed = true;
    return true;
  }
  if (!MakeScratch(exe, packed, container, run, base, index, &s) || !NotePreparedFolders(&s))
    return false;
  std::map<std::string, Expectation> expected;
  if (!Expect(&s, container, &expected)) return false;
  if (!RunEngine(s, base)) return false;
  if (!CheckBoxes(s, container)) return false;
  if (!CompareScratch(&s, expected)) return false;
  if (!CompareFolders(&s)) return false;
  if (!CheckUnnamed(&s, container)) return false;
  outcome->passed = true;
  return true;
}

// Jobs(jobs, runs, exeSize): how many children at once.
size_t Jobs(unsigned jobs, size_t runs, size_t exeSize) {
  size_t n = jobs ? jobs : std::thread::hardware_concurrency();
  uint64_t byMemory = PARALLEL_MEMORY_BUDGET / (3 * (uint64_t)exeSize + 1);
  if (byMemory < n) n = (size_t)byMemory;
  if (n > runs) n = runs;
  return n < 1 ? 1 : n;
}

}  // namespace

bool CheckRuns(const writer::Bytes& exe, size_t containerStart,
               const std::vector<CheckRun>& runs, unsigned jobs,
               std::vector<CheckOutcome>* outcomes) {
  outcomes->assign(runs.size(), CheckOutcome());
  // An interruption waits until the children have ended and the scratch
  // folder is gone; then it takes its course.
  sigset_t unblocked;
  HoldInterruptions(&unblocked);
  std::string base, packed, error;
  if (!MakeScratchBase(exe, &base, &packed, &error)) {
    for (CheckOutcome& o : *outcomes) {
      o.error = error;
      o.makersOwn = true;
    }
    ReleaseInterruptions(&unblocked);
    return false;
  }
  RunInChildren(runs.size(), Jobs(jobs, runs.size(), exe.size()), &unblocked,
                [&](size_t index, CheckOutcome* outcome) {
                  CheckInScratch(exe, packed, containerStart, runs[index], base, index, jobs, outcome);
                },
                outcomes);
  RemoveScratchBase(base);
  ReleaseInterruptions(&unblocked);
  for (const CheckOutcome& o : *outcomes) {
    if (!o.passed) return false;
  }
  return true;
}

bool CheckOnTree(const writer::Bytes& exe, size_t containerStart, const Tree& start,
                 const Tree& target, CheckOutcome* outcome) {
  std::vector<CheckOutcome> outcomes;
  std::vector<CheckRun> runs = {CheckRun{&start, &target, start.root}};
  bool ok = CheckRuns(exe, containerStart, runs, 1, &outcomes);
  *outcome = outcomes[0];
  if (!ok && outcome->error.empty()) outcome->error = "the check failed";
  return ok;
}

bool CheckContainerMatchesPlan(const writer::Bytes& exe, const Plan& plan, std::string* error) {
  WalkedContainer container = ReadContainer(exe);
  if (container.records.size() != plan.records.size()) {
    *error = "the container holds " + std::to_string(container.records.size()) +
             " readable records, the plan " + std::to_string(plan.records.size());
    return false;
  }
  for (size_t i = 0; i < plan.records.size(); i++) {
    const PlannedRecord& p = plan.records[i];
    const WalkedRecord& w = container.records[i];
    if (w.kind != BodyKindOf(p.kind) || w.flags != p.flags || w.dir != p.dir || w.name != p.name) {
      *error = "record " + std::to_string(i + 1) + " of the container is not the planned " +
               KindName(p.kind) + " record for " + p.shownPath;
      return false;
    }
  }
  return true;
}

bool VerifyUpdate(const writer::Bytes& exe, size_t containerStart, const Plan& plan,
                  const std::vector<Tree>& olds, const Tree& neu, bool resumable,
                  unsigned jobs, std::vector<std::string>* report, std::string* error,
                  bool* makersOwn) {
  if (!CheckContainerMatchesPlan(exe, plan, error)) return false;
  std::vector<CheckRun> runs;
  for (const Tree& old : olds) runs.push_back(CheckRun{&old, &neu, old.root});
  if (resumable) runs.push_back(CheckRun{&neu, &neu, neu.root + " (already new)"});
  // A first record that loads its file stops a run from a folder without
  // the product before anything is made there (a create record first, of
  // which the planner warns, would not).
  Tree nowhere;
  nowhere.root = "an empty folder";
  nowhere.folders.insert("");
  RecordKind firstKind = plan.records.empty() ? KIND_CREATE : plan.records[0].kind;
  if (firstKind == KIND_CONTENT || firstKind == KIND_TOUCH)
    runs.push_back(CheckRun{&nowhere, &nowhere, nowhere.root, true});
  std::vector<CheckOutcome> outcomes;
  bool ok = CheckRuns(exe, containerStart, runs, jobs, &outcomes);
  for (size_t i = 0; i < runs.size(); i++) {
    const CheckOutcome& o = outcomes[i];
    if (!o.passed) {
      std::string why = o.error.empty() ? "the check failed" : o.error;
      *error = o.makersOwn ? why : runs[i].label + ": " + why;
      if (makersOwn) *makersOwn = o.makersOwn;
      return false;
    }
    if (runs[i].elsewhere) {
      report->push_back("verified in " + runs[i].label +
                        ": the update executable's engine stopped at its first record with the "
                        "box of a file it cannot open, and made nothing there");
      continue;
    }
    report->push_back("verified on " + runs[i].label + ": the update executable's engine ran " +
                      std::to_string(o.records) + " records on " + std::to_string(o.copied) +
                      " copied files and left the new version (" + std::to_string(o.compared) +
                      " files compared)");
  }
  return ok;
}

}  // namespace mkupdate

