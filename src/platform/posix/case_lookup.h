// Host paths looked up as Windows looks names up: a component that does not
// exist as spelled finds the entry whose name folds alike (winnames/fold.h).
#ifndef UPDATE_PLATFORM_POSIX_CASE_LOOKUP_H
#define UPDATE_PLATFORM_POSIX_CASE_LOOKUP_H

#include <string>

#include "winnames/fold.h"

namespace host {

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
