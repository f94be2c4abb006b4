// The sandboxed run and the run invariants shared by the fuzz targets and
// the whole-run tests.
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "container/format.h"
#include "host_only/readable_records.h"
#include "container/walk.h"
#include "platform/posix/host_control.h"
#include "support/product.h"
#include "ui/messages.h"

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

const char SUB_FOLDER[] = "SUB";
// Every run may make this many platform calls per byte of the container,
// plus a fixed allowance for the run's own set-up and end.
const uint32_t CALLS_PER_BYTE = 4;
const uint32_t CALLS_FIXED = 256;

// The one product folder of the process, made on first use.
support::Product* g_sandbox = nullptr;

void RemoveSandbox() {
  delete g_sandbox;
  g_sandbox = nullptr;
}

// Sandbox(): the product folder, with its Windows directory; removed at exit.
support::Product& Sandbox() {
  if (g_sandbox == nullptr) {
    g_sandbox = new support::Product();
    fs::create_directories(WindowsFolder());
    atexit(RemoveSandbox);
  }
  return *g_sandbox;
}

bool SameBox(const host::BoxRecord& box, BoxId id) {
  const support::BoxLook& look = support::LookOf(id);
  if (box.caption != look.caption || box.type != look.type) return false;
  return look.subjectIsText || box.text == look.text;
}

// HostTargetOf(...): the target's host path by the directory rule of the
// format (own folder, "*" = Windows directory, else relative folder).
std::string HostTargetOf(const std::string& name, bool hasDirectory,
                         const std::string& directory) {
  std::string module = ModuleWindowsPath();
  std::string folder = module.substr(0, module.rfind('\\') + 1);
  std::string path;
  if (hasDirectory && !directory.empty() && directory[0] == WINDOWS_DIR_MARK) {
    std::string rest = directory.substr(1);
    path = WindowsDirWindowsPath() + rest + "\\" + name;
  } else if (hasDirectory && !directory.empty()) {
    path = folder + directory + "\\" + name;
  } else {
    path = folder + name;
  }
  if (path.size() >= PATH_BUFFER_SIZE) return std::string();
  return fs::path(host::ToHostPath(path.c_str())).lexically_normal().string();
}

}  // namespace

Bytes StubBytes() {
  const char image[] = "MZ fuzz stub: no container here";
  return Bytes(image, image + sizeof image - 1);
}

std::string ProductFolder() { return Sandbox().dir; }
std::string WindowsFolder() { return Sandbox().HostPath(support::WINDOWS_FOLDER); }
std::string ModuleWindowsPath() { return Sandbox().WinPath(support::MODULE_NAME); }
std::string WindowsDirWindowsPath() { return Sandbox().WinPath(support::WINDOWS_FOLDER); }

void ResetSandbox() {
  for (const auto& entry : fs::directory_iterator(ProductFolder())) fs::remove_all(entry.path());
  fs::create_directories(WindowsFolder());
  fs::create_directories(Sandbox().HostPath(SUB_FOLDER));
}

void PlaceFile(const std::string& name, const Bytes& bytes) {
  if (!host_only::WriteWholeFile(Sandbox().HostPath(name), bytes)) Fail("cannot write " + name);
}

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(ProductFolder())) {
    if (!entry.is_regular_file()) continue;
    Bytes bytes;
    host_only::ReadWholeFile(entry.path().string(), &bytes);
    snapshot[entry.path().lexically_normal().string()] = bytes;
  }
  return snapshot;
}

bool IsPathSafe(const uint8_t* data, size_t size) {
  for (size_t i = 1; i < size; i++) {
    if (data[i - 1] == '.' && data[i] == '.') return false;
  }
  return true;
}

