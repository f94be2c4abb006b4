// The Windows entry of the update executable. The command line and the show
// command are ignored: every behaviour comes from the records appended to the
// executable's own file.
//
// Our headers come first: <windows.h> defines some of their names as macros.
#include "app/run_state.h"
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// WinMain(...): hands the module instance to the run; its result, always 0,
// is the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return RunEntry((platform::Instance)instance);
}
