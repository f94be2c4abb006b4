// The kill watch: inotify on the product folder, the update process found
// by its command line, SIGKILL at the chosen moment.
#include "kill_watch.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

// FirstArgument(pid): argv[0] of a process ("" when it is gone). Wine
// shows a Windows process's own path there.
std::string FirstArgument(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

const size_t EVENT_BUFFER_SIZE = 64 * 1024;

}  // namespace

KillWatch::KillWatch(const std::string& folder, const KillWhen& when)
    : when_(when.name), vanishes_(when.vanishes), exePath_(WindowsPath(folder + "/update.exe")) {
  if (when_.empty()) return;
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  uint32_t mask = vanishes_ ? (IN_DELETE | IN_MOVED_FROM) : (IN_CREATE | IN_MOVED_TO);
  if (inotify_ >= 0) inotify_add_watch(inotify_, folder.c_str(), mask);
}

KillWatch::~KillWatch() {
  if (inotify_ >= 0) close(inotify_);
}

void KillWatch::FindUpdateProcess() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (strcasecmp(FirstArgument(e->d_name).c_str(), exePath_.c_str()) == 0) {
      pid_ = (pid_t)atol(e->d_name);
      break;
    }
  }
  closedir(proc);
}

void KillWatch::Wait(int ms) {
  if (inotify_ < 0 || killed_) {
    usleep((useconds_t)ms * 1000);
    return;
  }
  // Found early, so that the kill follows the moment without a search.
  if (pid_ == 0) FindUpdateProcess();
  pollfd p = {inotify_, POLLIN, 0};
  if (poll(&p, 1, pid_ == 0 ? 1 : ms) <= 0) return;
  static char buffer[EVENT_BUFFER_SIZE];
  ssize_t n = read(inotify_, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const inotify_event* event = (const inotify_event*)(buffer + at);
    at += (ssize_t)(sizeof(inotify_event) + event->len);
    if (event->len == 0 || strcasecmp(event->name, when_.c_str()) != 0) continue;
    if (pid_ == 0) FindUpdateProcess();
    if (pid_ != 0 && kill(pid_, SIGKILL) == 0) killed_ = true;
    return;
  }
}

}  // namespace e2e
