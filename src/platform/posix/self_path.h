// The running program's own file, as the kernel names it (links resolved):
// the POSIX body's default module path, and where the host tools look for
// what is installed beside them.
#ifndef UPDATE_PLATFORM_POSIX_SELF_PATH_H
#define UPDATE_PLATFORM_POSIX_SELF_PATH_H

#include <string>

namespace host {

// ExecutablePath(path): this program's file; false when the kernel does not
// say (path then holds nothing useful).
bool ExecutablePath(std::string* path);

}  // namespace host

#endif
