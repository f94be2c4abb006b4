// The case-insensitive resolution of host paths, by the folded names of
// winnames/fold.h, with the listings of stable folders.
#include "platform/posix/case_lookup.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <unordered_map>

#include "winnames/fold.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The listings of stable folders: folded name -> name, by folder.
struct Listings {
  bool stable = false;
  std::map<std::string, std::unordered_map<std::string, std::string>> byFolder;
};

Listings& TheListings() {
  static Listings listings;
  return listings;
}

// ParentOf(hostPath, name): the folder part as ResolveCase forms it ("" for
// a relative path's first name, "/" for the root's entries) and the name.
std::string ParentOf(const std::string& hostPath, std::string* name) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    *name = hostPath;
    return std::string();
  }
  *name = hostPath.substr(slash + 1);
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// ListFolder(folder, listing): every entry of folder by folded name, the
// first of any that fold alike.
void ListFolder(const std::string& folder, std::unordered_map<std::string, std::string>* listing) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    listing->emplace(host::FoldName(entry->d_name), entry->d_name);
  }
  closedir(dir);
}

// FindInFolder(folder, name, found): an entry of folder whose name folds
// like name.
bool FindInFolder(const std::string& folder, const std::string& name,
                  std::string* found) {
  Listings& listings = TheListings();
  std::unordered_map<std::string, std::string> scanned;
  std::unordered_map<std::string, std::string>* listing = &scanned;
  if (listings.stable) {
    auto known = listings.byFolder.find(folder);
    if (known == listings.byFolder.end()) {
      known = listings.byFolder.emplace(folder, scanned).first;
      ListFolder(folder, &known->second);
    }
    listing = &known->second;
  } else {
    ListFolder(folder, listing);
  }
  auto match = listing->find(host::FoldName(name));
  if (match == listing->end()) return false;
  *found = match->second;
  return true;
}

}  // namespace

namespace host {

std::string ResolveCase(const std::string& hostPath) {
  if (hostPath.empty() || Exists(hostPath)) return hostPath;
  std::string resolved;
  size_t at = 0;
  if (hostPath[0] == '/') {
    resolved = "/";
    at = 1;
  }
  while (at <= hostPath.size()) {
    size_t slash = hostPath.find('/', at);
    if (slash == std::string::npos) slash = hostPath.size();
    std::string name = hostPath.substr(at, slash - at);
    std::string folder = resolved;
    bool root = folder.empty() || folder == "/";
    std::string candidate = root ? folder + name : folder + "/" + name;
    if (!name.empty() && !Exists(candidate)) {
      std::string found;
      // Nothing of that name here: the rest cannot exist either.
      if (!FindInFolder(folder, name, &found)) return candidate + hostPath.substr(slash);
      candidate = root ? folder + found : folder + "/" + found;
    }
    resolved = candidate;
    at = slash + 1;
  }
  return resolved;
}

}  // namespace host

namespace host {

void SetFoldersStable(bool on) {
  TheListings().stable = on;
  TheListings().byFolder.clear();
}

}  // namespace host

namespace host_detail {

void NoteEntryAdded(const std::string& hostPath) {
  Listings& listings = TheListings();
  if (!listings.stable) return;
  std::string name;
  auto known = listings.byFolder.find(ParentOf(hostPath, &name));
  if (known != listings.byFolder.end()) known->second.emplace(host::FoldName(name), name);
}

void NoteEntryRemoved(const std::string& hostPath) {
  Listings& listings = TheListings();
  if (!listings.stable) return;
  std::string name;
  auto known = listings.byFolder.find(ParentOf(hostPath, &name));
  if (known == listings.byFolder.end()) return;
  auto entry = known->second.find(host::FoldName(name));
  if (entry != known->second.end() && entry->second == name) known->second.erase(entry);
}

void ResetNameFold() {
  TheListings().stable = false;
  TheListings().byFolder.clear();
}

}  // namespace host_detail
