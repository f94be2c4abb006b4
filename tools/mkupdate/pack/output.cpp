// The atomic write of the result, with the temporary file's removal on
// failure and in a signal handler.
#include "pack/output.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/limits.h"

namespace mkupdate {
namespace {

// SIGXFSZ is ignored meanwhile instead: a file size limit then fails the
// write with EFBIG, and the failure is reported like any other.
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
const size_t SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// The written update is an executable: rwxr-xr-x.
const mode_t OUTPUT_MODE = 0755;

// The temporary file that a signal must remove; empty while there is none.
// The handler reads it, so it is a plain buffer filled before the handlers
// are installed.
char g_partial[4096];

// RemovePartialAndDie(signal): the handler: removes the temporary file,
// then ends the program by the same signal with its default action.
void RemovePartialAndDie(int signal) {
  if (g_partial[0] != 0) unlink(g_partial);
  struct sigaction plain;
  memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

// Guard: the handlers installed for one write, the previous ones put back.
// A handler that cannot be installed leaves that signal as it was (and
// nothing to put back for it).
struct Guard {
  struct sigaction previous[SIGNAL_COUNT];
  bool installed[SIGNAL_COUNT] = {};
  void Install(const std::string& partial) {
    if (partial.size() >= sizeof g_partial) return;  // mkstemp's name fits any real path
    memcpy(g_partial, partial.c_str(), partial.size() + 1);
    struct sigaction cleanup;
    memset(&cleanup, 0, sizeof cleanup);
    sigemptyset(&cleanup.sa_mask);
    for (size_t i = 0; i < SIGNAL_COUNT; i++) {
      cleanup.sa_handler = CLEANUP_SIGNALS[i] == SIGXFSZ ? SIG_IGN : RemovePartialAndDie;
      installed[i] = sigaction(CLEANUP_SIGNALS[i], &cleanup, &previous[i]) == 0;
    }
  }
  void Remove() {
    for (size_t i = 0; i < SIGNAL_COUNT; i++) {
      if (installed[i]) sigaction(CLEANUP_SIGNALS[i], &previous[i], nullptr);
    }
    g_partial[0] = 0;
  }
};

// WriteAll(fd, bytes): every byte written.
bool WriteAll(int fd, const writer::Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// MayReplace(path): whether a rename onto path replaces at most a regular file.
bool MayReplace(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

}  // namespace

bool WriteOutput(const std::string& path, const writer::Bytes& bytes, std::string* error) {
  std::string temp = path + ".partial-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // Signals are held back until the handlers know the name.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int s : CLEANUP_SIGNALS) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  int fd = mkstemp(name.data());
  Guard guard;
  if (fd >= 0) guard.Install(name.data());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + SystemError(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes) && fchmod(fd, OUTPUT_MODE) == 0 && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // The rename and the end of the handlers' duty happen together.
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  bool replaceable = ok && MayReplace(path);
  if (ok && !replaceable) {
    *error = "-o " + path + " is no longer a regular file; nothing written";
  } else if (ok && rename(name.data(), path.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (!ok) *error = "cannot write " + path + ": " + SystemError(saved);
  if (!ok || !replaceable) unlink(name.data());
  guard.Remove();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return ok && replaceable;
}

}  // namespace mkupdate
