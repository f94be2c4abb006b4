// The paths a record names, as the update executable forms them: folder and
// name joined by a backslash, and the backup name beside a target.
#ifndef MKUPDATE_PLAN_RECORD_PATHS_H
#define MKUPDATE_PLAN_RECORD_PATHS_H

#include <string>

namespace mkupdate {

// JoinPath(dir, name): dir and name joined by a backslash; name alone when
// dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// BackupName(name): the name the update executable gives the backup: the
// name up to its first dot, then "OLD" (a dot added when there is none).
std::string BackupName(const std::string& name);

}  // namespace mkupdate

#endif
