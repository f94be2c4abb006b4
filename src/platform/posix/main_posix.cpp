// The native host program: the update run on Linux, with the dialog shown as
// a progress display on stderr and message boxes printed there.
#include <limits.h>
#include <unistd.h>

#include <string>

#include "app/run_state.h"
#include "platform/platform.h"
#include "platform/posix/host_control.h"

namespace {

// The instance handle Windows would pass: the usual image base.
const intptr_t HOST_INSTANCE_VALUE = 0x400000;

// ExecutablePath(): this program's file, as the kernel names it.
std::string ExecutablePath() {
  char target[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
  if (length < 0) return "/proc/self/exe";
  return std::string(target, length);
}

}  // namespace

int main() {
  host::SetNativeMode(true);
  host::SetModulePath(host::ToWindowsPath(ExecutablePath()).c_str());
  return RunEntry((platform::Instance)HOST_INSTANCE_VALUE);
}
