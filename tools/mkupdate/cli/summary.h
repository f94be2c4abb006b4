// What mkupdate prints on stdout when it is done: the closing summary of a
// build, or the records of a dry run.
#ifndef MKUPDATE_CLI_SUMMARY_H
#define MKUPDATE_CLI_SUMMARY_H

#include <stddef.h>

#include <vector>

#include "pack/builder.h"
#include "plan/planner.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// PrintSummary(stats, exeSize, containerSize, olds, neu): the closing
// lines: records per kind, the bytes of the trees and of what was built.
void PrintSummary(const BuildStats& stats, size_t exeSize, size_t containerSize,
                  const std::vector<Tree>& olds, const Tree& neu);

// PrintPlan(plan): one line per planned record: kind, old and new size
// ("-" where the record has none), whether the old file is kept, and the
// path, with what the record does to folders; then the count.
void PrintPlan(const Plan& plan);

}  // namespace mkupdate

#endif
