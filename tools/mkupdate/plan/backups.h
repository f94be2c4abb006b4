// The backup rule: a content record makes no backup where its backup name
// would remove a file or folder of the product, or another record's backup.
#ifndef MKUPDATE_PLAN_BACKUPS_H
#define MKUPDATE_PLAN_BACKUPS_H

#include <vector>

#include "plan/plan.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// KeepBackupsHarmless(plan, olds, neu): a content record whose backup name
// is a file or folder of the product, or the backup of an earlier record of
// another file, makes no backup: the update executable would otherwise
// delete that file or the earlier backup. Each such record is listed in
// plan->noBackups with the reason.
void KeepBackupsHarmless(Plan* plan, const std::vector<Tree>& olds, const Tree& neu);

}  // namespace mkupdate

#endif
