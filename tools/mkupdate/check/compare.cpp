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

// One file the run left, to compare with what it should be.
struct LeftFile {
  const Expectation* expected;
  std::string hostPath;
  uint64_t size;
};

// CompareFile(e, hostPath, outcome): the file left at hostPath is what e
// says. Touches nothing shared, so that comparisons run side by side.
bool CompareFile(const Expectation& e, const std::string& hostPath, CheckOutcome* outcome) {
  std::string what = e.role.empty() ? e.shown : e.shown + " (" + e.role + ")";
  writer::Bytes got, wanted;
  struct stat info;
  if (!host_only::ReadWholeFile(hostPath, &got) || stat(hostPath.c_str(), &info) != 0)
    return FailWith(outcome, "cannot read the scratch file " + hostPath, errno);
  if (!host_only::ReadWholeFile(e.source, &wanted))
    return FailWith(outcome, "cannot read " + e.source, errno);
  if (got != wanted) return Fail(outcome, what + ": the content after the run differs from the expected file");
  if ((int64_t)info.st_mtime != e.mtime) {
    return Fail(outcome, what + ": the last-write time after the run is " +
                                std::to_string((long long)info.st_mtime) + ", not " +
                                std::to_string((long long)e.mtime));
  }
  return true;
}

// CompareLeft(s, left): each file left compared, side by side; the first
// difference in order reported.
bool CompareLeft(Scratch* s, const std::vector<LeftFile>& left) {
  std::vector<uint64_t> sizes;
  for (const LeftFile& f : left) sizes.push_back(2 * f.size);  // the file and the expected one
  return EachFile(s, sizes, [&](size_t i, CheckOutcome* o) {
    return CompareFile(*left[i].expected, left[i].hostPath, o);
  });
}

}  // namespace

bool CompareScratch(Scratch* s, const std::map<std::string, Expectation>& expected) {
  // The folder is listed in order and each file found checked against its
  // expectation; the bytes of the files, the slow part, are compared
  // side by side once the listing is done, or has met its first fault.
  std::set<std::string> seen;
  std::vector<LeftFile> left;
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(s->product, failure);
       !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), s->product).string();
    if (rel == s->module) continue;
    std::string key = host::FoldName(rel);
    auto e = expected.find(key);
    if (e == expected.end()) {
      return CompareLeft(s, left) &&
             Fail(s->outcome, rel + ": the run leaves a file that no record names");
    }
    if (!e->second.present) {
      return CompareLeft(s, left) &&
             Fail(s->outcome, rel + (e->second.role.empty() ? "" : " (" + e->second.role + ")") +
                                  " is left after the run but is not in the new version");
    }
    std::error_code noSize;
    uint64_t size = it->file_size(noSize);
    left.push_back(LeftFile{&e->second, it->path().string(), noSize ? 0 : size});
    seen.insert(key);
  }
  if (!CompareLeft(s, left)) return false;
  s->outcome->compared += (uint32_t)left.size();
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
