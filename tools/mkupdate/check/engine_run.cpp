// One run of the engine, from a fresh RunState, in the scratch folder.
#include "check/engine_run.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "app/run_state.h"
#include "platform/posix/folder_listings.h"
#include "platform/posix/host_control.h"
#include "winnames/cp932.h"

namespace mkupdate {

bool RunEngine(const Scratch& s, const std::string& base) {
  int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0 || chdir(base.c_str()) != 0) {
    if (back >= 0) close(back);
    return Fail(s.outcome, "cannot enter the scratch folder " + base);
  }
  host::Reset();
  memset(&g_run, 0, sizeof g_run);
  host::SetModulePath((s.productWin + "\\" + host::Utf8ToCp932(s.module)).c_str());
  host::SetWindowsDir(s.windowsWin.c_str());
  // Nothing else touches the scratch folder while the engine runs, and
  // nothing needs its copies on disk after the run.
  host::SetFoldersStable(true);
  host::SetFlushesWritten(false);
  RunEntry(nullptr);
  bool returned = fchdir(back) == 0;
  close(back);
  if (!returned) return Fail(s.outcome, "cannot leave the scratch folder " + base);
  return true;
}

}  // namespace mkupdate
