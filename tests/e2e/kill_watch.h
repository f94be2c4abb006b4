// Ending the real update process from outside at a chosen moment, the way a
// power cut or the task manager ends it: SIGKILL, no cleanup, the moment a
// name appears in (or vanishes from) the product folder.
#ifndef UPDATE_TESTS_E2E_KILL_WATCH_H
#define UPDATE_TESTS_E2E_KILL_WATCH_H

#include <sys/types.h>

#include <string>

namespace e2e {

// The moment to end a run at; an empty name: never.
struct KillWhen {
  std::string name;      // an entry of the product folder, e.g. "A.OLD"
  bool vanishes = false; // false: it appears (created or renamed to)
};

class KillWatch {
 public:
  // KillWatch(folder, when): watches folder; start it before the update runs.
  KillWatch(const std::string& folder, const KillWhen& when);
  ~KillWatch();
  KillWatch(const KillWatch&) = delete;
  KillWatch& operator=(const KillWatch&) = delete;

  // Wait(ms): waits up to ms for the moment; when it comes, kills the
  // folder's update.exe process (found by its Windows path in /proc).
  void Wait(int ms);
  bool killed() const { return killed_; }

 private:
  void FindUpdateProcess();

  std::string when_;       // the entry's name
  bool vanishes_;
  std::string exePath_;    // Z:\...\update.exe, as its process's argv[0]
  int inotify_ = -1;
  pid_t pid_ = 0;          // the update process, once seen
  bool killed_ = false;
};

}  // namespace e2e

#endif
