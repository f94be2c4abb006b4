// The one-engine check: scratch folders, the engine's run in a child
// process, and the comparison of what it leaves with the new version.
#include "check/verifier.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/run_state.h"
#include "container/data_end.h"
#include "container/format.h"
#include "container/walk.h"
#include "engine/crc32.h"
#include "host_only/readable_records.h"
#include "plan/record_paths.h"
#include "plan/time_zone.h"
#include "platform/posix/host_control.h"
#include "ui/messages.h"
#include "winnames/cp932.h"
#include "platform/posix/case_lookup.h"
#include "winnames/fold.h"
#include "winnames/names.h"

namespace fs = std::filesystem;

namespace mkupdate {
namespace {

const char* const SCRATCH_PATTERN = "mkupdate-check-XXXXXX";
const char* const PACKED_FILE = "update.bin";
const char* const MODULE_NAME = "update.exe";
// What a child reports back fits one pipe buffer, so it never blocks.
const size_t MAX_REPORT_BYTES = 16000;
// The scratch folders: rwxr-xr-x.
const mode_t SCRATCH_FOLDER_MODE = 0755;
// Parallel runs each hold the packed file, an old and a new file in memory.
const uint64_t PARALLEL_MEMORY_BUDGET = 8ull << 30;

// One record as the walk reads it.
struct WalkedRecord {
  std::string dir, name, rel;  // code page 932; rel = dir\name
  uint8_t flags;
  BodyKind kind;
  uint32_t oldCrc, newCrc;
};

// The container's records up to the first break or document record.
struct WalkedContainer {
  std::vector<WalkedRecord> records;
  bool endsWithDocument = false;
};

// What a path should hold after the run.
struct Expectation {
  bool present = false;
  std::string source;   // host path of the bytes it should hold
  int64_t mtime = 0;    // the last-write time it should have
  std::string shown;    // the path for messages
  std::string role;     // "", or what else it is (the backup of ...)
};

// HostRel(cp932): a relative path of the container as a host path.
std::string HostRel(const std::string& cp932) {
  std::string utf8 = host::Cp932ToUtf8(cp932);
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return utf8;
}

// Key(cp932): a relative path as Windows compares it.
std::string Key(const std::string& cp932) { return host::FoldName(HostRel(cp932)); }

// ReadContainer(exe): the records, read by the shared walk.
WalkedContainer ReadContainer(const writer::Bytes& exe) {
  WalkedContainer out;
  const uint8_t* data = exe.data();
  for (const RecordLayout& r : ReadableRecords(data, (uint32_t)exe.size())) {
    WalkedRecord w;
    w.name.assign((const char*)data + r.nameAt, r.nameLength);
    if (r.hasDirectory) w.dir.assign((const char*)data + r.directoryAt, r.directoryLength);
    w.rel = JoinPath(w.dir, w.name);
    w.flags = r.flags;
    w.kind = r.kind;
    w.oldCrc = r.oldCrc;
    w.newCrc = r.newCrc;
    out.records.push_back(w);
    out.endsWithDocument = r.kind == BODY_DOCUMENT;
  }
  return out;
}

// ByKey(tree, files, folders): the files and folders of a tree by key.
void ByKey(const Tree& tree, std::map<std::string, const TreeFile*>* files,
           std::set<std::string>* folders) {
  for (const auto& entry : tree.files) (*files)[Key(entry.first)] = &entry.second;
  for (const std::string& folder : tree.folders) folders->insert(Key(folder));
}

// StampedTime(mtime): the last-write time the engine gives a file whose
// record carries the local calendar time of mtime: that calendar time read
// back with the bias in force now, as Windows converts it.
int64_t StampedTime(int64_t mtime) {
  return mtime + StampShift(mtime, (int64_t)time(nullptr));
}

// The run in one scratch folder.
struct Scratch {
  std::string product;  // host path of the product folder
  std::string productWin;  // its Windows path for the engine: relative, short
  std::string windows;  // host path of the Windows directory
  std::string windowsWin;
  std::string module;   // file name of the packed file in product
  std::map<std::string, const TreeFile*> startFiles, targetFiles;
  std::set<std::string> startFolders;
  // The folders that hold a file of the start (the scratch copy has each)
  // and of the target, by key, with their code page 932 paths.
  std::map<std::string, std::string> startSkeleton, targetSkeleton;
  std::set<std::string> targetFolders;  // keys of every folder of the target
  std::set<std::string> preparedFolders;  // keys of the folders before the run
  std::set<std::string> copied;  // keys of the paths prepared
  CheckOutcome* outcome;
};

bool Fail(CheckOutcome* outcome, const std::string& text) {
  outcome->error = text;
  return false;
}

// MakeFolders(s, rel, folder): the folders of the host relative path rel
// below the product folder, each found case-insensitively or made; folder
// gets the last. False, with the outcome's error, when one cannot be made.
bool MakeFolders(const Scratch& s, const std::string& rel, std::string* folder) {
  std::string at = s.product;
  size_t from = 0;
  while (from < rel.size()) {
    size_t slash = rel.find('/', from);
    if (slash == std::string::npos) slash = rel.size();
    std::string next = host::ResolveCase(at + "/" + rel.substr(from, slash - from));
    struct stat info;
    if (lstat(next.c_str(), &info) != 0 && mkdir(next.c_str(), SCRATCH_FOLDER_MODE) != 0)
      return Fail(s.outcome, "cannot make the scratch folder " + next + ": " + strerror(errno));
    at = next;
    from = slash + 1;
  }
  *folder = at;
  return true;
}

// CopyIn(s, file, error): a copy of an old file, with its times, at its own
// spelling in the scratch folder.
bool CopyIn(Scratch* s, const TreeFile& file) {
  std::string rel = HostRel(JoinPath(file.dir, file.name));
  size_t slash = rel.rfind('/');
  std::string folder = s->product;
  if (slash != std::string::npos && !MakeFolders(*s, rel.substr(0, slash), &folder)) return false;
  std::string to = folder + "/" + (slash == std::string::npos ? rel : rel.substr(slash + 1));
  writer::Bytes bytes;
  struct stat info;
  if (!host_only::ReadWholeFile(file.hostPath, &bytes) || stat(file.hostPath.c_str(), &info) != 0)
    return Fail(s->outcome, "cannot read " + file.hostPath);
  if (!host_only::WriteWholeFile(to, bytes)) return Fail(s->outcome, "cannot write the scratch copy " + to);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
    return Fail(s->outcome, "cannot set the time of the scratch copy " + to);
  s->outcome->copied++;
  return true;
}

// Prepare(s, rel): what the old version has at rel (a file, copied, or a
// folder, made) is put in the scratch folder once.
bool Prepare(Scratch* s, const std::string& rel) {
  std::string key = Key(rel);
  if (!s->copied.insert(key).second) return true;
  auto file = s->startFiles.find(key);
  if (file != s->startFiles.end()) return CopyIn(s, *file->second);
  std::string folder;
  return !s->startFolders.count(key) || MakeFolders(*s, HostRel(rel), &folder);
}

// Skeleton(tree): the folders that hold a file of the tree, directly or
// below, by key, with their code page 932 paths; the top is not one.
std::map<std::string, std::string> Skeleton(const Tree& tree) {
  std::map<std::string, std::string> folders;
  for (const auto& entry : tree.files) {
    if (entry.second.dir.empty()) continue;
    std::string dir;
    for (const std::string& part : host::SplitPath(entry.second.dir)) {
      dir = JoinPath(dir, part);
      folders.emplace(Key(dir), dir);
    }
  }
  return folders;
}

// FolderKeys(tree): the keys of every folder of the tree below its top.
std::set<std::string> FolderKeys(const Tree& tree) {
  std::set<std::string> keys;
  for (const std::string& folded : tree.folders) {
    if (folded.empty()) continue;
    std::string key = folded;  // folded already: only the separators differ
    for (char& c : key) {
      if (c == '\\') c = '/';
    }
    keys.insert(key);
  }
  return keys;
}

// PrepareScratch(s, container): the start's folders that hold files, and
// every path the records can touch.
bool PrepareScratch(Scratch* s, const WalkedContainer& container) {
  for (const auto& folder : s->startSkeleton) {
    std::string made;
    if (!MakeFolders(*s, HostRel(folder.second), &made)) return false;
  }
  for (const WalkedRecord& r : container.records) {
    if (r.kind == BODY_DOCUMENT) continue;
    if (!r.dir.empty() && r.dir[0] == WINDOWS_DIR_MARK)
      return Fail(s->outcome, HostRel(r.rel) + ": a record for the Windows directory");
    std::string folder;
    if (s->startFolders.count(Key(r.dir)) && !MakeFolders(*s, HostRel(r.dir), &folder))
      return false;
    if (!Prepare(s, r.rel) || !Prepare(s, JoinPath(r.dir, BackupName(r.name))) ||
        !Prepare(s, JoinPath(r.dir, TEMP_FILE_NAME)))
      return false;
  }
  return true;
}

// RunEngine(s, base): the update executable's run, as RunEntry makes it,
// from the base folder (the engine's paths are relative to it).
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
  // Nothing else touches the scratch folder while the engine runs.
  host::SetFoldersStable(true);
  RunEntry(nullptr);
  bool returned = fchdir(back) == 0;
  close(back);
  if (!returned) return Fail(s.outcome, "cannot leave the scratch folder " + base);
  return true;
}

// BoxRow(box): the row of the box table a shown box is, 0 when none.
int BoxRow(const host::BoxRecord& box) {
  for (int id = BOX_LOAD_OPEN; id < BOX_COUNT_PLUS_ONE; id++) {
    const BoxSpec* spec = BoxSpecFor((BoxId)id);
    bool owned = box.owner != nullptr;
    if (box.caption == spec->caption && box.type == spec->type &&
        (spec->text == nullptr || box.text == spec->text) &&
        owned == (spec->owner == OWNER_DIALOG))
      return id;
  }
  return 0;
}

// What each box means, for the maker's message.
const char* BoxMeaning(int row) {
  switch (row) {
    case BOX_LOAD_OPEN: return "the file cannot be opened";
    case BOX_LOAD_SIZE: return "the size of the file cannot be obtained";
    case BOX_LOAD_ALLOC:
    case BOX_LOAD_LOCK: return "no memory for the file";
    case BOX_LOAD_READ: return "the file cannot be read";
    case BOX_NO_PATCH_DATA: return "no record found";
    case BOX_BAD_VERSION: return "a record of an unusable format version, or a path too long";
    case BOX_OLD_CRC_MISMATCH: return "the CRC of the file differs from the record's (the run ends)";
    case BOX_TOUCH_OPEN: return "the file to stamp cannot be opened";
    case BOX_TEMP_OPEN: return "the temporary file cannot be created";
    case BOX_TEMP_WRITE: return "the temporary file cannot be written";
    case BOX_DAMAGED_BODY:
    case BOX_DAMAGED_AFTER_RECORD:
      return "damaged data: a chunk does not fit the data or copies from beyond the old file,"
             " or the bytes after a record are neither the end nor a record";
    case BOX_TIME_STAMP: return "the time cannot be set";
    case BOX_NEW_CRC_MISMATCH: return "the rebuilt file's CRC differs from the record's";
    case BOX_DELETE_OLD:
    case BOX_DELETE_OLD_LENIENT: return "the old file cannot be deleted";
    case BOX_BACKUP_IS_FOLDER: return "a folder stands where the backup goes";
    case BOX_DELETE_BACKUP: return "the earlier backup cannot be deleted";
    case BOX_MOVE_TO_BACKUP: return "the old file cannot become the backup";
    case BOX_MOVE_TO_TARGET: return "the new file cannot take the target's name";
    case BOX_SUCCESS: return "the normal end";
    case BOX_DOCUMENT: return "the document is opened";
    default: return "an unknown box";
  }
}

// DescribeBox(s, box): the box as the maker reports it: the subject (a
// path below the product folder, shown relative), what it means (each row
// the box can be, as some rows look alike), the caption.
std::string DescribeBox(const Scratch& s, const host::BoxRecord& box) {
  std::string folder = s.productWin + "\\";
  std::string subject, meaning;
  bool owned = box.owner != nullptr;
  for (int id = BOX_LOAD_OPEN; id < BOX_COUNT_PLUS_ONE; id++) {
    const BoxSpec* spec = BoxSpecFor((BoxId)id);
    if (box.caption != spec->caption || box.type != spec->type ||
        (spec->text != nullptr && box.text != spec->text) ||
        owned != (spec->owner == OWNER_DIALOG))
      continue;
    std::string one = BoxMeaning(id);
    if (meaning.find(one) == std::string::npos) meaning += (meaning.empty() ? "" : ", or ") + one;
    if (spec->text == nullptr) subject = box.text;
  }
  if (meaning.empty()) meaning = BoxMeaning(0);
  if (!subject.empty()) {
    if (subject.compare(0, folder.size(), folder) == 0) subject = subject.substr(folder.size());
    subject = HostRel(subject) + ": ";
  }
  return subject + meaning + " (the update executable shows \"" +
         host::Cp932ToUtf8(box.caption) + "\")";
}

// CheckBoxes(s, container): exactly the box of a normal end was shown.
bool CheckBoxes(const Scratch& s, const WalkedContainer& container) {
  const std::vector<host::BoxRecord>& boxes = host::Boxes();
  int wanted = container.endsWithDocument ? BOX_DOCUMENT : BOX_SUCCESS;
  for (const host::BoxRecord& box : boxes) {
    if (BoxRow(box) != wanted) return Fail(s.outcome, DescribeBox(s, box));
  }
  if (boxes.size() != 1) {
    return Fail(s.outcome, boxes.empty() ? "the run ends without a box"
                                         : "the run shows " + std::to_string(boxes.size()) +
                                               " boxes of its end");
  }
  if (container.endsWithDocument) {
    const WalkedRecord& doc = container.records.back();
    std::string wantedPath = s.productWin + "\\" + doc.rel;
    const std::vector<host::ShellOpen>& opens = host::ShellOpens();
    if (opens.size() != 1 || opens[0].path != wantedPath)
      return Fail(s.outcome, HostRel(doc.rel) + ": the document is not opened");
  }
  if (host::OpenFileCount() != 0 || host::HeldBlockCount() != 0)
    return Fail(s.outcome, "the run leaves a file open or memory held");
  return true;
}

// Unchanged(file, shown): the expectation that a copied old file stays.
Expectation Unchanged(const TreeFile* file, const std::string& shown) {
  Expectation e;
  e.shown = shown;
  if (file) {
    e.present = true;
    e.source = file->hostPath;
    e.mtime = file->mtime;
  }
  return e;
}

// FileCrcOf(file, crc): the CRC-32 of an old file.
bool FileCrcOf(const TreeFile& file, uint32_t* crc) {
  std::string ignored;
  return FileCrc(file.hostPath, crc, &ignored);
}

// ExpectBackups(s, container, expected): where the records keep old files.
// A record that keeps a backup and will apply (the old file has the CRC-32
// it expects, even where the new content shares it) leaves the old file at
// its backup name, or, lenient, leaves a
// backup that stood there already. Two files kept under one name, or a
// backup where the new version has a file, lose a file: refused here.
bool ExpectBackups(Scratch* s, const WalkedContainer& container,
                   std::map<std::string, Expectation>* expected) {
  std::map<std::string, std::string> keptFor;  // backup key -> target key
  for (const WalkedRecord& r : container.records) {
    if (r.kind != BODY_STREAM_CONTENT || (r.flags & RF_NO_BACKUP)) continue;
    std::string targetKey = Key(r.rel);
    auto old = s->startFiles.find(targetKey);
    uint32_t crc = 0;
    if (old == s->startFiles.end() || !FileCrcOf(*old->second, &crc)) continue;
    // Only the record that expects this old content applies.
    if (crc != r.oldCrc) continue;
    std::string backup = JoinPath(r.dir, BackupName(r.name));
    std::string backupKey = Key(backup);
    std::string shown = HostRel(backup);
    auto earlier = keptFor.find(backupKey);
    if (earlier != keptFor.end() && earlier->second != targetKey) {
      return Fail(s->outcome, HostRel(r.rel) + ": its backup " + shown + " is also the backup of " +
                                  s->startFiles[earlier->second]->shownPath +
                                  "; one of the two old files would be lost");
    }
    keptFor[backupKey] = targetKey;
    auto product = s->targetFiles.find(backupKey);
    if (product != s->targetFiles.end()) {
      return Fail(s->outcome, HostRel(r.rel) + ": its backup " + shown +
                                  " would replace the file " + product->second->shownPath +
                                  " of the new version");
    }
    auto standing = s->startFiles.find(backupKey);
    Expectation e;
    if ((r.flags & RF_LENIENT) && standing != s->startFiles.end()) {
      e = Unchanged(standing->second, shown);  // the first backup outlives later ones
    } else {
      e = Unchanged(old->second, shown);
    }
    e.role = "the backup of " + HostRel(r.rel);
    (*expected)[backupKey] = e;
  }
  return true;
}

// Expect(s, container, expected): what every prepared path should hold.
bool Expect(Scratch* s, const WalkedContainer& container,
            std::map<std::string, Expectation>* expected) {
  for (const std::string& key : s->copied) {
    auto file = s->startFiles.find(key);
    (*expected)[key] = Unchanged(file == s->startFiles.end() ? nullptr : file->second,
                                 file == s->startFiles.end() ? key : file->second->shownPath);
  }
  if (!ExpectBackups(s, container, expected)) return false;
  for (const WalkedRecord& r : container.records) {
    if (r.kind == BODY_DOCUMENT) continue;
    Expectation temp;
    temp.shown = HostRel(JoinPath(r.dir, TEMP_FILE_NAME));
    (*expected)[Key(JoinPath(r.dir, TEMP_FILE_NAME))] = temp;
  }
  for (const WalkedRecord& r : container.records) {
    if (r.kind == BODY_DOCUMENT) continue;
    Expectation e;
    e.shown = HostRel(r.rel);
    auto neu = s->targetFiles.find(Key(r.rel));
    if (neu != s->targetFiles.end()) {
      e.present = true;
      e.source = neu->second->hostPath;
      e.mtime = StampedTime(neu->second->mtime);
    }
    (*expected)[Key(r.rel)] = e;
  }
  return true;
}

// CompareFile(s, e, hostPath): the file left at hostPath is what e says.
bool CompareFile(Scratch* s, const Expectation& e, const std::string& hostPath) {
  std::string what = e.role.empty() ? e.shown : e.shown + " (" + e.role + ")";
  writer::Bytes got, wanted;
  struct stat info;
  if (!host_only::ReadWholeFile(hostPath, &got) || stat(hostPath.c_str(), &info) != 0)
    return Fail(s->outcome, "cannot read the scratch file " + hostPath);
  if (!host_only::ReadWholeFile(e.source, &wanted))
    return Fail(s->outcome, "cannot read " + e.source);
  if (got != wanted) return Fail(s->outcome, what + ": the content after the run differs from the expected file");
  if ((int64_t)info.st_mtime != e.mtime) {
    return Fail(s->outcome, what + ": the last-write time after the run is " +
                                std::to_string((long long)info.st_mtime) + ", not " +
                                std::to_string((long long)e.mtime));
  }
  return true;
}

// CompareScratch(s, expected): the files left in the scratch folder are
// exactly the expected ones.
bool CompareScratch(Scratch* s, const std::map<std::string, Expectation>& expected) {
  std::set<std::string> seen;
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(s->product, failure);
       !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), s->product).string();
    if (rel == s->module) continue;
    std::string key = host::FoldName(rel);
    auto e = expected.find(key);
    if (e == expected.end()) return Fail(s->outcome, rel + ": the run leaves a file that no record names");
    if (!e->second.present) {
      return Fail(s->outcome, rel + (e->second.role.empty() ? "" : " (" + e->second.role + ")") +
                                  " is left after the run but is not in the new version");
    }
    if (!CompareFile(s, e->second, it->path().string())) return false;
    seen.insert(key);
    s->outcome->compared++;
  }
  if (failure) return Fail(s->outcome, "cannot list the scratch folder: " + failure.message());
  for (const auto& e : expected) {
    if (e.second.present && !seen.count(e.first)) {
      return Fail(s->outcome, e.second.shown +
                                  (e.second.role.empty() ? "" : " (" + e.second.role + ")") +
                                  " is missing after the run");
    }
  }
  return true;
}

