// The output's name folded as Windows folds names and looked up among the
// top-level files of every version.
#include "scan/update_name.h"

#include <sys/stat.h>

#include "winnames/fold.h"

namespace mkupdate {
namespace {

// WindowsName(name): the name as Windows keeps it: without trailing dots
// and spaces.
std::string WindowsName(std::string name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// TopFileNamed(tree, folded): the shown name of a file of the tree's top
// folder whose folded name is folded (a file left out with --exclude too);
// "" when there is none.
std::string TopFileNamed(const Tree& tree, const std::string& folded) {
  for (const auto& entry : tree.files) {
    const TreeFile& file = entry.second;
    if (file.dir.empty() && host::FoldName(file.shownPath) == folded) return file.shownPath;
  }
  for (const auto& entry : tree.excluded) {
    const std::string& shown = entry.second;
    struct stat st;
    if (shown.find('/') == std::string::npos && host::FoldName(shown) == folded &&
        stat((tree.root + "/" + shown).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return shown + " (left out with --exclude, but on the users' disks)";
  }
  return "";
}

}  // namespace

bool CheckUpdateName(const std::string& output, const std::vector<Tree>& olds, const Tree& neu,
                     std::string* error) {
  std::string folded = host::FoldName(WindowsName(BaseName(output)));
  std::vector<const Tree*> trees = {&neu};
  for (const Tree& old : olds) trees.push_back(&old);
  for (const Tree* tree : trees) {
    std::string clash = TopFileNamed(*tree, folded);
    if (clash.empty()) continue;
    *error = "-o " + output + ": the update executable's name is, as Windows compares names, "
             "the file " + clash + " of the top folder of " + tree->root +
             "; saved beside the product under that name the update would replace that file "
             "and take itself for its old version. Choose another name (e.g. "
             "product-1.2-update.exe)";
    return false;
  }
  return true;
}

std::string UpdateNameWarning(const Tree& neu) {
  std::string clash = TopFileNamed(neu, host::FoldName(USUAL_UPDATE_NAME));
  if (clash.empty()) return "";
  return "the top folder of the new version holds " + clash +
         ": a user who saves this update as update.exe beside the product replaces that file, "
         "and the update then fails on it; name the update for the product and version (e.g. "
         "product-1.2-update.exe) and tell users to keep that name";
}

}  // namespace mkupdate
