// Matching and ordering the files of the trees.
#include "plan/files_across.h"

#include <algorithm>

#include "winnames/fold.h"

namespace mkupdate {

std::map<std::string, FileAcross> CollectFiles(const std::vector<Tree>& olds, const Tree& neu) {
  std::map<std::string, FileAcross> all;
  for (size_t k = 0; k < olds.size(); k++) {
    for (const auto& entry : olds[k].files) {
      FileAcross& f = all[host::FoldCase(entry.first)];
      f.olds.resize(olds.size(), nullptr);
      f.olds[k] = &entry.second;
      if (f.rel.empty()) f.rel = entry.first;
    }
  }
  for (const auto& entry : neu.files) {
    FileAcross& f = all[host::FoldCase(entry.first)];
    f.olds.resize(olds.size(), nullptr);
    f.neu = &entry.second;
    f.rel = entry.first;  // the new spelling wins
  }
  return all;
}

std::vector<const FileAcross*> InContainerOrder(const std::map<std::string, FileAcross>& all) {
  std::vector<const FileAcross*> order;
  for (const auto& entry : all) order.push_back(&entry.second);
  std::sort(order.begin(), order.end(),
            [](const FileAcross* a, const FileAcross* b) { return a->rel < b->rel; });
  std::stable_partition(order.begin(), order.end(), [](const FileAcross* f) { return f->neu; });
  return order;
}

const TreeFile& AnyOld(const FileAcross& f) {
  return **std::find_if(f.olds.begin(), f.olds.end(), [](const TreeFile* t) { return t; });
}

}  // namespace mkupdate