// ListFolders(s, folders): the keys of the folders in the scratch folder,
// by their relative host paths.
bool ListFolders(Scratch* s, std::map<std::string, std::string>* folders) {
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(s->product, failure);
       !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
    if (!it->is_directory()) continue;
    std::string rel = fs::relative(it->path(), s->product).string();
    (*folders)[host::FoldName(rel)] = rel;
  }
  if (failure) return Fail(s->outcome, "cannot list the scratch folder: " + failure.message());
  return true;
}

// NotePreparedFolders(s): the folders that stand before the run.
bool NotePreparedFolders(Scratch* s) {
  std::map<std::string, std::string> folders;
  if (!ListFolders(s, &folders)) return false;
  for (const auto& folder : folders) s->preparedFolders.insert(folder.first);
  return true;
}

// CompareFolders(s): the folders left in the scratch folder are the
// target's: each that holds a file of it and each of those before the run
// that it keeps. A folder that held no file before the run may stay, as no
// record removes it; no other may be left. Empty folders of the target
// that the start lacks are made by no record, and are not asked for.
bool CompareFolders(Scratch* s) {
  std::set<std::string> wanted;
  for (const auto& folder : s->targetSkeleton) wanted.insert(folder.first);
  for (const std::string& key : s->preparedFolders) {
    if (s->targetFolders.count(key)) wanted.insert(key);
  }
  std::map<std::string, std::string> left;
  if (!ListFolders(s, &left)) return false;
  for (const auto& folder : left) {
    bool untouched = s->preparedFolders.count(folder.first) && !s->startSkeleton.count(folder.first);
    if (!wanted.count(folder.first) && !untouched)
      return Fail(s->outcome,
                  folder.second + "/: the run leaves a folder that the new version does not have");
  }
  for (const std::string& key : wanted) {
    bool seen = left.count(key) != 0;
    if (!seen) {
      auto shown = s->targetSkeleton.find(key);
      std::string name = shown != s->targetSkeleton.end() ? HostRel(shown->second) : key;
      return Fail(s->outcome, name + "/: a folder of the new version is missing after the run");
    }
  }
  return true;
}

