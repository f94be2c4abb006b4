// The listings of the folders whose names the body folds: each folder read
// and folded once, then kept current by the body's own changes and by the
// kernel's change events for everything else, so that finding a name by
// another spelling costs the same in a folder of 20,000 entries as in one
// of 20.
#ifndef UPDATE_PLATFORM_POSIX_FOLDER_LISTINGS_H
#define UPDATE_PLATFORM_POSIX_FOLDER_LISTINGS_H

#include <string>

namespace host {

// SetFoldersStable(on): with on, nothing but this body changes the folders
// it looks into, until Reset: the listings are kept by the body's own
// creations, moves and deletions alone, and no folder is watched for other
// changes. The maker's verification runs so.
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

// FindInFolder(folder, name, found): an entry of folder ("" the current one)
// whose name folds like name; of several spellings on the host, the first
// in byte order. Seen as the folder is now, whoever changed it.
bool FindInFolder(const std::string& folder, const std::string& name, std::string* found);

}  // namespace host_detail

#endif
