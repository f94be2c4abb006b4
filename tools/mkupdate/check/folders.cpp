// The folders of a scratch run.
#include "check/folders.h"

#include <filesystem>

#include "check/container_records.h"
#include "plan/record_paths.h"
#include "winnames/fold.h"
#include "winnames/names.h"

namespace fs = std::filesystem;

namespace mkupdate {
namespace {

// ListFolders(s, folders): the folders in the scratch folder by key, with
// their relative host paths.
bool ListFolders(Scratch* s, std::map<std::string, std::string>* folders) {
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(s->product, failure);
       !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
    if (!it->is_directory()) continue;
    std::string rel = fs::relative(it->path(), s->product).string();
    (*folders)[host::FoldName(rel)] = rel;
  }
  if (failure) return Fail(s->outcome, "cannot list the scratch folder: " + failure.message());
  return true;
}

}  // namespace

bool NotePreparedFolders(Scratch* s) {
  std::map<std::string, std::string> folders;
  if (!ListFolders(s, &folders)) return false;
  for (const auto& folder : folders) s->preparedFolders.insert(folder.first);
  return true;
}

bool CheckNothingMade(Scratch* s) {
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(s->product, failure);
       !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
    std::string rel = fs::relative(it->path(), s->product).string();
    if (rel == s->module) continue;
    return Fail(s->outcome, rel + (it->is_directory() ? "/" : "") +
                                ": the run makes it in a folder that holds no version of the product");
  }
  if (failure) return Fail(s->outcome, "cannot list the scratch folder: " + failure.message());
  return true;
}

bool CompareFolders(Scratch* s) {
  std::set<std::string> wanted;
  for (const auto& folder : s->targetSkeleton) wanted.insert(folder.first);
  for (const std::string& key : s->preparedFolders) {
    if (s->targetFolders.count(key)) wanted.insert(key);
  }
  std::map<std::string, std::string> left;
  if (!ListFolders(s, &left)) return false;
  for (const auto& folder : left) {
    bool untouched = s->preparedFolders.count(folder.first) && !s->startSkeleton.count(folder.first);
    if (!wanted.count(folder.first) && !untouched)
      return Fail(s->outcome,
                  folder.second + "/: the run leaves a folder that the new version does not have");
  }
  for (const std::string& key : wanted) {
    if (left.count(key)) continue;
    auto shown = s->targetSkeleton.find(key);
    std::string name = shown != s->targetSkeleton.end() ? HostRel(shown->second) : key;
    return Fail(s->outcome, name + "/: a folder of the new version is missing after the run");
  }
  return true;
}

}  // namespace mkupdate