// CheckUnnamed(s, container): files no record names are the same in both
// versions, in bytes and time.
bool CheckUnnamed(Scratch* s, const WalkedContainer& container) {
  std::set<std::string> named;
  for (const WalkedRecord& r : container.records) named.insert(Key(r.rel));
  std::set<std::string> keys;
  for (const auto& e : s->startFiles) keys.insert(e.first);
  for (const auto& e : s->targetFiles) keys.insert(e.first);
  for (const std::string& key : keys) {
    if (named.count(key)) continue;
    auto a = s->startFiles.find(key);
    auto b = s->targetFiles.find(key);
    if (a == s->startFiles.end()) return Fail(s->outcome, b->second->shownPath + " is not created");
    if (b == s->targetFiles.end()) return Fail(s->outcome, a->second->shownPath + " is not deleted");
    bool same = false;
    std::string error;
    if (!SameBytes(a->second->hostPath, b->second->hostPath, &same, &error))
      return Fail(s->outcome, error);
    if (!same) return Fail(s->outcome, a->second->shownPath + " differs but no record updates it");
    if (a->second->mtime != b->second->mtime)
      return Fail(s->outcome, a->second->shownPath + " has another time but no record sets it");
  }
  return true;
}

// ModuleName(container): a name for the packed file that no record uses.
std::string ModuleName(const WalkedContainer& container) {
  std::set<std::string> used;
  for (const WalkedRecord& r : container.records) used.insert(Key(r.rel));
  std::string name = MODULE_NAME;
  for (int k = 1; used.count(host::FoldName(name)); k++) {
    name = "update-" + std::to_string(k) + ".exe";
  }
  return name;
}

