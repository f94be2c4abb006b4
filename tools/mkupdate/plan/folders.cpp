// The folders of the product trees as the records see them.
#include "plan/folders.h"

#include "plan/record_paths.h"
#include "winnames/fold.h"

namespace mkupdate {
namespace {

// ParentOf(key): the folder a folded path lies in, "" at the top.
std::string ParentOf(const std::string& key) {
  size_t cut = key.rfind('\\');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

// Shown(tree, key): the folder's path as the tree spells it, for messages.
std::string Shown(const Tree& tree, const std::string& key) {
  auto shown = tree.shownFolders.find(key);
  return shown == tree.shownFolders.end() ? key : shown->second;
}

}  // namespace

bool SomeTreeLacks(const std::vector<Tree>& trees, const std::string& dir) {
  std::string key = host::FoldCase(dir);
  for (const Tree& tree : trees) {
    if (!tree.folders.count(key)) return true;
  }
  return false;
}

std::set<std::string> FoldersWithFiles(const Tree& tree) {
  std::set<std::string> holding;
  for (const auto& entry : tree.files) {
    std::string key = host::FoldCase(entry.second.dir);
    // Stop at a folder already seen: its parents are in too.
    while (holding.insert(key).second && !key.empty()) key = ParentOf(key);
  }
  return holding;
}

std::map<std::string, std::string> FileKeys(const Tree& tree) {
  std::map<std::string, std::string> keys;
  for (const auto& entry : tree.files) keys[host::FoldCase(entry.first)] = entry.second.shownPath;
  return keys;
}

std::string FolderClash(const TreeFile& file, const std::vector<Tree>& olds,
                        const std::vector<std::map<std::string, std::string>>& oldFiles) {
  std::string key = host::FoldCase(JoinPath(file.dir, file.name));
  for (size_t k = 0; k < olds.size(); k++) {
    const Tree& old = olds[k];
    if (old.folders.count(key)) {
      return file.shownPath + ": a folder in " + old.root +
             ", a file in the new version; the update removes a folder only after every other "
             "record, so the file cannot take its place: ship the change in two updates, or give "
             "the file another name";
    }
    std::string folder = host::FoldCase(file.dir);
    for (; !folder.empty(); folder = ParentOf(folder)) {
      if (old.folders.count(folder)) break;  // the folders above it are folders there too
      auto clash = oldFiles[k].find(folder);
      if (clash != oldFiles[k].end()) {
        return file.shownPath + ": its folder " + clash->second + " is a file in " + old.root +
               "; the update deletes files only after every other record, so no folder can take "
               "its place: ship the change in two updates, or give the folder another name";
      }
    }
  }
  return "";
}

std::vector<std::string> EmptyFolderWarnings(const std::vector<Tree>& olds, const Tree& neu) {
  std::vector<std::string> warnings;
  std::set<std::string> newHolding = FoldersWithFiles(neu);
  for (const std::string& key : neu.folders) {
    if (newHolding.count(key) || !SomeTreeLacks(olds, key)) continue;
    warnings.push_back(Shown(neu, key) + ": a folder of the new version that holds no file; the "
                       "update makes folders only for the files it writes, so it does not make "
                       "this one");
  }
  std::set<std::string> warned;
  for (const Tree& old : olds) {
    std::set<std::string> oldHolding = FoldersWithFiles(old);
    for (const std::string& key : old.folders) {
      if (oldHolding.count(key) || neu.folders.count(key) || !warned.insert(key).second) continue;
      warnings.push_back(Shown(old, key) + ": a folder of " + old.root + " that holds no file and "
                         "that the new version drops; the update removes folders only as their "
                         "last file goes, so it stays there (and so do the folders above it)");
    }
  }
  return warnings;
}

}  // namespace mkupdate
