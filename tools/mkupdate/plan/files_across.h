// Files matched across the trees by their folded path, as Windows matches
// them, in the order their records take in the container.
#ifndef MKUPDATE_PLAN_FILES_ACROSS_H
#define MKUPDATE_PLAN_FILES_ACROSS_H

#include <map>
#include <string>
#include <vector>

#include "scan/tree_scan.h"

namespace mkupdate {

// One file across the trees: where it stands in the new tree and in each old.
struct FileAcross {
  std::string rel;  // the spelling used in records
  const TreeFile* neu = nullptr;
  std::vector<const TreeFile*> olds;  // one per old tree, null where it lacks the file
};

// CollectFiles(olds, neu): every file of any tree, by folded path.
std::map<std::string, FileAcross> CollectFiles(const std::vector<Tree>& olds, const Tree& neu);

// InContainerOrder(all): the files by their code page 932 path bytes, the
// removed ones last: every record that proves the folder is the product
// runs before anything is deleted.
std::vector<const FileAcross*> InContainerOrder(const std::map<std::string, FileAcross>& all);

// AnyOld(f): the file in the first old tree that has it.
const TreeFile& AnyOld(const FileAcross& f);

}  // namespace mkupdate

#endif
