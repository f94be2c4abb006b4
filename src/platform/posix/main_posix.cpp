// The native host program: the update run on Linux, with the dialog shown as
// a progress display on stderr and message boxes printed there. Its module
// path is the body's default: this program's own file.
#include <stdint.h>

#include "app/run_state.h"
#include "platform/platform.h"
#include "platform/posix/host_control.h"

namespace {

// The instance handle Windows would pass: the usual image base.
const intptr_t HOST_INSTANCE_VALUE = 0x400000;

}  // namespace

int main() {
  host::SetNativeMode(true);
  return RunEntry((platform::Instance)HOST_INSTANCE_VALUE);
}
