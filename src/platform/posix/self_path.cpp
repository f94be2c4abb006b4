// The program's own file through the /proc/self/exe link.
#include "platform/posix/self_path.h"

#include <limits.h>
#include <unistd.h>

namespace {

const char SELF_EXE_LINK[] = "/proc/self/exe";

}  // namespace

namespace host {

bool ExecutablePath(std::string* path) {
  char target[PATH_MAX];
  ssize_t length = readlink(SELF_EXE_LINK, target, sizeof target - 1);
  if (length <= 0) return false;
  path->assign(target, (size_t)length);
  return true;
}

}  // namespace host
