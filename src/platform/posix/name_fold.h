// Names compared as Windows compares them: case-insensitively, every letter
// upper-cased by its simple Unicode mapping (towupper under a UTF-8 locale),
// so that full-width Latin, Greek and Cyrillic letters fold as ASCII ones
// do. Host side only: the POSIX body resolves paths with it, and the maker
// and the tests compare names with it.
#ifndef UPDATE_PLATFORM_POSIX_NAME_FOLD_H
#define UPDATE_PLATFORM_POSIX_NAME_FOLD_H

#include <string>

namespace host {

// FoldName(utf8): the text with every character upper-cased; bytes that are
// no UTF-8 are kept as they are.
std::string FoldName(const std::string& utf8);

// SameWindowsName(a, b): whether Windows takes two UTF-8 names (or paths)
// for the same.
inline bool SameWindowsName(const std::string& a, const std::string& b) {
  return FoldName(a) == FoldName(b);
}

// ResolveCase(hostPath): the host path of the entry that Windows would open
// for hostPath: each component that does not exist as spelled is replaced
// by an entry of its folder with the same folded name (the exact spelling
// wins); from the first component that has no entry on, the rest is kept.
std::string ResolveCase(const std::string& hostPath);

// SetFoldersStable(on): with on, nothing but this body changes the folders
// it looks into, until Reset: the listings (folder_listings.h) are kept by
// the body's own creations, moves and deletions alone, and no folder is
// watched for other changes. The maker's verification runs so.
void SetFoldersStable(bool on);

}  // namespace host

namespace host_detail {

// NoteEntryAdded(hostPath), NoteEntryRemoved(hostPath): the body made or
// removed the entry (a resolved host path); kept in its folder's listing
// at once.
void NoteEntryAdded(const std::string& hostPath);
void NoteEntryRemoved(const std::string& hostPath);
// ResetNameFold(): folders no longer stable, every listing forgotten.
void ResetNameFold();

}  // namespace host

#endif
