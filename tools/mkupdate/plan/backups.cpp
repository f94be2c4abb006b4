// Backup names against the product's names and each other.
#include "plan/backups.h"

#include <map>
#include <string>

#include "container/format.h"
#include "plan/record_paths.h"
#include "winnames/fold.h"

namespace mkupdate {
namespace {

// ProductNames(olds, neu): the folded path of every file and folder of
// every tree, with the file's shown path and where it lies.
std::map<std::string, std::string> ProductNames(const std::vector<Tree>& olds, const Tree& neu) {
  std::map<std::string, std::string> names;
  auto add = [&](const Tree& tree, const char* which) {
    for (const auto& entry : tree.files) {
      names.emplace(host::FoldCase(entry.first), entry.second.shownPath + " (" + which + ")");
    }
    for (const std::string& folder : tree.folders) {
      if (!folder.empty()) names.emplace(folder, "a folder (" + std::string(which) + ")");
    }
    for (const auto& entry : tree.excluded) {
      names.emplace(entry.first, entry.second + " (" + which + ", left out by --exclude)");
    }
  };
  add(neu, "new version");
  for (const Tree& old : olds) add(old, "old version");
  return names;
}

}  // namespace

void KeepBackupsHarmless(Plan* plan, const std::vector<Tree>& olds, const Tree& neu) {
  std::map<std::string, std::string> product = ProductNames(olds, neu);
  std::map<std::string, std::string> claimed;  // folded backup -> folded target
  std::map<std::string, std::string> claimedShown;
  for (PlannedRecord& r : plan->records) {
    if (r.kind != KIND_CONTENT || (r.flags & RF_NO_BACKUP)) continue;
    std::string target = host::FoldCase(JoinPath(r.dir, r.name));
    std::string backup = JoinPath(r.dir, BackupName(r.name));
    std::string key = host::FoldCase(backup);
    std::string why;
    auto inProduct = product.find(key);
    auto earlier = claimed.find(key);
    if (inProduct != product.end()) {
      why = "its backup name " + BackupName(r.name) + " is " + inProduct->second;
    } else if (earlier != claimed.end() && earlier->second != target) {
      why = "its backup name " + BackupName(r.name) + " is the backup of " + claimedShown[key];
    } else {
      claimed.emplace(key, target);
      claimedShown.emplace(key, r.shownPath);
      continue;
    }
    r.flags |= RF_NO_BACKUP;
    std::string line = r.shownPath + ": no backup, " + why;
    if (plan->noBackups.empty() || plan->noBackups.back() != line) plan->noBackups.push_back(line);
  }
}

}  // namespace mkupdate
