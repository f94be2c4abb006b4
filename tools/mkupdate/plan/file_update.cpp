// Planning the records of a new or changed file.
#include "plan/file_update.h"

#include "container/format.h"
#include "plan/file_compare.h"
#include "plan/folders.h"
#include "plan/old_contents.h"
#include "plan/record_builders.h"
#include "plan/record_paths.h"
#include "winnames/fold.h"

namespace mkupdate {
namespace {

// What the old versions hold of one file, against its new content.
struct OldStates {
  std::vector<OldContent> distinct;     // old contents other than the new one
  bool anyMissing = false;              // some old version lacks the file
  bool anyOtherTime = false;            // the new bytes under another time
  const TreeFile* respelled = nullptr;  // the new bytes under another case of the name
};

// SurveyOlds(f, oldTrees, newCrc, states, error): what each old version
// holds of f; false when a content cannot be told from the new one or from
// another old one.
bool SurveyOlds(const FileAcross& f, const std::vector<Tree>& oldTrees, uint32_t newCrc,
                OldStates* states, std::string* error) {
  const TreeFile& neu = *f.neu;
  for (size_t k = 0; k < f.olds.size(); k++) {
    const TreeFile* old = f.olds[k];
    if (!old) {
      states->anyMissing = true;
      continue;
    }
    if (!CheckLoadable(*old, error)) return false;
    uint32_t crc = 0;
    if (!FileCrc(old->hostPath, &crc, error)) return false;
    bool same = false;
    if (!SameFile(*old, neu, crc, newCrc, &same, error)) return false;
    if (same) {
      if (old->mtime != neu.mtime) states->anyOtherTime = true;
      if (old->name != neu.name && !states->respelled) states->respelled = old;
      continue;
    }
    if (crc == newCrc) {
      *error = old->shownPath + " in " + oldTrees[k].root +
               ": differs from the new file but has the same CRC-32; the records cannot tell them apart"
               " (--one-shot can serve a single old version)";
      return false;
    }
    if (!AddDistinct(OldContent{old, crc}, oldTrees[k], &states->distinct, error)) return false;
  }
  return true;
}

}  // namespace

bool CheckNewFile(const TreeFile& file, const std::vector<Tree>& oldTrees,
                  const std::vector<std::map<std::string, std::string>>& oldFiles,
                  std::string* error) {
  if (host::FoldCase(file.name) == TEMP_FILE_NAME) {
    *error = file.shownPath + ": the update executable uses this name for its temporary file; rename it";
    return false;
  }
  *error = FolderClash(file, oldTrees, oldFiles);
  return error->empty();
}

bool CheckLargeFile(const FileAcross& f, std::string* error) {
  const TreeFile& neu = *f.neu;
  for (const TreeFile* old : f.olds) {
    bool same = false;
    if (old && old->size == neu.size && old->mtime == neu.mtime && old->name == neu.name &&
        !SameBytes(old->hostPath, neu.hostPath, &same, error)) {
      return false;
    }
    if (!same) {
      *error = neu.shownPath + ": " + TOO_LARGE_TO_LOAD + ", more than the update executable "
               "can load; it can only stay as every old version has it (same bytes and time), "
               "or be left out with --exclude " + neu.shownPath;
      return false;
    }
  }
  return true;
}

bool PlanSingle(const FileAcross& f, const std::vector<Tree>& oldTrees, const PlanOptions& options,
                Plan* plan, std::string* error) {
  const TreeFile* old = f.olds[0];
  const TreeFile& neu = *f.neu;
  uint8_t lenient = options.lenient ? RF_LENIENT : 0;
  uint32_t newCrc = 0, oldCrc = 0;
  if (!FileCrc(neu.hostPath, &newCrc, error)) return false;
  RecordSite site = {&neu, false};
  NewContent content = NewFileContent(neu, newCrc);
  if (!old) {
    plan->records.push_back(CreateRecord(site, content, SomeTreeLacks(oldTrees, neu.dir), options));
    return true;
  }
  if (!CheckLoadable(*old, error)) return false;
  if (!FileCrc(old->hostPath, &oldCrc, error)) return false;
  bool same = false;
  if (!SameFile(*old, neu, oldCrc, newCrc, &same, error)) return false;
  // A name whose case alone changed is rebuilt: the rename of UPDATE.TMP
  // gives it the new spelling, which a time stamp would not.
  bool respelled = old->name != neu.name;
  if (same && old->mtime == neu.mtime && !respelled) return true;
  if (same && !respelled) {
    plan->records.push_back(TouchRecord(site, lenient, newCrc, neu.size, neu.mtime, options));
    return true;
  }
  // A rebuild of the same bytes keeps no backup: it would only repeat them.
  uint8_t flags = lenient | (options.noBackup || same ? RF_NO_BACKUP : 0);
  plan->records.push_back(ContentRecord(site, flags, OldContent{old, oldCrc}, content, options));
  return true;
}

bool PlanChain(const FileAcross& f, const std::vector<Tree>& oldTrees,
               const PlanOptions& options, Plan* plan, std::string* error) {
  const TreeFile& neu = *f.neu;
  uint32_t newCrc = 0;
  if (!FileCrc(neu.hostPath, &newCrc, error)) return false;
  OldStates states;
  if (!SurveyOlds(f, oldTrees, newCrc, &states, error)) return false;
  if (!states.anyMissing && states.distinct.empty() && !states.anyOtherTime &&
      !states.respelled)
    return true;
  // The new content under the old spelling is rebuilt too, so that the
  // rename of UPDATE.TMP gives the name its new case.
  if (states.respelled) states.distinct.push_back(OldContent{states.respelled, newCrc});
  RecordSite site = {&neu, false};
  NewContent content = NewFileContent(neu, newCrc);
  if (states.anyMissing) {
    bool makesFolders = SomeTreeLacks(oldTrees, neu.dir);
    plan->records.push_back(CreateRecord(site, content, makesFolders, options));
  }
  uint8_t backup = options.noBackup ? RF_NO_BACKUP : 0;
  for (const OldContent& c : states.distinct) {
    // A rebuild of the new content under its new spelling keeps no backup.
    uint8_t flags = RF_LENIENT | (c.crc == newCrc ? RF_NO_BACKUP : backup);
    plan->records.push_back(ContentRecord(site, flags, c, content, options));
  }
  uint8_t closing = options.lenient ? RF_LENIENT : 0;
  plan->records.push_back(TouchRecord(site, closing, newCrc, neu.size, neu.mtime, options));
  return true;
}

}  // namespace mkupdate
