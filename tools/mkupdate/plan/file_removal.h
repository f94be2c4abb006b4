// The records that remove a file only the old versions have: the checked
// delete of one-shot updates, or the guarded delete of resumable ones.
#ifndef MKUPDATE_PLAN_FILE_REMOVAL_H
#define MKUPDATE_PLAN_FILE_REMOVAL_H

#include <string>
#include <vector>

#include "plan/files_across.h"
#include "plan/plan.h"

namespace mkupdate {

// PlanGuardedDelete(f, oldTrees, folderGoes, options, plan, error): the
// records that remove a file of the old versions, resumable: the closed
// chain that turns each old content into an empty file (a create record
// where nothing stands, one lenient content record per old content,
// without backup, and a strict time-only record expecting the empty file),
// then the delete. A file that is neither an old version nor the empty file
// stops the run at that time-only record, untouched. Where the chain cannot
// be written, the plain delete, with a warning. When its folder goes
// (folderGoes: the new version lacks it), the delete removes the folders
// it leaves empty, and the create record makes them again for a run after
// they went, as it does on an old version that never had them.
bool PlanGuardedDelete(const FileAcross& f, const std::vector<Tree>& oldTrees, bool folderGoes,
                       const PlanOptions& options, Plan* plan, std::string* error);

// PlanCheckedDelete(f, folderGoes, options, plan, error): the records that
// remove the file of the one old version: a strict time-only record
// expecting the old content, then the delete (which removes the folders it
// leaves empty when folderGoes); an edited or foreign file stops the run
// there, untouched.
bool PlanCheckedDelete(const FileAcross& f, bool folderGoes, const PlanOptions& options,
                       Plan* plan, std::string* error);

}  // namespace mkupdate

#endif
