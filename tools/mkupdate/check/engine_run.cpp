// One run of the engine, from a fresh RunState, in the scratch folder.
#include "check/engine_run.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "app/run_state.h"
#include "common/limits.h"
#include "platform/posix/folder_listings.h"
#include "platform/posix/host_control.h"
#include "winnames/cp932.h"

namespace mkupdate {
namespace {

EngineRunner g_runner = RunEntry;

// The files open at once in a check, beside the folders being listed: the
// engine loads each file whole and closes it, but keeps UPDATE.TMP open
// while it writes it; the comparison after the run reads one at a time.
const int ENGINE_OPEN_FILES = 2;

// DescriptorsLeft(count, err): whether count more files can be opened now;
// false with the reason when not. A run that could not open its files
// would show the box of a file that cannot be opened, and so blame the
// product for the maker's own limit.
bool DescriptorsLeft(int count, int* err) {
  int fds[ENGINE_OPEN_FILES];
  int opened = 0;
  bool ok = true;
  while (opened < count) {
    fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds[opened] < 0) {
      *err = errno;
      ok = false;
      break;
    }
    opened++;
  }
  while (opened > 0) close(fds[--opened]);
  return ok;
}

}  // namespace

void SetEngineRunner(EngineRunner runner) { g_runner = runner ? runner : RunEntry; }

bool RunEngine(const Scratch& s, const std::string& base) {
  int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0) return FailWith(s.outcome, "cannot open the folder to come back to", errno);
  if (chdir(base.c_str()) != 0) {
    int err = errno;
    close(back);
    return FailWith(s.outcome, "cannot enter the scratch folder " + base, err);
  }
  int err = 0;
  if (!DescriptorsLeft(ENGINE_OPEN_FILES, &err)) {
    fchdir(back);
    close(back);
    return FailWith(s.outcome, "the update executable's engine could not open its files", err);
  }
  host::Reset();
  memset(&g_run, 0, sizeof g_run);
  host::SetModulePath((s.productWin + "\\" + host::Utf8ToCp932(s.module)).c_str());
  host::SetWindowsDir(s.windowsWin.c_str());
  // Nothing else touches the scratch folder while the engine runs, and
  // nothing needs its copies on disk after the run.
  host::SetFoldersStable(true);
  host::SetFlushesWritten(false);
  g_runner(nullptr);
  bool returned = fchdir(back) == 0;
  close(back);
  if (!returned) return Fail(s.outcome, "cannot leave the scratch folder " + base);
  return true;
}

}  // namespace mkupdate
