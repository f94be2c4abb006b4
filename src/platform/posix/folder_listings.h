// The listings of the folders whose names the body folds: each folder read
// and folded once, then kept current by the body's own changes and by the
// kernel's change events for everything else, so that finding a name by
// another spelling costs the same in a folder of 20,000 entries as in one
// of 20.
#ifndef UPDATE_PLATFORM_POSIX_FOLDER_LISTINGS_H
#define UPDATE_PLATFORM_POSIX_FOLDER_LISTINGS_H

#include <string>

namespace host_detail {

// FindInFolder(folder, name, found): an entry of folder ("" the current one)
// whose name folds like name; of several spellings on the host, the first
// in byte order. Seen as the folder is now, whoever changed it.
bool FindInFolder(const std::string& folder, const std::string& name, std::string* found);

}  // namespace host_detail

#endif
