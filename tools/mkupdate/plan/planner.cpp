// Planning records from scanned trees. Files are matched across trees by
// their folded path, as Windows matches them.
#include "plan/planner.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "diff/diff_engine.h"
#include "plan/folders.h"
#include "engine/crc32.h"
#include "host_only/writer.h"
#include "plan/record_paths.h"
#include "winnames/fold.h"
#include "winnames/names.h"

namespace mkupdate {
namespace {

// The bytes compared at a time.
const size_t COMPARE_BLOCK = 1 << 20;

// One file across the trees: where it stands in the new tree and in each old.
struct FileAcross {
  std::string rel;  // the spelling used in records
  const TreeFile* neu = nullptr;
  std::vector<const TreeFile*> olds;
};

// One distinct content of a file.
struct Content {
  const TreeFile* file;
  uint32_t crc;
};

// CollectFiles(olds, neu): every file of any tree, by folded path.
std::map<std::string, FileAcross> CollectFiles(const std::vector<Tree>& olds,
                                               const Tree& neu) {
  std::map<std::string, FileAcross> all;
  for (size_t k = 0; k < olds.size(); k++) {
    for (const auto& entry : olds[k].files) {
      FileAcross& f = all[host::FoldCase(entry.first)];
      f.olds.resize(olds.size(), nullptr);
      f.olds[k] = &entry.second;
      if (f.rel.empty()) f.rel = entry.first;
    }
  }
  for (const auto& entry : neu.files) {
    FileAcross& f = all[host::FoldCase(entry.first)];
    f.olds.resize(olds.size(), nullptr);
    f.neu = &entry.second;
    f.rel = entry.first;  // the new spelling wins
  }
  return all;
}

// DefaultDescription(kind, name): the line shown while a record runs.
std::string DefaultDescription(RecordKind kind, const std::string& name) {
  switch (kind) {
    case KIND_CREATE: return "Creating " + name;
    case KIND_DELETE: return "Deleting " + name;
    case KIND_TOUCH: return "Checking " + name;
    case KIND_DOCUMENT: return "Opening " + name;
    default: return "Updating " + name;
  }
}

// StartRecord(kind, flags, file, options): a record for file with its
// strings filled in.
PlannedRecord StartRecord(RecordKind kind, uint8_t flags, const TreeFile& file,
                          const PlanOptions& options) {
  PlannedRecord r;
  r.kind = kind;
  r.flags = flags;
  r.dir = file.dir;
  r.name = file.name;
  r.shownPath = file.shownPath;
  r.description = options.description.empty() ? DefaultDescription(kind, file.name)
                                              : options.description;
  return r;
}

// CheckNewFile(file, oldTrees, oldFiles, error): the new file can be
// written by the update executable on every old tree: no folder has its
// name there, no file stands where one of its folders goes, and it is not
// named like the temporary file. A folder it lies in that some old tree
// lacks is made by its create record.
bool CheckNewFile(const TreeFile& file, const std::vector<Tree>& oldTrees,
                  const std::vector<std::map<std::string, std::string>>& oldFiles, std::string* error) {
  if (host::FoldCase(file.name) == TEMP_FILE_NAME) {
    *error = file.shownPath + ": the update executable uses this name for its temporary file; rename it";
    return false;
  }
  *error = FolderClash(file, oldTrees, oldFiles);
  return error->empty();
}

// SameFile(a, b, crcA, crcB, same, error): whether two files hold equal
// bytes; the bytes are compared only when size and CRC agree.
bool SameFile(const TreeFile& a, const TreeFile& b, uint32_t crcA, uint32_t crcB,
              bool* same, std::string* error) {
  *same = false;
  if (a.size != b.size || crcA != crcB) return true;
  return SameBytes(a.hostPath, b.hostPath, same, error);
}

// CheckLargeFile(f, error): a new file larger than the update executable
// can load gets no record, so it passes only when every old version holds
// it unchanged (bytes, time and spelling); false with the way out otherwise.
bool CheckLargeFile(const FileAcross& f, std::string* error) {
  const TreeFile& neu = *f.neu;
  for (const TreeFile* old : f.olds) {
    bool same = false;
    if (old && old->size == neu.size && old->mtime == neu.mtime && old->name == neu.name &&
        !SameBytes(old->hostPath, neu.hostPath, &same, error)) {
      return false;
    }
    if (!same) {
      *error = neu.shownPath + ": larger than 2 GiB - 1 bytes, more than the update executable "
               "can load; it can only stay as every old version has it (same bytes and time), "
               "or be left out with --exclude " + neu.shownPath;
      return false;
    }
  }
  return true;
}

// CreateRecordFor(neu, newCrc, makesFolders, options): the record that
// builds the new file where none exists, first making its missing folders
// when makesFolders.
PlannedRecord CreateRecordFor(const TreeFile& neu, uint32_t newCrc, bool makesFolders,
                              const PlanOptions& options) {
  uint8_t flags = RF_CREATE | (makesFolders ? RF_FOLDERS : 0);
  PlannedRecord r = StartRecord(KIND_CREATE, flags, neu, options);
  r.newHostPath = neu.hostPath;
  r.newCrc = newCrc;
  r.newSize = neu.size;
  r.mtime = neu.mtime;
  return r;
}

// DeleteRecordFor(old, folderGoes, options): the record that deletes the
// file, then, when folderGoes, the folders of its path it leaves empty.
PlannedRecord DeleteRecordFor(const TreeFile& old, bool folderGoes, const PlanOptions& options) {
  return StartRecord(KIND_DELETE, RF_DELETE | (folderGoes ? RF_FOLDERS : 0), old, options);
}

// EmptyCrc(): the CRC-32 of an empty file.
uint32_t EmptyCrc() {
  static const uint8_t NOTHING[1] = {0};
  return Crc32(NOTHING, 0);
}

// ContentCrc(file, crc, error): the CRC-32 of a file's content; a file
// without a host path is the empty content a guarded delete passes through.
bool ContentCrc(const TreeFile& file, uint32_t* crc, std::string* error) {
  if (file.hostPath.empty()) {
    *crc = EmptyCrc();
    return true;
  }
  return FileCrc(file.hostPath, crc, error);
}

// PlanSingle(f, oldTrees, options, plan, error): the record (if any) for
// one file against the one old tree.
bool PlanSingle(const FileAcross& f, const std::vector<Tree>& oldTrees, const PlanOptions& options,
                Plan* plan, std::string* error) {
  const TreeFile* old = f.olds[0];
  const TreeFile* neu = f.neu;
  uint8_t lenient = options.lenient ? RF_LENIENT : 0;
  uint32_t newCrc = 0, oldCrc = 0;
  if (!FileCrc(neu->hostPath, &newCrc, error)) return false;
  if (!old) {
    plan->records.push_back(CreateRecordFor(*neu, newCrc, SomeTreeLacks(oldTrees, neu->dir), options));
    return true;
  }
  // Too large to load: never the same as the new file, which is not.
  if (old->size > DIFF_MAX_FILE_SIZE) {
    *error = old->shownPath + ": old file larger than 2 GiB - 1 bytes";
    return false;
  }
  if (!FileCrc(old->hostPath, &oldCrc, error)) return false;
  bool same = false;
  if (!SameFile(*old, *neu, oldCrc, newCrc, &same, error)) return false;
  // A name whose case alone changed is rebuilt: the rename of UPDATE.TMP
  // gives it the new spelling, which a time stamp would not.
  bool respelled = old->name != neu->name;
  if (same && old->mtime == neu->mtime && !respelled) return true;
  if (same && !respelled) {
    PlannedRecord r = StartRecord(KIND_TOUCH, lenient, *neu, options);
    r.oldCrc = oldCrc;
    r.newCrc = newCrc;
    r.oldSize = r.newSize = neu->size;
    r.mtime = neu->mtime;
    plan->records.push_back(r);
    return true;
  }
  // A rebuild of the same bytes keeps no backup: it would only repeat them.
  uint8_t flags = lenient | (options.noBackup || same ? RF_NO_BACKUP : 0);
  PlannedRecord r = StartRecord(KIND_CONTENT, flags, *neu, options);
  r.oldHostPath = old->hostPath;
  r.newHostPath = neu->hostPath;
  r.oldCrc = oldCrc;
  r.newCrc = newCrc;
  r.oldSize = old->size;
  r.newSize = neu->size;
  r.mtime = neu->mtime;
  plan->records.push_back(r);
  return true;
}

// PlanChain(f, oldTrees, options, plan, error): a create record where some
// old tree lacks the file, one lenient content record per distinct old
// content, and a closing time-only record that expects the new content and
// fails the run where the file reached none. With one old tree this is the
// resumable form of a single update.
bool PlanChain(const FileAcross& f, const std::vector<Tree>& oldTrees,
               const PlanOptions& options, Plan* plan, std::string* error) {
  const TreeFile* neu = f.neu;
  uint32_t newCrc = 0;
  if (!ContentCrc(*neu, &newCrc, error)) return false;
  std::vector<Content> distinct;  // old contents other than the new one
  bool anyMissing = false, anyOtherTime = false;
  const TreeFile* respelled = nullptr;  // same bytes under another case of the name
  for (size_t k = 0; k < f.olds.size(); k++) {
    const TreeFile* old = f.olds[k];
    if (!old) {
      anyMissing = true;
      continue;
    }
    // Too large to load: never the same as the new file, which is not.
    if (old->size > DIFF_MAX_FILE_SIZE) {
      *error = old->shownPath + ": old file larger than 2 GiB - 1 bytes";
      return false;
    }
    uint32_t crc = 0;
    if (!FileCrc(old->hostPath, &crc, error)) return false;
    bool same = false;
    if (!SameFile(*old, *neu, crc, newCrc, &same, error)) return false;
    if (same) {
      if (old->mtime != neu->mtime) anyOtherTime = true;
      if (old->name != neu->name && !respelled) respelled = old;
      continue;
    }
    if (crc == newCrc) {
      *error = old->shownPath + " in " + oldTrees[k].root +
               ": differs from the new file but has the same CRC-32; the records cannot tell them apart"
               " (--one-shot can serve a single old version)";
      return false;
    }
    bool known = false;
    for (const Content& c : distinct) {
      if (c.crc != crc) continue;
      if (!SameFile(*c.file, *old, c.crc, crc, &same, error)) return false;
      if (!same) {
        *error = old->shownPath + " in " + oldTrees[k].root +
                 ": two old contents share one CRC-32; the records cannot tell them apart";
        return false;
      }
      known = true;
    }
    if (!known) distinct.push_back(Content{old, crc});
  }
  if (!anyMissing && distinct.empty() && !anyOtherTime && !respelled) return true;
  // The new content under the old spelling is rebuilt too, so that the
  // rename of UPDATE.TMP gives the name its new case.
  if (respelled) distinct.push_back(Content{respelled, newCrc});
  if (anyMissing) {
    plan->records.push_back(CreateRecordFor(*neu, newCrc, SomeTreeLacks(oldTrees, neu->dir), options));
  }
  uint8_t backup = options.noBackup ? RF_NO_BACKUP : 0;
  for (const Content& c : distinct) {
    // A rebuild of the new content under its new spelling keeps no backup.
    uint8_t flags = RF_LENIENT | (c.crc == newCrc ? RF_NO_BACKUP : backup);
    PlannedRecord r = StartRecord(KIND_CONTENT, flags, *neu, options);
    r.oldHostPath = c.file->hostPath;
    r.newHostPath = neu->hostPath;
    r.oldCrc = c.crc;
    r.newCrc = newCrc;
    r.oldSize = c.file->size;
    r.newSize = neu->size;
    r.mtime = neu->mtime;
    plan->records.push_back(r);
  }
  PlannedRecord close = StartRecord(KIND_TOUCH, options.lenient ? RF_LENIENT : 0, *neu, options);
  close.oldCrc = newCrc;
  close.newCrc = newCrc;
  close.oldSize = close.newSize = neu->size;
  close.mtime = neu->mtime;
  plan->records.push_back(close);
  return true;
}

// PlainDeleteWhy(f, oldTrees): why the removed file cannot pass through
// the closed chain to an empty file ("" when it can): the temporary file's
// name, an old content too large to diff, or an old content whose CRC-32
// is the empty file's (the closing check could not tell them apart).
std::string PlainDeleteWhy(const FileAcross& f, const std::vector<Tree>& oldTrees,
                           std::string* error, bool* failed) {
  *failed = false;
  const TreeFile* any = nullptr;
  for (const TreeFile* old : f.olds) {
    if (old && !any) any = old;
  }
  if (host::FoldCase(any->name) == TEMP_FILE_NAME) return "it bears the temporary file's name";
  for (size_t k = 0; k < f.olds.size(); k++) {
    const TreeFile* old = f.olds[k];
    if (!old) continue;
    if (old->size > DIFF_MAX_FILE_SIZE)
      return "it is larger than 2 GiB - 1 bytes in " + oldTrees[k].root;
    uint32_t crc = 0;
    if (!FileCrc(old->hostPath, &crc, error)) {
      *failed = true;
      return "";
    }
    if (crc == EmptyCrc())
      return "its content in " + oldTrees[k].root + " has the CRC-32 of an empty file";
  }
  return "";
}

// PlanGuardedDelete(f, oldTrees, folderGoes, options, plan, error): the
// records that remove a file of the old versions, resumable: the closed
// chain that turns each old content into an empty file (a create record
// where nothing stands, one lenient content record per old content,
// without backup, and a strict time-only record expecting the empty file),
// then the delete. A file that is neither an old version nor the empty file
// stops the run at that time-only record, untouched. Where the chain cannot
// be written, the plain delete, with a warning. When its folder goes
// (folderGoes: the new version lacks it), the delete removes the folders
// it leaves empty, and the create record makes them again for a run after
// they went, or on an old version that never had them.
bool PlanGuardedDelete(const FileAcross& f, const std::vector<Tree>& oldTrees, bool folderGoes,
                       const PlanOptions& options, Plan* plan, std::string* error) {
  const TreeFile* any = *std::find_if(f.olds.begin(), f.olds.end(),
                                      [](const TreeFile* t) { return t; });
  bool failed = false;
  std::string why = PlainDeleteWhy(f, oldTrees, error, &failed);
  if (failed) return false;
  if (why.empty()) {
    TreeFile empty = *any;  // its name and folder; no host path: no bytes
    empty.hostPath.clear();
    empty.size = 0;
    FileAcross chain = f;
    chain.neu = &empty;
    // A run after the delete finds no file: one more old state without
    // it, so that the chain starts with the create record.
    chain.olds.push_back(nullptr);
    size_t first = plan->records.size();
    if (!PlanChain(chain, oldTrees, options, plan, error)) return false;
    for (size_t i = first; i < plan->records.size(); i++) {
      PlannedRecord& r = plan->records[i];
      r.flags |= r.kind == KIND_CONTENT ? RF_NO_BACKUP : 0;
      r.flags |= r.kind == KIND_CREATE && folderGoes ? RF_FOLDERS : 0;
      if (options.description.empty()) r.description = DefaultDescription(KIND_DELETE, r.name);
    }
    // The closing check guards the delete: it is strict even with --lenient.
    plan->records.back().flags &= (uint8_t)~RF_LENIENT;
  } else {
    plan->warnings.push_back(any->shownPath + ": deleted unchecked, " + why +
                             "; an edited or foreign file of this name is deleted too");
  }
  plan->records.push_back(DeleteRecordFor(*any, folderGoes, options));
  return true;
}

// PlanCheckedDelete(f, folderGoes, options, plan, error): the records that
// remove the file of the one old version: a strict time-only record
// expecting the old content, then the delete (which removes the folders it
// leaves empty when folderGoes); an edited or foreign file stops the run
// there, untouched.
bool PlanCheckedDelete(const FileAcross& f, bool folderGoes, const PlanOptions& options,
                       Plan* plan, std::string* error) {
  const TreeFile* old = f.olds[0];
  uint32_t oldCrc = 0;
  if (!FileCrc(old->hostPath, &oldCrc, error)) return false;
  PlannedRecord check = StartRecord(KIND_TOUCH, 0, *old, options);
  check.oldCrc = check.newCrc = oldCrc;
  check.oldSize = check.newSize = old->size;
  check.mtime = old->mtime;
  if (options.description.empty()) check.description = DefaultDescription(KIND_DELETE, old->name);
  plan->records.push_back(check);
  plan->records.push_back(DeleteRecordFor(*old, folderGoes, options));
  return true;
}

// The record that shows first whether the folder holds the product: the
// records of the first file in path order that every old version holds and
// that gets no create record (they load it, so a folder without it ends the
// run with the loader's box before anything is made there), or else the
// smallest file that every version holds unchanged, for a strict time-only
// record of its own.
struct FirstCheck {
  size_t begin = 0, end = 0;  // the records of the file; empty when none
  const TreeFile* unchanged = nullptr;
};

// InEveryOld(f): whether every old version holds the file.
bool InEveryOld(const FileAcross& f) {
  return std::find(f.olds.begin(), f.olds.end(), nullptr) == f.olds.end();
}

// NoteFirstCheck(f, plan, before, first): the file, whose records begin at
// before, as the first check if it is the first that can be one.
void NoteFirstCheck(const FileAcross& f, const Plan& plan, size_t before, FirstCheck* first) {
  if (first->begin < first->end || !InEveryOld(f)) return;
  size_t after = plan.records.size();
  if (after > before) {
    if (plan.records[before].kind == KIND_CREATE) return;
    first->begin = before;
    first->end = after;
  } else if (f.neu->size <= DIFF_MAX_FILE_SIZE &&
             (!first->unchanged || f.neu->size < first->unchanged->size)) {
    first->unchanged = f.neu;
  }
}

// PutCheckFirst(first, options, plan, error): when the plan creates a file,
// the first check's records moved before all others, or a strict time-only
// record of the unchanged file put there; without either, a warning naming
// the first file the update would create in a folder without the product.
bool PutCheckFirst(const FirstCheck& first, const PlanOptions& options, Plan* plan,
                   std::string* error) {
  std::vector<PlannedRecord>& records = plan->records;
  auto created = std::find_if(records.begin(), records.end(),
                              [](const PlannedRecord& r) { return r.kind == KIND_CREATE; });
  // Without a create record the first record to run loads a file already.
  if (created == records.end()) return true;
  if (first.begin < first.end) {
    std::rotate(records.begin(), records.begin() + first.begin, records.begin() + first.end);
    return true;
  }
  if (first.unchanged) {
    const TreeFile& file = *first.unchanged;
    PlannedRecord check = StartRecord(KIND_TOUCH, 0, file, options);
    if (!FileCrc(file.hostPath, &check.oldCrc, error)) return false;
    check.newCrc = check.oldCrc;
    check.oldSize = check.newSize = file.size;
    check.mtime = file.mtime;
    records.insert(records.begin(), check);
    return true;
  }
  plan->warnings.push_back(
      created->shownPath + ": no file stands in every old version, so no record finds out "
      "whether the folder holds the product before this one is created; an update started "
      "elsewhere (from a downloads folder) creates the new files and their folders there");
  return true;
}

// ProductNames(olds, neu): the folded path of every file and folder of
// every tree, with the file's shown path and where it lies.
std::map<std::string, std::string> ProductNames(const std::vector<Tree>& olds, const Tree& neu) {
  std::map<std::string, std::string> names;
  auto add = [&](const Tree& tree, const char* which) {
    for (const auto& entry : tree.files) {
      names.emplace(host::FoldCase(entry.first), entry.second.shownPath + " (" + which + ")");
    }
    for (const std::string& folder : tree.folders) {
      if (!folder.empty()) names.emplace(folder, "a folder (" + std::string(which) + ")");
    }
    for (const auto& entry : tree.excluded) {
      names.emplace(entry.first, entry.second + " (" + which + ", left out by --exclude)");
    }
  };
  add(neu, "new version");
  for (const Tree& old : olds) add(old, "old version");
  return names;
}

// KeepBackupsHarmless(plan, olds, neu): a content record whose backup name
// is a file or folder of the product, or the backup of an earlier record of
// another file, makes no backup: the update executable would otherwise
// delete that file or the earlier backup. Each such record is listed in
// plan->noBackups with the reason.
void KeepBackupsHarmless(Plan* plan, const std::vector<Tree>& olds, const Tree& neu) {
  std::map<std::string, std::string> product = ProductNames(olds, neu);
  std::map<std::string, std::string> claimed;  // folded backup -> folded target
  std::map<std::string, std::string> claimedShown;
  for (PlannedRecord& r : plan->records) {
    if (r.kind != KIND_CONTENT || (r.flags & RF_NO_BACKUP)) continue;
    std::string target = host::FoldCase(JoinPath(r.dir, r.name));
    std::string backup = JoinPath(r.dir, BackupName(r.name));
    std::string key = host::FoldCase(backup);
    std::string why;
    auto inProduct = product.find(key);
    auto earlier = claimed.find(key);
    if (inProduct != product.end()) {
      why = "its backup name " + BackupName(r.name) + " is " + inProduct->second;
    } else if (earlier != claimed.end() && earlier->second != target) {
      why = "its backup name " + BackupName(r.name) + " is the backup of " + claimedShown[key];
    } else {
      claimed.emplace(key, target);
      claimedShown.emplace(key, r.shownPath);
      continue;
    }
    r.flags |= RF_NO_BACKUP;
    std::string line = r.shownPath + ": no backup, " + why;
    if (plan->noBackups.empty() || plan->noBackups.back() != line) plan->noBackups.push_back(line);
  }
}

// WarnAboutFolderCase(olds, neu, plan): a folder whose name changed only in
// case keeps its old spelling: the update executable renames no folder.
void WarnAboutFolderCase(const std::vector<Tree>& olds, const Tree& neu, Plan* plan) {
  std::map<std::string, const TreeFile*> spelled;  // folded path -> the new file
  for (const auto& now : neu.files) spelled[host::FoldCase(now.first)] = &now.second;
  std::set<std::string> warned;
  for (const Tree& old : olds) {
    for (const auto& entry : old.files) {
      auto now = spelled.find(host::FoldCase(entry.first));
      if (now == spelled.end() || now->second->dir == entry.second.dir) continue;
      if (!warned.insert(now->second->dir).second) continue;
      std::string shown = now->second->shownPath.substr(0, now->second->shownPath.rfind('/'));
      std::string was = entry.second.shownPath.substr(0, entry.second.shownPath.rfind('/'));
      plan->warnings.push_back(shown + ": only the case of the folder's name changed (was " + was +
                               " in " + old.root +
                               "); the update renames no folder, so it keeps the old spelling");
    }
  }
}

// AddDocument(options, plan, error): the closing document record.
bool AddDocument(const PlanOptions& options, Plan* plan, std::string* error) {
  std::string path = options.openDocument;
  std::replace(path.begin(), path.end(), '/', '\\');
  std::vector<std::string> parts = host::SplitPath(path);
  PlannedRecord r;
  r.kind = KIND_DOCUMENT;
  r.flags = RF_DOCUMENT;
  r.name = parts.back();
  parts.pop_back();
  for (const std::string& part : parts) r.dir = JoinPath(r.dir, part);
  r.shownPath = path;
  if (!host::IsUsableName(r.name)) {
    *error = "--open: not a usable document name";
    return false;
  }
  if (!r.dir.empty() && options.formatVersion <= DIRECTORY_MIN_VERSION_EXCLUSIVE) {
    *error = "--open: format version " + std::to_string(DIRECTORY_MIN_VERSION_EXCLUSIVE) +
             " has no folders; the document must lie in the product folder";
    return false;
  }
  r.description = DefaultDescription(KIND_DOCUMENT, r.name);
  plan->records.push_back(r);
  return true;
}

}  // namespace

const char* KindName(RecordKind kind) {
  static const char* const NAMES[KIND_COUNT] = {"content", "create", "time-only",
                                                "delete", "document"};
  return kind < KIND_COUNT ? NAMES[kind] : "?";
}

bool FileCrc(const std::string& hostPath, uint32_t* crc, std::string* error) {
  // Judged from the size: such a file is never loaded whole.
  struct stat st;
  if (stat(hostPath.c_str(), &st) == 0 && (uint64_t)st.st_size > DIFF_MAX_FILE_SIZE) {
    *error = hostPath + ": larger than 2 GiB - 1 bytes, more than the update executable can load";
    return false;
  }
  writer::Bytes bytes;
  if (!host_only::ReadWholeFile(hostPath, &bytes)) {
    *error = "cannot read " + hostPath;
    return false;
  }
  *crc = Crc32(bytes.data(), (uint32_t)bytes.size());
  return true;
}

bool SameBytes(const std::string& a, const std::string& b, bool* same,
               std::string* error) {
  *same = false;
  FILE* x = fopen(a.c_str(), "rb");
  FILE* y = x ? fopen(b.c_str(), "rb") : nullptr;
  bool ok = x && y;
  if (ok) {
    // Block by block: the files may be larger than the memory.
    std::vector<uint8_t> blockX(COMPARE_BLOCK), blockY(COMPARE_BLOCK);
    *same = true;
    for (;;) {
      size_t n = fread(blockX.data(), 1, COMPARE_BLOCK, x);
      size_t m = fread(blockY.data(), 1, COMPARE_BLOCK, y);
      if (n != m || memcmp(blockX.data(), blockY.data(), n) != 0) *same = false;
      if (!*same || n < COMPARE_BLOCK) break;
    }
    ok = !ferror(x) && !ferror(y);
  }
  if (x) fclose(x);
  if (y) fclose(y);
  if (!ok) *error = "cannot read " + a + " or " + b;
  return ok;
}

bool MakePlan(const std::vector<Tree>& olds, const Tree& neu,
              const PlanOptions& options, Plan* plan, std::string* error) {
  plan->records.clear();
  plan->warnings.clear();
  plan->noBackups.clear();
  if (options.oneShot && olds.size() != 1) {
    *error = "--one-shot serves a single old version; several need the closed form";
    return false;
  }
  std::map<std::string, FileAcross> all = CollectFiles(olds, neu);
  // Container order: code page 932 path bytes.
  std::vector<const FileAcross*> order;
  for (const auto& entry : all) order.push_back(&entry.second);
  std::sort(order.begin(), order.end(),
            [](const FileAcross* a, const FileAcross* b) { return a->rel < b->rel; });
  // Removed files go last: every record that proves the folder is the
  // product runs before anything is deleted.
  std::stable_partition(order.begin(), order.end(), [](const FileAcross* f) { return f->neu; });
  bool folders = options.formatVersion > DIRECTORY_MIN_VERSION_EXCLUSIVE;
  std::vector<std::map<std::string, std::string>> oldFiles;
  for (const Tree& old : olds) oldFiles.push_back(FileKeys(old));
  FirstCheck first;
  for (const FileAcross* f : order) {
    const TreeFile& any = f->neu ? *f->neu : **std::find_if(f->olds.begin(), f->olds.end(),
                                                            [](const TreeFile* t) { return t; });
    size_t before = plan->records.size();
    bool ok = true;
    if (!f->neu) {
      bool folderGoes = !neu.folders.count(host::FoldCase(any.dir));
      ok = options.oneShot ? PlanCheckedDelete(*f, folderGoes, options, plan, error)
                           : PlanGuardedDelete(*f, olds, folderGoes, options, plan, error);
    } else {
      if (!CheckNewFile(*f->neu, olds, oldFiles, error)) return false;
      ok = f->neu->size > DIFF_MAX_FILE_SIZE ? CheckLargeFile(*f, error)
           : options.oneShot                 ? PlanSingle(*f, olds, options, plan, error)
                                             : PlanChain(*f, olds, options, plan, error);
      if (ok) NoteFirstCheck(*f, *plan, before, &first);
    }
    if (!ok) return false;
    // Only a file that gets a record needs its name in code page 932.
    if (plan->records.size() > before && !any.nameError.empty()) {
      *error = any.nameError;
      return false;
    }
    if (plan->records.size() > before && !folders && !any.dir.empty()) {
      *error = any.shownPath + ": format version " +
               std::to_string(DIRECTORY_MIN_VERSION_EXCLUSIVE) +
               " has no folders; only top-level files can be updated";
      return false;
    }
  }
  if (plan->records.empty()) {
    *error = "nothing to update: the old and new files are the same";
    return false;
  }
  if (neu.files.empty() && !options.allowEmptyNew) {
    *error = neu.root + " holds no file: the update would delete every file of the old version; "
             "give --allow-empty-new if that is meant";
    return false;
  }
  if (!PutCheckFirst(first, options, plan, error)) return false;
  KeepBackupsHarmless(plan, olds, neu);
  WarnAboutFolderCase(olds, neu, plan);
  for (const std::string& w : EmptyFolderWarnings(olds, neu)) plan->warnings.push_back(w);
  if (!options.openDocument.empty() && !AddDocument(options, plan, error)) return false;
  return true;
}

}  // namespace mkupdate
