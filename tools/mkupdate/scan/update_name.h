// The update executable's own name against the product's files. The user
// saves the update in the product's folder and starts it there; a file of
// that folder under the same name (as Windows compares names) would be
// replaced by the update, which then takes its own file for that file's old
// version. The update executable cannot tell; this rule is the guard.
#ifndef MKUPDATE_SCAN_UPDATE_NAME_H
#define MKUPDATE_SCAN_UPDATE_NAME_H

#include <string>
#include <vector>

#include "scan/tree_scan.h"

namespace mkupdate {

// The name users give an update executable unless told otherwise.
const char* const USUAL_UPDATE_NAME = "update.exe";

// CheckUpdateName(output, olds, neu, error): false when the file name of
// output (trailing dots and spaces dropped, as Windows drops them) is, as
// Windows compares names, a file of the top folder of some version (a file
// left out with --exclude included: it is on the users' disks), naming both
// and saying to choose another name.
bool CheckUpdateName(const std::string& output, const std::vector<Tree>& olds, const Tree& neu,
                     std::string* error);

// UpdateNameWarning(neu): a warning when the top folder of the new version
// holds a file named update.exe (in any case), whatever -o says; "" when not.
std::string UpdateNameWarning(const Tree& neu);

}  // namespace mkupdate

#endif