// CheckInScratch(exe, packedPath, containerStart, run, base, index,
// outcome): one whole check in folders of base named by index, in this
// process.
bool CheckInScratch(const writer::Bytes& exe, const std::string& packedPath,
                    size_t containerStart, const CheckRun& run, const std::string& base,
                    size_t index, CheckOutcome* outcome) {
  uint32_t first = 0;
  uint32_t end = DataEnd(exe.data(), (uint32_t)exe.size());
  if (!FindFirstRecord(exe.data(), end, &first)) return Fail(outcome, "no record found");
  if (first != containerStart) return Fail(outcome, "the stub holds a record magic");
  WalkedContainer container = ReadContainer(exe);
  outcome->records = (uint32_t)container.records.size();
  if (!container.records.empty() && container.records[0].kind == BODY_DOCUMENT)
    return Fail(outcome, "the first record is a document record: the update does nothing");

  // The engine runs from the base folder, with a product folder named by
  // the run's number: paths as short as no Windows folder can be, so that
  // the scratch folder never makes a path too long that fits elsewhere.
  Scratch s;
  s.outcome = outcome;
  s.product = base + "/" + std::to_string(index);
  s.productWin = std::to_string(index);
  s.windows = base + "/w" + std::to_string(index);
  s.windowsWin = "w" + std::to_string(index);
  s.module = ModuleName(container);
  ByKey(*run.start, &s.startFiles, &s.startFolders);
  std::set<std::string> ignored;
  ByKey(*run.target, &s.targetFiles, &ignored);
  s.startSkeleton = Skeleton(*run.start);
  s.targetSkeleton = Skeleton(*run.target);
  s.targetFolders = FolderKeys(*run.target);
  if (mkdir(s.product.c_str(), SCRATCH_FOLDER_MODE) != 0 ||
      mkdir(s.windows.c_str(), SCRATCH_FOLDER_MODE) != 0)
    return Fail(outcome, "cannot make the scratch folder " + s.product + ": " + strerror(errno));
  // The packed file is no product file: a link to the one written serves.
  std::string module = s.product + "/" + s.module;
  if (link(packedPath.c_str(), module.c_str()) != 0 && !host_only::WriteWholeFile(module, exe))
    return Fail(outcome, "cannot place the update in " + s.product);
  if (!PrepareScratch(&s, container) || !NotePreparedFolders(&s)) return false;

  std::map<std::string, Expectation> expected;
  if (!Expect(&s, container, &expected)) return false;
  if (!RunEngine(s, base)) return false;
  if (!CheckBoxes(s, container)) return false;
  if (!CompareScratch(&s, expected)) return false;
  if (!CompareFolders(&s)) return false;
  if (!CheckUnnamed(&s, container)) return false;
  outcome->passed = true;
  return true;
}

