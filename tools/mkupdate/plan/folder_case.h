// The warning about folders whose name changed only in case: the update
// executable renames no folder, so each keeps its old spelling.
#ifndef MKUPDATE_PLAN_FOLDER_CASE_H
#define MKUPDATE_PLAN_FOLDER_CASE_H

#include <vector>

#include "plan/plan.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// WarnAboutFolderCase(olds, neu, plan): a folder whose name changed only in
// case keeps its old spelling: the update executable renames no folder.
void WarnAboutFolderCase(const std::vector<Tree>& olds, const Tree& neu, Plan* plan);

}  // namespace mkupdate

#endif
