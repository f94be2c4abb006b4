// Folder spellings compared between the old versions and the new one.
#include "plan/folder_case.h"

#include <map>
#include <set>
#include <string>

#include "winnames/fold.h"

namespace mkupdate {

void WarnAboutFolderCase(const std::vector<Tree>& olds, const Tree& neu, Plan* plan) {
  std::map<std::string, const TreeFile*> spelled;  // folded path -> the new file
  for (const auto& now : neu.files) spelled[host::FoldCase(now.first)] = &now.second;
  std::set<std::string> warned;
  for (const Tree& old : olds) {
    for (const auto& entry : old.files) {
      auto now = spelled.find(host::FoldCase(entry.first));
      if (now == spelled.end() || now->second->dir == entry.second.dir) continue;
      if (!warned.insert(now->second->dir).second) continue;
      std::string shown = now->second->shownPath.substr(0, now->second->shownPath.rfind('/'));
      std::string was = entry.second.shownPath.substr(0, entry.second.shownPath.rfind('/'));
      plan->warnings.push_back(shown + ": only the case of the folder's name changed (was " + was +
                               " in " + old.root +
                               "); the update renames no folder, so it keeps the old spelling");
    }
  }
}

}  // namespace mkupdate