// Report(fd, outcome): the outcome as lines: passed, counts, error.
void Report(int fd, const CheckOutcome& outcome) {
  std::string text = std::string(outcome.passed ? "1" : "0") + "\n" +
                     std::to_string(outcome.records) + "\n" + std::to_string(outcome.copied) +
                     "\n" + std::to_string(outcome.compared) + "\n" + outcome.error;
  if (text.size() > MAX_REPORT_BYTES) text.resize(MAX_REPORT_BYTES);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
}

// ParseReport(text, outcome): the lines of Report.
void ParseReport(const std::string& text, CheckOutcome* outcome) {
  size_t at = 0;
  std::string lines[4];
  for (std::string& line : lines) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      outcome->error = "the check ended without a report";
      return;
    }
    line = text.substr(at, nl - at);
    at = nl + 1;
  }
  outcome->passed = lines[0] == "1";
  outcome->records = (uint32_t)strtoul(lines[1].c_str(), nullptr, 10);
  outcome->copied = (uint32_t)strtoul(lines[2].c_str(), nullptr, 10);
  outcome->compared = (uint32_t)strtoul(lines[3].c_str(), nullptr, 10);
  outcome->error = text.substr(at);
}

// ReadAll(fd): what a finished child wrote.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  return text;
}

// A child at work.
struct Child {
  size_t run;
  int fd;
};

