// The process entry's work: where the executable and the Windows directory
// are, the run, and the closing message loop. The exit code is always 0.
#include "app/run_state.h"

int RunEntry(platform::Instance instance) {
  g_run.instance = instance;
  platform::GetModulePath(instance, g_run.modulePath, PATH_BUFFER_SIZE);
  platform::GetWindowsFolder(g_run.windowsDir, WINDOWS_DIR_BUFFER_SIZE);
  // Older systems leave a truncated path unterminated.
  g_run.modulePath[PATH_BUFFER_SIZE - 1] = 0;
  g_run.windowsDir[WINDOWS_DIR_BUFFER_SIZE - 1] = 0;
  RunUpdate();
  platform::PostQuit(0);
  return platform::RunMessageLoopUntilQuit();
}
