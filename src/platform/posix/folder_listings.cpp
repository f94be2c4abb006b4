// Folder listings by folded name, kept per folder (its device and inode, so
// that a relative path, a moved folder or another working folder finds the
// right one). What changes a folder behind the body's back (the tests, the
// maker's check, the user) reaches the listing through inotify: each
// listed folder is watched from before it is read, and every queued event
// is applied before a listing is used. Applied in order, the events leave
// each name as its last event says, whatever the listing held before, so
// the body's own notes and the events never disagree in the end.
#include "platform/posix/folder_listings.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "winnames/fold.h"

namespace {

// What adds or removes an entry, and what ends a folder's watch.
const uint32_t ENTRY_ADDED_EVENTS = IN_CREATE | IN_MOVED_TO;
const uint32_t ENTRY_REMOVED_EVENTS = IN_DELETE | IN_MOVED_FROM;
const uint32_t FOLDER_GONE_EVENTS = IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT;
const uint32_t WATCHED_EVENTS = ENTRY_ADDED_EVENTS | ENTRY_REMOVED_EVENTS | IN_DELETE_SELF |
                                IN_ONLYDIR;
const size_t EVENT_BUFFER_SIZE = 64 * 1024;
const int NO_WATCH = -1;

typedef std::pair<dev_t, ino_t> FolderId;

// Every spelling on the host of one folded name (POSIX folders can hold
// "a.txt" and "A.TXT" side by side); removing one keeps the others.
typedef std::set<std::string> Spellings;

struct Listing {
  std::unordered_map<std::string, Spellings> byFold;
};

struct Listings {
  bool stable = false;  // nothing but the body changes folders: no watches
  int events = -1;      // the inotify instance, opened at the first watch
  pid_t owner = 0;      // the process the instance and the listings are of
  std::map<FolderId, Listing> byFolder;
  std::unordered_map<int, FolderId> folderOfWatch;
};

// ForgetAll(l): every listing and watch dropped.
void ForgetAll(Listings& l) {
  if (l.events >= 0) close(l.events);  // ends its watches with it
  l.events = -1;
  l.byFolder.clear();
  l.folderOfWatch.clear();
}

// TheListings(): this process's listings. A forked child starts with none
// and never reads its parent's events, which are the parent's to apply.
Listings& TheListings() {
  static Listings listings;
  if (listings.owner != getpid()) {
    ForgetAll(listings);
    listings.owner = getpid();
  }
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

const char* FolderPath(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// IdOf(folder, id): the folder's device and inode; false when it is none.
bool IdOf(const std::string& folder, FolderId* id) {
  struct stat info;
  if (stat(FolderPath(folder), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  *id = FolderId(info.st_dev, info.st_ino);
  return true;
}

void AddSpelling(Listing* listing, const std::string& name) {
  listing->byFold[host::FoldName(name)].insert(name);
}

void RemoveSpelling(Listing* listing, const std::string& name) {
  auto entry = listing->byFold.find(host::FoldName(name));
  if (entry == listing->byFold.end()) return;
  entry->second.erase(name);
  if (entry->second.empty()) listing->byFold.erase(entry);
}

// ReadFolder(folder, listing): every entry of folder; false when it cannot
// be read.
bool ReadFolder(const std::string& folder, Listing* listing) {
  DIR* dir = opendir(FolderPath(folder));
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    AddSpelling(listing, entry->d_name);
  }
  closedir(dir);
  return true;
}

// ApplyEvent(l, event): one queued change applied to its folder's listing.
void ApplyEvent(Listings& l, const struct inotify_event& event) {
  auto watched = l.folderOfWatch.find(event.wd);
  if (watched == l.folderOfWatch.end()) return;  // a watch already dropped
  auto listing = l.byFolder.find(watched->second);
  if (event.mask & FOLDER_GONE_EVENTS) {
    // Its inode may come back as another folder: never take this listing.
    if (listing != l.byFolder.end()) l.byFolder.erase(listing);
    l.folderOfWatch.erase(watched);
    return;
  }
  if (listing == l.byFolder.end() || event.len == 0) return;
  std::string name(event.name);  // padded with 0 bytes
  if (event.mask & ENTRY_ADDED_EVENTS) AddSpelling(&listing->second, name);
  if (event.mask & ENTRY_REMOVED_EVENTS) RemoveSpelling(&listing->second, name);
}

// ApplyEvents(l): every change queued so far applied; on an overflow of the
// queue, or when it cannot be read, every listing is read again when next
// needed.
void ApplyEvents(Listings& l) {
  alignas(struct inotify_event) char buffer[EVENT_BUFFER_SIZE];
  while (l.events >= 0) {
    ssize_t got = read(l.events, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      ForgetAll(l);
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const struct inotify_event* event = (const struct inotify_event*)(buffer + at);
      at += (ssize_t)(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        ForgetAll(l);
        return;
      }
      ApplyEvent(l, *event);
    }
  }
}

// Watch(l, folder): a watch of folder's entries, NO_WATCH when inotify
// gives none (no instance, or the user's watches used up).
int Watch(Listings& l, const std::string& folder) {
  if (l.events < 0) l.events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (l.events < 0) return NO_WATCH;
  int watch = inotify_add_watch(l.events, FolderPath(folder), WATCHED_EVENTS);
  return watch < 0 ? NO_WATCH : watch;
}

// ListingOf(l, folder): the kept listing of folder, read now when there is
// none; null when it cannot be kept current.
Listing* ListingOf(Listings& l, const std::string& folder) {
  FolderId id;
  if (!IdOf(folder, &id)) return nullptr;
  auto known = l.byFolder.find(id);
  if (known != l.byFolder.end()) return &known->second;
  // Watched before it is read: no change can fall between the two.
  int watch = l.stable ? NO_WATCH : Watch(l, folder);
  if (!l.stable && watch == NO_WATCH) return nullptr;
  Listing& listing = l.byFolder[id];
  if (watch != NO_WATCH) l.folderOfWatch[watch] = id;
  if (!ReadFolder(folder, &listing)) {
    if (watch != NO_WATCH) {
      inotify_rm_watch(l.events, watch);
      l.folderOfWatch.erase(watch);
    }
    l.byFolder.erase(id);
    return nullptr;
  }
  return &listing;
}

// KeptListingOfParent(hostPath, name): the kept listing of the folder the
// entry hostPath is in, null when there is none.
Listing* KeptListingOfParent(const std::string& hostPath, std::string* name) {
  Listings& l = TheListings();
  if (l.byFolder.empty()) return nullptr;
  FolderId id;
  if (!IdOf(ParentOf(hostPath, name), &id)) return nullptr;
  auto known = l.byFolder.find(id);
  return known == l.byFolder.end() ? nullptr : &known->second;
}

}  // namespace

namespace host_detail {

bool FindInFolder(const std::string& folder, const std::string& name, std::string* found) {
  Listings& l = TheListings();
  if (!l.stable) ApplyEvents(l);
  Listing scanned;
  Listing* listing = ListingOf(l, folder);
  if (listing == nullptr) {
    if (!ReadFolder(folder, &scanned)) return false;
    listing = &scanned;
  }
  auto match = listing->byFold.find(host::FoldName(name));
  if (match == listing->byFold.end()) return false;
  *found = *match->second.begin();
  return true;
}

void NoteEntryAdded(const std::string& hostPath) {
  std::string name;
  Listing* listing = KeptListingOfParent(hostPath, &name);
  if (listing != nullptr) AddSpelling(listing, name);
}

void NoteEntryRemoved(const std::string& hostPath) {
  std::string name;
  Listing* listing = KeptListingOfParent(hostPath, &name);
  if (listing != nullptr) RemoveSpelling(listing, name);
}

void ResetNameFold() {
  Listings& l = TheListings();
  ForgetAll(l);
  l.stable = false;
}

}  // namespace host_detail

namespace host {

void SetFoldersStable(bool on) {
  Listings& l = TheListings();
  ForgetAll(l);
  l.stable = on;
}

}  // namespace host
