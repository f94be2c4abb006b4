// Shared by the fuzz targets, the bit-flip test and the persistent-fault
// test: a private product folder, one whole run of the update executable
// through the POSIX body, and the invariants every run must keep.
#ifndef UPDATE_TESTS_FUZZ_SUPPORT_H
#define UPDATE_TESTS_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "host_only/writer.h"
#include "support/records.h"

namespace fuzzsupport {

typedef writer::Bytes Bytes;
// Host path -> content of every regular file below the product folder.
typedef std::map<std::string, Bytes> Snapshot;

// The small stub placed before every container (padded to the scan start).
Bytes StubBytes();

// Sandbox: one product folder of the test support (support::Product) for
// the whole process, holding the executable, a SUB/ folder and WINDOWS/ (the
// Windows directory). Created on first use, removed at exit.
std::string ProductFolder();  // host path, ends without a slash
std::string WindowsFolder();
std::string ModuleWindowsPath();   // "Z:\...\product\update.exe"
std::string WindowsDirWindowsPath();

// ResetSandbox(): empties the product folder and recreates SUB/ and WINDOWS/.
void ResetSandbox();
// PlaceFile(name, bytes): writes product/<name>.
void PlaceFile(const std::string& name, const Bytes& bytes);
// TakeSnapshot(): every regular file below the product folder.
Snapshot TakeSnapshot();

// IsPathSafe(bytes): false when the bytes hold "..": a record could then
// name a file outside the sandbox, so such inputs are never run.
bool IsPathSafe(const uint8_t* data, size_t size);

// One container record as a reader of the format sees it.
struct WalkedRecord {
  uint8_t flags;
  bool document, remove, create, touch, content;
  uint32_t newCrc;
  std::string targetHost;  // host path of the resolved target
};
// WalkContainer(file): the records of a packed file in order, as far as they
// are well formed (stops at the first break).
std::vector<WalkedRecord> WalkContainer(const Bytes& file);

// What one run produced.
struct RunOutcome {
  int exitCode;
  uint32_t calls;      // platform calls of the run
  uint32_t faults;     // injected faults that fired
  Snapshot before, after;
};

// PrepareRun(file): writes the packed file as update.exe, records the
// snapshot, resets the host body and sets the paths. Files to
// update must be placed first; faults may be armed after.
void PrepareRun(const Bytes& file, RunOutcome* outcome);
// FinishRun(outcome): the run (g_run zero-filled, RunEntry), then the
// counts and the after snapshot.
void FinishRun(RunOutcome* outcome);

// CheckRun(file, outcome, callsPerByte): "" when every invariant holds,
// else what broke: exit 0, one final box (time-stamp boxes before it), every
// block freed once, every file closed, no dialog left, quit posted, platform
// calls bounded by the file size, and after a normal end every changed file
// is a rebuilt target with its record's CRC (or a moved old file).
std::string CheckRun(const Bytes& file, const RunOutcome& outcome);

// EndedNormally(): whether the last box is the success or the document box.
bool EndedNormally();
// BoxName(i): a short name of the i-th recorded box, for messages.
std::string DescribeBoxes();

// The multi-record scenario: content with backup, create, time-only,
// delete, content without backup, document last.
struct Scenario {
  std::map<std::string, Bytes> files;  // product/ before the run
  Bytes container;
  std::map<std::string, Bytes> expected;  // content after success
};
Scenario MultiRecordScenario();
// PlaceScenarioFiles(s): the scenario's files into a reset sandbox.
void PlaceScenarioFiles(const Scenario& s);

// Fail(message): reports a broken invariant to the fuzzer and aborts.
[[noreturn]] void Fail(const std::string& message);

}  // namespace fuzzsupport

#endif
