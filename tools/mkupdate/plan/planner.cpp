// Planning records from scanned trees: each file's records in container
// order, the first check moved before them, then the backup rule, the
// folder warnings and the document.
#include "plan/planner.h"

#include <map>

#include "diff/diff_engine.h"
#include "plan/backups.h"
#include "plan/document.h"
#include "plan/file_removal.h"
#include "plan/file_update.h"
#include "plan/files_across.h"
#include "plan/first_check.h"
#include "plan/folder_case.h"
#include "plan/folders.h"
#include "winnames/fold.h"

namespace mkupdate {
namespace {

// The trees a plan is made from, with the old files by folded path.
struct Trees {
  const std::vector<Tree>& olds;
  const Tree& neu;
  std::vector<std::map<std::string, std::string>> oldFiles;
};

// PlanFile(f, trees, options, plan, error): the records of one file. A
// removed file whose folder the new version lacks takes the folders it
// empties with it.
bool PlanFile(const FileAcross& f, const Trees& trees, const PlanOptions& options, Plan* plan,
              std::string* error) {
  if (!f.neu) {
    bool folderGoes = !trees.neu.folders.count(host::FoldCase(AnyOld(f).dir));
    if (options.oneShot) return PlanCheckedDelete(f, folderGoes, options, plan, error);
    return PlanGuardedDelete(f, trees.olds, folderGoes, options, plan, error);
  }
  if (!CheckNewFile(*f.neu, trees.olds, trees.oldFiles, error)) return false;
  if (f.neu->size > DIFF_MAX_FILE_SIZE) return CheckLargeFile(f, error);
  if (options.oneShot) return PlanSingle(f, trees.olds, options, plan, error);
  return PlanChain(f, trees.olds, options, plan, error);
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
  Trees trees = {olds, neu, {}};
  for (const Tree& old : olds) trees.oldFiles.push_back(FileKeys(old));
  FirstCheck first;
  for (const FileAcross* f : InContainerOrder(all)) {
    size_t before = plan->records.size();
    if (!PlanFile(*f, trees, options, plan, error)) return false;
    const TreeFile& any = f->neu ? *f->neu : AnyOld(*f);
    if (plan->records.size() > before && !CheckRecordedFile(any, options, error)) return false;
    if (f->neu) NoteFirstCheck(*f, *plan, before, &first);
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
  if (!PutCheckFirst(first, options, plan, error)) return false;
  KeepBackupsHarmless(plan, olds, neu);
  WarnAboutFolderCase(olds, neu, plan);
  for (const std::string& w : EmptyFolderWarnings(olds, neu)) plan->warnings.push_back(w);
  if (!options.openDocument.empty() && !AddDocument(options, plan, error)) return false;
  return true;
}

}  // namespace mkupdate
