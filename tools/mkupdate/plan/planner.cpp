// Planning records from scanned trees: each file's records in container
// order, then the backup rule, the folder-case warning and the document.
#include "plan/planner.h"

#include <map>

#include "diff/diff_engine.h"
#include "plan/backups.h"
#include "plan/document.h"
#include "plan/file_removal.h"
#include "plan/file_update.h"
#include "plan/files_across.h"
#include "plan/folder_case.h"

namespace mkupdate {
namespace {

// PlanFile(f, olds, options, plan, error): the records of one file.
bool PlanFile(const FileAcross& f, const std::vector<Tree>& olds, const PlanOptions& options,
              Plan* plan, std::string* error) {
  if (!f.neu) {
    if (options.oneShot) return PlanCheckedDelete(f, options, plan, error);
    return PlanGuardedDelete(f, olds, options, plan, error);
  }
  if (!CheckNewFile(*f.neu, olds, error)) return false;
  if (f.neu->size > DIFF_MAX_FILE_SIZE) return CheckLargeFile(f, error);
  if (options.oneShot) return PlanSingle(f, options, plan, error);
  return PlanChain(f, olds, options, plan, error);
}

// CheckRecordedFile(file, options, error): a file that gets a record needs
// its name in code page 932, and a folder only where the format has them.
bool CheckRecordedFile(const TreeFile& file, const PlanOptions& options, std::string* error) {
  if (!file.nameError.empty()) {
    *error = file.nameError;
    return false;
  }
  if (options.formatVersion <= DIRECTORY_MIN_VERSION_EXCLUSIVE && !file.dir.empty()) {
    *error = file.shownPath + ": format version " +
             std::to_string(DIRECTORY_MIN_VERSION_EXCLUSIVE) +
             " has no folders; only top-level files can be updated";
    return false;
  }
  return true;
}

}  // namespace

bool MakePlan(const std::vector<Tree>& olds, const Tree& neu,
              const PlanOptions& options, Plan* plan, std::string* error) {
  plan->records.clear();
  plan->warnings.clear();
  plan->noBackups.clear();
  if (options.oneShot && olds.size() != 1) {
    *error = "--one-shot serves a single old version; several need the closed form";
    return false;
  }
  std::map<std::string, FileAcross> all = CollectFiles(olds, neu);
  for (const FileAcross* f : InContainerOrder(all)) {
    size_t before = plan->records.size();
    if (!PlanFile(*f, olds, options, plan, error)) return false;
    const TreeFile& any = f->neu ? *f->neu : AnyOld(*f);
    if (plan->records.size() > before && !CheckRecordedFile(any, options, error)) return false;
  }
  if (plan->records.empty()) {
    *error = "nothing to update: the old and new files are the same";
    return false;
  }
  if (neu.files.empty() && !options.allowEmptyNew) {
    *error = neu.root + " holds no file: the update would delete every file of the old version; "
             "give --allow-empty-new if that is meant";
    return false;
  }
  KeepBackupsHarmless(plan, olds, neu);
  WarnAboutFolderCase(olds, neu, plan);
  if (!options.openDocument.empty() && !AddDocument(options, plan, error)) return false;
  return true;
}

}  // namespace mkupdate