std::vector<WalkedRecord> WalkContainer(const Bytes& file) {
  std::vector<WalkedRecord> records;
  const uint8_t* data = file.data();
  for (const RecordLayout& layout : ReadableRecords(data, (uint32_t)file.size())) {
    std::string name((const char*)data + layout.nameAt, layout.nameLength);
    std::string directory((const char*)data + layout.directoryAt,
                          layout.directoryLength);
    WalkedRecord r = {};
    r.flags = layout.flags;
    r.newCrc = layout.newCrc;
    r.targetHost = HostTargetOf(name, layout.hasDirectory, directory);
    if (r.targetHost.empty()) break;
    r.document = layout.kind == BODY_DOCUMENT;
    r.remove = layout.kind == BODY_DELETE;
    // The body's first word decides for create records as well: 0x8000
    // makes any record with a body a time-only one.
    r.touch = layout.kind == BODY_TOUCH;
    r.create = layout.kind == BODY_STREAM_CREATE;
    r.content = layout.kind == BODY_STREAM_CONTENT;
    records.push_back(r);
  }
  return records;
}

void PrepareRun(const Bytes& file, RunOutcome* outcome) {
  PlaceFile(support::MODULE_NAME, file);
  outcome->before = TakeSnapshot();
  Sandbox().ResetHost();
}

void FinishRun(RunOutcome* outcome) {
  outcome->exitCode = Sandbox().Run();
  outcome->calls = host::CallCount(host::OP_ANY);
  outcome->faults = host::FaultsFired();
  outcome->after = TakeSnapshot();
}

bool EndedNormally() {
  const std::vector<host::BoxRecord>& boxes = host::Boxes();
  if (boxes.empty()) return false;
  return SameBox(boxes.back(), BOX_SUCCESS) || SameBox(boxes.back(), BOX_DOCUMENT);
}

std::string DescribeBoxes() {
  std::string out;
  for (const host::BoxRecord& box : host::Boxes()) {
    int id = 0;
    for (int i = 1; i < BOX_COUNT_PLUS_ONE && id == 0; i++) {
      if (SameBox(box, (BoxId)i)) id = i;
    }
    out += "[box " + std::to_string(id) + " type " + std::to_string(box.type) + "]";
  }
  return out;
}

// CheckChangedFiles(...): after a normal end, every file whose content the
// run changed holds a rebuilt target's new CRC or an old file moved aside.
std::string CheckChangedFiles(const std::vector<WalkedRecord>& records,
                              const RunOutcome& outcome) {
  std::set<Bytes> oldContents;
  for (const auto& file : outcome.before) oldContents.insert(file.second);
  for (const auto& file : outcome.after) {
    auto was = outcome.before.find(file.first);
    if (was != outcome.before.end() && was->second == file.second) continue;
    if (oldContents.count(file.second)) continue;  // a backup or a move
    uint32_t crc = fixture::CrcOf(file.second);
    // A backup may also hold what an earlier record of the run built.
    bool backup = file.first.size() > 4 &&
                  file.first.compare(file.first.size() - 4, 4, ".OLD") == 0;
    bool matched = false;
    for (const WalkedRecord& r : records) {
      bool here = backup || r.targetHost == file.first;
      if ((r.content || r.create) && here && r.newCrc == crc) matched = true;
    }
    if (!matched)
      return "normal end, but " + file.first + " changed to CRC " +
             std::to_string(crc) + " that no record names";
  }
  return std::string();
}

