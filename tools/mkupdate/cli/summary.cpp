// The summary and the dry run's listing, on stdout.
#include "cli/summary.h"

#include <stdio.h>

#include <string>

#include "container/format.h"

namespace mkupdate {

void PrintSummary(const BuildStats& stats, size_t exeSize, size_t containerSize,
                  const std::vector<Tree>& olds, const Tree& neu) {
  uint64_t oldTotal = 0, newTotal = 0;
  for (const Tree& t : olds)
    for (const auto& e : t.files) oldTotal += e.second.size;
  for (const auto& e : neu.files) newTotal += e.second.size;
  printf("records:");
  for (int k = 0; k < KIND_COUNT; k++) {
    printf(" %u %s%s", stats.records[k], KindName((RecordKind)k), k + 1 < KIND_COUNT ? "," : "\n");
  }
  printf("old bytes %llu (%zu tree%s), new bytes %llu; %llu bytes rebuilt in %llu chunks\n",
         (unsigned long long)oldTotal, olds.size(), olds.size() == 1 ? "" : "s",
         (unsigned long long)newTotal, (unsigned long long)stats.newBytes,
         (unsigned long long)stats.chunks);
  double percent = newTotal ? 100.0 * (double)containerSize / (double)newTotal : 0.0;
  printf("container %zu bytes (%.2f%% of the new bytes), update executable %zu bytes\n",
         containerSize, percent, exeSize);
}

namespace {

// FolderNote(r): what the record does to folders, for the plan's line.
const char* FolderNote(const PlannedRecord& r) {
  if (!(r.flags & RF_FOLDERS)) return "";
  if (r.kind == KIND_CREATE) return " (makes folders)";
  return r.kind == KIND_DELETE ? " (removes emptied folders)" : "";
}

}  // namespace

void PrintPlan(const Plan& plan) {
  printf("%-9s %10s %10s  %-9s %s\n", "kind", "old-size", "new-size", "backup", "path");
  for (const PlannedRecord& r : plan.records) {
    bool hasOld = r.kind == KIND_CONTENT || r.kind == KIND_TOUCH;
    bool hasNew = r.kind == KIND_CONTENT || r.kind == KIND_TOUCH || r.kind == KIND_CREATE;
    std::string oldSize = hasOld ? std::to_string(r.oldSize) : "-";
    std::string newSize = hasNew ? std::to_string(r.newSize) : "-";
    const char* backup = r.kind != KIND_CONTENT ? "-" : (r.flags & RF_NO_BACKUP) ? "no" : "yes";
    printf("%-9s %10s %10s  %-9s %s%s\n", KindName(r.kind), oldSize.c_str(), newSize.c_str(),
           backup, r.shownPath.c_str(), FolderNote(r));
  }
  printf("%zu record%s; dry run, nothing written\n", plan.records.size(),
         plan.records.size() == 1 ? "" : "s");
}

}  // namespace mkupdate