// Jobs(jobs, runs, exeSize): how many children at once.
size_t Jobs(unsigned jobs, size_t runs, size_t exeSize) {
  size_t n = jobs ? jobs : std::thread::hardware_concurrency();
  uint64_t byMemory = PARALLEL_MEMORY_BUDGET / (3 * (uint64_t)exeSize + 1);
  if (byMemory < n) n = (size_t)byMemory;
  if (n > runs) n = runs;
  return n < 1 ? 1 : n;
}

// StartChild(...): one run in a new child process; false when none can be
// made.
bool StartChild(const writer::Bytes& exe, const std::string& packed, size_t containerStart,
                const CheckRun& run, const std::string& base, size_t index,
                const sigset_t* unblocked, std::map<pid_t, Child>* children) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The child ends on an interruption as the maker would have.
    sigprocmask(SIG_SETMASK, unblocked, nullptr);
    close(fds[0]);
    CheckOutcome outcome;
    CheckInScratch(exe, packed, containerStart, run, base, index, &outcome);
    Report(fds[1], outcome);
    _exit(0);
  }
  close(fds[1]);
  (*children)[pid] = Child{index, fds[0]};
  return true;
}

// AwaitChild(children, outcomes): one child's end and its report.
void AwaitChild(std::map<pid_t, Child>* children, std::vector<CheckOutcome>* outcomes) {
  int status = 0;
  pid_t pid = waitpid(-1, &status, 0);
  if (pid < 0 && errno == EINTR) return;
  auto it = children->find(pid);
  if (it == children->end()) {
    if (pid < 0) children->clear();  // nothing left to wait for
    return;
  }
  CheckOutcome& outcome = (*outcomes)[it->second.run];
  ParseReport(ReadAll(it->second.fd), &outcome);
  close(it->second.fd);
  if (WIFSIGNALED(status)) {
    outcome.passed = false;
    outcome.error = "the check crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  children->erase(it);
}

}  // namespace

