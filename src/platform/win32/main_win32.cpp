// The Windows entry of the update executable. The command line and the show
// command are ignored: every behaviour comes from the records appended to the
// executable's own file.
//
// The executable links no C runtime: the linker names UpdateEntry as the
// image's entry point, and nothing runs before it (no global constructors,
// no command-line parsing, no heap). The compiler helpers that the code may
// still call live in compiler_helpers.cpp.
//
// Our headers come first: <windows.h> defines some of their names as macros.
#include "app/run_state.h"
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// The linker places this symbol at the image's first byte: the module
// instance that a WinMain would receive.
extern "C" IMAGE_DOS_HEADER __ImageBase;

// UpdateEntry(): the image's entry point. Runs the update with the module
// instance and ends the process with the run's result, always 0.
extern "C" void WINAPI UpdateEntry() {
  int code = RunEntry((platform::Instance)&__ImageBase);
  ExitProcess((UINT)code);
}
