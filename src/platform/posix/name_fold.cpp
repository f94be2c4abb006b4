// Windows-style name folding through the C library's wide-character case
// mapping under the C.UTF-8 locale, and the case-insensitive resolution of
// host paths.
#include "platform/posix/name_fold.h"

#include <dirent.h>
#include <limits.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>
#include <wctype.h>

#include <map>
#include <unordered_map>

namespace {

const char* const FOLD_LOCALE = "C.UTF-8";

// FoldLocale(): the UTF-8 locale, made once; 0 when the C library has none.
locale_t FoldLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, FOLD_LOCALE, (locale_t)0);
  return locale;
}

// IsAscii(text): whether every byte is below 0x80.
bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// FoldAscii(text): ASCII letters upper-cased, the common case kept cheap.
std::string FoldAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  }
  return out;
}

// FoldWide(text, locale): each UTF-8 character through towupper; a byte that
// starts no character is copied and skipped.
std::string FoldWide(const std::string& text, locale_t locale) {
  locale_t previous = uselocale(locale);
  std::string out;
  mbstate_t in = mbstate_t();
  size_t at = 0;
  while (at < text.size()) {
    wchar_t wide = 0;
    size_t used = mbrtowc(&wide, text.data() + at, text.size() - at, &in);
    if (used == (size_t)-1 || used == (size_t)-2 || used == 0) {
      out += text[at];
      at++;
      in = mbstate_t();
      continue;
    }
    char bytes[MB_LEN_MAX];
    mbstate_t put = mbstate_t();
    size_t made = wcrtomb(bytes, (wchar_t)towupper((wint_t)wide), &put);
    if (made == (size_t)-1) {
      out.append(text, at, used);
    } else {
      out.append(bytes, made);
    }
    at += used;
  }
  uselocale(previous);
  return out;
}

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

std::string FoldName(const std::string& utf8) {
  if (IsAscii(utf8)) return FoldAscii(utf8);
  locale_t locale = FoldLocale();
  if (locale == (locale_t)0) return FoldAscii(utf8);
  return FoldWide(utf8, locale);
}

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
    std::string found;
    if (!name.empty() && !Exists(candidate) &&
        FindInFolder(root && folder.empty() ? "" : folder, name, &found)) {
      candidate = root ? folder + found : folder + "/" + found;
    } else if (!name.empty() && !Exists(candidate)) {
      // Nothing of that name here: the rest cannot exist either.
      return candidate + hostPath.substr(slash);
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