bool CheckRuns(const writer::Bytes& exe, size_t containerStart,
               const std::vector<CheckRun>& runs, unsigned jobs,
               std::vector<CheckOutcome>* outcomes) {
  outcomes->assign(runs.size(), CheckOutcome());
  // An interruption waits until the children have ended and the scratch
  // folder is gone; then it takes its course.
  sigset_t interruptions, unblocked;
  sigemptyset(&interruptions);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signal);
  sigprocmask(SIG_BLOCK, &interruptions, &unblocked);
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + SCRATCH_PATTERN;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    for (CheckOutcome& o : *outcomes) o.error = "cannot make a scratch folder in " + pattern;
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    return false;
  }
  char* absolute = realpath(name.data(), nullptr);
  std::string base = absolute ? absolute : name.data();
  free(absolute);
  std::string packed = base + "/" + PACKED_FILE;
  // A file size limit must make the write fail, not end the maker.
  struct sigaction ignore, previous;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  bool ok = host_only::WriteWholeFile(packed, exe);
  int err = errno;
  sigaction(SIGXFSZ, &previous, nullptr);
  if (!ok) {
    for (CheckOutcome& o : *outcomes)
      o.error = "cannot write the scratch copy " + packed + ": " + strerror(err);
  }
  std::map<pid_t, Child> children;
  size_t next = 0, limit = Jobs(jobs, runs.size(), exe.size());
  while (ok && (next < runs.size() || !children.empty())) {
    while (next < runs.size() && children.size() < limit) {
      if (!StartChild(exe, packed, containerStart, runs[next], base, next, &unblocked,
                      &children)) {
        (*outcomes)[next].error = std::string("cannot start the check: ") + strerror(errno);
      }
      next++;
    }
    if (!children.empty()) AwaitChild(&children, outcomes);
  }
  std::error_code ignored;
  fs::remove_all(base, ignored);
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  for (const CheckOutcome& o : *outcomes) {
    if (!o.passed) return false;
  }
  return ok;
}

