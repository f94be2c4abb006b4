// The comparison of the scratch folder after a run.
#include "check/compare.h"

#include <errno.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "check/scratch.h"
#include "host_only/file_io.h"
#include "plan/file_compare.h"
#include "winnames/fold.h"

namespace fs = std::filesystem;

namespace mkupdate {
namespace {

// CompareFile(s, e, hostPath): the file left at hostPath is what e says.
bool CompareFile(Scratch* s, const Expectation& e, const std::string& hostPath) {
  std::string what = e.role.empty() ? e.shown : e.shown + " (" + e.role + ")";
  writer::Bytes got, wanted;
  struct stat info;
  if (!host_only::ReadWholeFile(hostPath, &got) || stat(hostPath.c_str(), &info) != 0)
    return FailWith(s->outcome, "cannot read the scratch file " + hostPath, errno);
  if (!host_only::ReadWholeFile(e.source, &wanted))
    return FailWith(s->outcome, "cannot read " + e.source, errno);
  if (got != wanted) return Fail(s->outcome, what + ": the content after the run differs from the expected file");
  if ((int64_t)info.st_mtime != e.mtime) {
    return Fail(s->outcome, what + ": the last-write time after the run is " +
                                std::to_string((long long)info.st_mtime) + ", not " +
                                std::to_string((long long)e.mtime));
  }
  return true;
}

}  // namespace

bool CompareScratch(Scratch* s, const std::map<std::string, Expectation>& expected) {
  std::set<std::string> seen;
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(s->product, failure);
       !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), s->product).string();
    if (rel == s->module) continue;
    std::string key = host::FoldName(rel);
    auto e = expected.find(key);
    if (e == expected.end()) return Fail(s->outcome, rel + ": the run leaves a file that no record names");
    if (!e->second.present) {
      return Fail(s->outcome, rel + (e->second.role.empty() ? "" : " (" + e->second.role + ")") +
                                  " is left after the run but is not in the new version");
    }
    if (!CompareFile(s, e->second, it->path().string())) return false;
    seen.insert(key);
    s->outcome->compared++;
  }
  if (failure) return FailWith(s->outcome, "cannot list the scratch folder", failure.value());
  for (const auto& e : expected) {
    if (e.second.present && !seen.count(e.first)) {
      return Fail(s->outcome, e.second.shown +
                                  (e.second.role.empty() ? "" : " (" + e.second.role + ")") +
                                  " is missing after the run");
    }
  }
  return true;
}

bool CheckUnnamed(Scratch* s, const WalkedContainer& container) {
  std::set<std::string> named;
  // A document record only opens its file: it neither updates nor stamps it.
  for (const WalkedRecord& r : container.records) {
    if (r.kind != BODY_DOCUMENT) named.insert(Key(r.rel));
  }
  std::set<std::string> keys;
  for (const auto& e : s->startFiles) keys.insert(e.first);
  for (const auto& e : s->targetFiles) keys.insert(e.first);
  for (const std::string& key : keys) {
    if (named.count(key)) continue;
    auto a = s->startFiles.find(key);
    auto b = s->targetFiles.find(key);
    if (a == s->startFiles.end()) return Fail(s->outcome, b->second->shownPath + " is not created");
    if (b == s->targetFiles.end()) return Fail(s->outcome, a->second->shownPath + " is not deleted");
    bool same = false;
    std::string error;
    if (!SameBytes(a->second->hostPath, b->second->hostPath, &same, &error))
      return Fail(s->outcome, error);
    if (!same) return Fail(s->outcome, a->second->shownPath + " differs but no record updates it");
    if (a->second->mtime != b->second->mtime)
      return Fail(s->outcome, a->second->shownPath + " has another time but no record sets it");
  }
  return true;
}

}  // namespace mkupdate