std::string CheckRun(const Bytes& file, const RunOutcome& outcome) {
  if (outcome.exitCode != 0) return "exit code " + std::to_string(outcome.exitCode);
  if (host::HeldBlockCount() != 0) return "blocks still held";
  if (host::BlocksAllocated() != host::BlocksFreed())
    return "blocks allocated " + std::to_string(host::BlocksAllocated()) +
           " freed " + std::to_string(host::BlocksFreed());
  if (host::OpenFileCount() != 0) return "files left open";
  if (host::Dialog().exists) return "dialog left open";
  if (!host::QuitPosted()) return "no quit posted";
  size_t containerSize = file.size() > RECORD_SCAN_START ? file.size() - RECORD_SCAN_START : 0;
  uint64_t bound = CALLS_FIXED + (uint64_t)CALLS_PER_BYTE * containerSize;
  if (outcome.calls > bound)
    return "platform calls " + std::to_string(outcome.calls) + " above " +
           std::to_string(bound);

  std::vector<WalkedRecord> records = WalkContainer(file);
  const std::vector<host::BoxRecord>& boxes = host::Boxes();
  if (boxes.empty()) {
    // Only a first record that is a document record ends without a box.
    bool documentFirst = !records.empty() && records[0].document;
    if (!documentFirst || outcome.faults != 0) return "run ended without a box";
    return std::string();
  }
  for (size_t i = 0; i + 1 < boxes.size(); i++) {
    if (!SameBox(boxes[i], BOX_TIME_STAMP))
      return "more than one final box: " + DescribeBoxes();
  }
  if (SameBox(boxes.back(), BOX_TIME_STAMP)) return "run ended on the time-stamp box";
  if (EndedNormally()) return CheckChangedFiles(records, outcome);
  return std::string();
}

Scenario MultiRecordScenario() {
  Scenario s;
  Bytes alphaOld, alphaNew, bravoOld, bravoNew, created, stamped, gone, readme;
  for (int i = 0; i < 32; i++) {
    alphaOld.push_back((uint8_t)(i * 7 + 1));
    bravoOld.push_back((uint8_t)(200 - i * 3));
    created.push_back((uint8_t)('a' + i % 26));
    stamped.push_back((uint8_t)(i ^ 0x5A));
    gone.push_back((uint8_t)i);
  }
  alphaNew = alphaOld;
  alphaNew[10] ^= 0xFF;
  alphaNew.insert(alphaNew.end(), {1, 2, 3, 4});
  bravoNew.assign(bravoOld.begin() + 8, bravoOld.end());
  bravoNew.push_back(9);
  const char text[] = "read me";
  readme.assign(text, text + sizeof text - 1);

  s.files["ALPHA.DAT"] = alphaOld;
  s.files["STAMP.BIN"] = stamped;
  s.files["GONE.LOG"] = gone;
  s.files["BRAVO.DAT"] = bravoOld;
  s.files["README.TXT"] = readme;

  std::vector<writer::Record> records;
  records.push_back(fixture::ContentRecord("ALPHA.DAT", alphaOld, alphaNew, 0));
  records.push_back(fixture::CreateRecord("NEWFILE.DAT", created));
  records.push_back(fixture::TouchRecord("STAMP.BIN", stamped));
  records.push_back(fixture::DeleteRecord("GONE.LOG"));
  records.push_back(fixture::ContentRecord("BRAVO.DAT", bravoOld, bravoNew, RF_NO_BACKUP));
  records.push_back(fixture::DocumentRecord("README.TXT"));
  // One-letter descriptions keep the container, and so the flips, few.
  for (writer::Record& r : records) {
    r.description = r.fileName.substr(0, 1);
    Bytes encoded = writer::EncodeRecord(r);
    s.container.insert(s.container.end(), encoded.begin(), encoded.end());
  }
  s.expected["ALPHA.DAT"] = alphaNew;
  s.expected["ALPHA.OLD"] = alphaOld;
  s.expected["NEWFILE.DAT"] = created;
  s.expected["STAMP.BIN"] = stamped;
  s.expected["BRAVO.DAT"] = bravoNew;
  s.expected["README.TXT"] = readme;
  return s;
}

void PlaceScenarioFiles(const Scenario& s) {
  ResetSandbox();
  for (const auto& file : s.files) PlaceFile(file.first, file.second);
}

void Fail(const std::string& message) {
  fprintf(stderr, "invariant broken: %s\n", message.c_str());
  fflush(stderr);
  abort();
}

}  // namespace fuzzsupport