bool CheckOnTree(const writer::Bytes& exe, size_t containerStart, const Tree& start,
                 const Tree& target, CheckOutcome* outcome) {
  std::vector<CheckOutcome> outcomes;
  std::vector<CheckRun> runs = {CheckRun{&start, &target, start.root}};
  bool ok = CheckRuns(exe, containerStart, runs, 1, &outcomes);
  *outcome = outcomes[0];
  if (!ok && outcome->error.empty()) outcome->error = "the check failed";
  return ok;
}

bool CheckContainerMatchesPlan(const writer::Bytes& exe, size_t containerStart,
                               const Plan& plan, std::string* error) {
  (void)containerStart;  // the walk finds the first record as the engine does
  WalkedContainer container = ReadContainer(exe);
  if (container.records.size() != plan.records.size()) {
    *error = "the container holds " + std::to_string(container.records.size()) +
             " readable records, the plan " + std::to_string(plan.records.size());
    return false;
  }
  static const BodyKind KINDS[KIND_COUNT] = {BODY_STREAM_CONTENT, BODY_STREAM_CREATE,
                                             BODY_TOUCH, BODY_DELETE, BODY_DOCUMENT};
  for (size_t i = 0; i < plan.records.size(); i++) {
    const PlannedRecord& p = plan.records[i];
    const WalkedRecord& w = container.records[i];
    if (w.kind != KINDS[p.kind] || w.flags != p.flags || w.dir != p.dir || w.name != p.name) {
      *error = "record " + std::to_string(i + 1) + " of the container is not the planned " +
               KindName(p.kind) + " record for " + p.shownPath;
      return false;
    }
  }
  return true;
}

bool VerifyUpdate(const writer::Bytes& exe, size_t containerStart, const Plan& plan,
                  const std::vector<Tree>& olds, const Tree& neu, bool resumable,
                  unsigned jobs, std::vector<std::string>* report, std::string* error) {
  if (!CheckContainerMatchesPlan(exe, containerStart, plan, error)) return false;
  std::vector<CheckRun> runs;
  for (const Tree& old : olds) runs.push_back(CheckRun{&old, &neu, old.root});
  if (resumable) runs.push_back(CheckRun{&neu, &neu, neu.root + " (already new)"});
  std::vector<CheckOutcome> outcomes;
  bool ok = CheckRuns(exe, containerStart, runs, jobs, &outcomes);
  for (size_t i = 0; i < runs.size(); i++) {
    const CheckOutcome& o = outcomes[i];
    if (!o.passed) {
      *error = runs[i].label + ": " + (o.error.empty() ? "the check failed" : o.error);
      return false;
    }
    report->push_back("verified on " + runs[i].label + ": the update executable's engine ran " +
                      std::to_string(o.records) + " records on " + std::to_string(o.copied) +
                      " copied files and left the new version (" + std::to_string(o.compared) +
                      " files compared)");
  }
  return ok;
}

}  // namespace mkupdate
