// Running the real update executable under Wine with driver.exe, and
// reading back what the driver saw. Host side of the end-to-end tests.
#ifndef UPDATE_TESTS_E2E_HARNESS_H
#define UPDATE_TESTS_E2E_HARNESS_H

#include <stdint.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "host_only/writer.h"
#include "kill_watch.h"

namespace e2e {

// One line of the driver's log: field name -> value as written (strings
// unquoted and unescaped, numbers and booleans as their text).
typedef std::map<std::string, std::string> Event;

struct Box {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  bool icon = false;
  std::string owner;    // "dialog", "none" or "other"
  bool dialogEnabled = false;
};

struct DialogState {
  std::string path, description, size, percent;  // UTF-8
  long position = -1;
  bool enabled = false;
  size_t boxesBefore = 0;  // message boxes seen before this state
};

struct RunResult {
  bool ran = false;        // the driver started the update and saw it end
  bool timedOut = false;
  bool killed = false;     // ended from outside at options.killWhen
  long exitCode = -1;
  std::vector<Box> boxes;
  std::vector<DialogState> dialogStates;
  std::vector<std::string> pokes;
  std::vector<std::string> shots;  // names of the shots the host took
  std::vector<Event> events;       // every line, in order
  std::string log;                 // the raw log, for failure messages
};

struct RunOptions {
  std::string tz = "UTC0";
  std::vector<std::string> pokes;   // close, cancel, altf4, esc, enter
  int shotWindowPercent = -1;
  int shotBox = 0;
  int timeoutMs = 60000;
  bool ownDisplay = false;  // a private Xvfb, so no other test's window shows
  KillWhen killWhen;        // end the update from outside at this moment
};

// An update executable under test: its architecture's name (and preset)
// and its path.
struct Stub {
  std::string arch;
  std::string path;
};

// BothStubs(): the 32-bit and the 64-bit update executable.
std::vector<Stub> BothStubs();

// Utf8FromCp932(bytes): the code page 932 text as UTF-8 (what the driver
// reports for a text that the update executable set as those bytes).
std::string Utf8FromCp932(const std::string& bytes);

// WindowsPath(hostPath): the path as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& hostPath);

// WinePrefix(): the host folder of the shared prefix.
std::string WinePrefix();

// ProductFolder(name): an empty folder for one test's product, under the
// build folder; whatever a previous run left there is removed.
std::string ProductFolder(const std::string& name);

// InstallUpdate(stubPath, container, folder): writes Pack(stub, container)
// as folder/update.exe; false if the stub cannot be read.
bool InstallUpdate(const std::string& stubPath, const writer::Bytes& container,
                   const std::string& folder);

// RunInWine(folder, options): runs folder/update.exe under the driver and
// parses its log; screenshots land in folder/<name>.png.
RunResult RunInWine(const std::string& folder, const RunOptions& options);

// StateBeforeBox(result, number): the last dialog state seen before the
// given box (1-based) appeared; null if there is none.
const DialogState* StateBeforeBox(const RunResult& result, size_t number);

// HostLock: an exclusive lock on a host file, held for its lifetime, for
// scenarios that share a folder across test processes.
class HostLock {
 public:
  explicit HostLock(const std::string& path);
  ~HostLock();
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  int fd_;
};

// Describe(result): a readable account of a run, for failure messages.
std::string Describe(const RunResult& result);

// EndedWithSuccessBox(result): whether the run ended after exactly one box,
// the success box (its text and caption).
bool EndedWithSuccessBox(const RunResult& result);

// Container(records): the records encoded back to back.
writer::Bytes Container(const std::vector<writer::Record>& records);

// Helpers on the host's files.
bool Exists(const std::string& path);
writer::Bytes ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const writer::Bytes& bytes);
// LastWriteUtc(path): the file's modification time, seconds since 1970 UTC;
// -1 if it has none.
int64_t LastWriteUtc(const std::string& path);
// SetLastWriteUtc(path, t): gives the file that modification (and access)
// time; false if it cannot.
bool SetLastWriteUtc(const std::string& path, int64_t t);
// FilesBelow(folder): every regular file below folder by its relative path
// ('/' between folders), without update.exe and the run's logs.
std::map<std::string, writer::Bytes> FilesBelow(const std::string& folder);
// UtcOf(year, month, day, hour, minute, second): seconds since 1970.
int64_t UtcOf(int year, int month, int day, int hour, int minute, int second);
// RandomBytes(count, seed): reproducible filler.
writer::Bytes RandomBytes(size_t count, uint32_t seed);
// Edited(old, seed): old with scattered edits, an insertion and a tail,
// so that a content record has both copies and literals.
writer::Bytes Edited(const writer::Bytes& old, uint32_t seed);

}  // namespace e2e

#endif
