// Putting the record that shows the folder holds the product first.
#include "plan/first_check.h"

#include <algorithm>

#include "diff/diff_engine.h"
#include "plan/file_compare.h"
#include "plan/record_builders.h"

namespace mkupdate {
namespace {

// InEveryOld(f): whether every old version holds the file.
bool InEveryOld(const FileAcross& f) {
  return std::find(f.olds.begin(), f.olds.end(), nullptr) == f.olds.end();
}

}  // namespace

void NoteFirstCheck(const FileAcross& f, const Plan& plan, size_t before, FirstCheck* first) {
  if (first->begin < first->end || !InEveryOld(f)) return;
  size_t after = plan.records.size();
  if (after > before) {
    if (plan.records[before].kind == KIND_CREATE) return;
    first->begin = before;
    first->end = after;
  } else if (f.neu->size <= DIFF_MAX_FILE_SIZE &&
             (!first->unchanged || f.neu->size < first->unchanged->size)) {
    first->unchanged = f.neu;
  }
}

bool PutCheckFirst(const FirstCheck& first, const PlanOptions& options, Plan* plan,
                   std::string* error) {
  std::vector<PlannedRecord>& records = plan->records;
  auto created = std::find_if(records.begin(), records.end(),
                              [](const PlannedRecord& r) { return r.kind == KIND_CREATE; });
  // Without a create record the first record to run loads a file already.
  if (created == records.end()) return true;
  if (first.begin < first.end) {
    std::rotate(records.begin(), records.begin() + first.begin, records.begin() + first.end);
    return true;
  }
  if (first.unchanged) {
    const TreeFile& file = *first.unchanged;
    uint32_t crc = 0;
    if (!FileCrc(file.hostPath, &crc, error)) return false;
    RecordSite site = {&file, false};
    records.insert(records.begin(), TouchRecord(site, 0, crc, file.size, file.mtime, options));
    return true;
  }
  plan->warnings.push_back(
      created->shownPath + ": no file stands in every old version, so no record finds out "
      "whether the folder holds the product before this one is created; an update started "
      "elsewhere (from a downloads folder) creates the new files and their folders there");
  return true;
}

}  // namespace mkupdate
