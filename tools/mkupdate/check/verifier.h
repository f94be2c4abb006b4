// The one-engine check: the update executable's own engine (container
// reader, record application, record loop, over the POSIX body of the
// platform boundary with Windows' file semantics) runs the built file on a
// scratch copy of each old version, and the folder it leaves is compared
// with the new version.
//
// For each run the scratch folder holds the packed file (the container
// exactly as it will be written) and copies, never links, of only the old
// files the records can touch: each record's target, the backup beside it
// and "UPDATE.TMP" beside it, with their folders. The run must end with
// exactly the success box (or the document box when the last record opens a
// document); afterwards every record's target holds the new version's bytes
// and the time the record gives it, no "UPDATE.TMP" is left, each backup the
// records make holds the old file it keeps, and every other file copied in
// is as it was. Files that no record names must be the same in the old and
// the new version.
//
// The engine keeps its state in globals, so every run happens in a child
// process of its own; runs on several old versions go in parallel.
#ifndef MKUPDATE_VERIFIER_H
#define MKUPDATE_VERIFIER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "check/outcome.h"
#include "host_only/writer.h"
#include "plan/planner.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// CheckRuns(exe, containerStart, runs, jobs, outcomes): each run checked in
// a child process of its own, at most jobs at a time (0: one per core).
// containerStart is where the first record must be found. True when every
// run passed; outcomes has one entry per run, in order.
bool CheckRuns(const writer::Bytes& exe, size_t containerStart,
               const std::vector<CheckRun>& runs, unsigned jobs,
               std::vector<CheckOutcome>* outcomes);

// CheckOnTree(exe, containerStart, start, target, outcome): one run; true
// when it passed (outcome->error says why not).
bool CheckOnTree(const writer::Bytes& exe, size_t containerStart, const Tree& start,
                 const Tree& target, CheckOutcome* outcome);

// CheckContainerMatchesPlan(exe, plan, error): the records of the
// container, read by the shared walk (which finds the first record as the
// engine does), are those of the plan in order (kind, flags, folder and
// name); false with the first difference.
bool CheckContainerMatchesPlan(const writer::Bytes& exe, const Plan& plan, std::string* error);

// VerifyUpdate(exe, containerStart, plan, olds, neu, resumable, jobs,
// report, error): the plan check, then a run on every old version and, for
// the resumable form, one on the new version (a second run changes
// nothing). report gets one line per run. False with the first failure;
// makersOwn (when given) then says whether the check could not run (the
// maker's scratch folder, memory or open files) rather than failed.
bool VerifyUpdate(const writer::Bytes& exe, size_t containerStart, const Plan& plan,
                  const std::vector<Tree>& olds, const Tree& neu, bool resumable,
                  unsigned jobs, std::vector<std::string>* report, std::string* error,
                  bool* makersOwn = nullptr);

}  // namespace mkupdate

#endif
