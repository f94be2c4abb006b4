// Planning the removal of a file.
#include "plan/file_removal.h"

#include "container/format.h"
#include "diff/diff_engine.h"
#include "plan/file_compare.h"
#include "plan/folders.h"
#include "plan/old_contents.h"
#include "plan/record_builders.h"
#include "winnames/fold.h"

namespace mkupdate {
namespace {

// PlainDeleteWhy(f, oldTrees, error, failed): why the removed file cannot
// pass through the closed chain to an empty file ("" when it can): the
// temporary file's name, an old content too large to diff, or an old
// content whose CRC-32 is the empty file's (the closing check could not
// tell them apart). failed is set when a file cannot be read (error says).
std::string PlainDeleteWhy(const FileAcross& f, const std::vector<Tree>& oldTrees,
                           std::string* error, bool* failed) {
  *failed = false;
  const TreeFile& any = AnyOld(f);
  if (host::FoldCase(any.name) == TEMP_FILE_NAME) return "it bears the temporary file's name";
  for (size_t k = 0; k < f.olds.size(); k++) {
    const TreeFile* old = f.olds[k];
    if (!old) continue;
    if (old->size > DIFF_MAX_FILE_SIZE)
      return std::string("it is ") + TOO_LARGE_TO_LOAD + " in " + oldTrees[k].root;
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

// PlanRemovalChain(f, oldTrees, folderGoes, options, plan, error): the
// closed chain to the empty file, for a file PlainDeleteWhy lets through:
// every old content is loadable and none is empty.
bool PlanRemovalChain(const FileAcross& f, const std::vector<Tree>& oldTrees, bool folderGoes,
                      const PlanOptions& options, Plan* plan, std::string* error) {
  std::vector<OldContent> distinct;
  for (size_t k = 0; k < f.olds.size(); k++) {
    const TreeFile* old = f.olds[k];
    if (!old) continue;
    uint32_t crc = 0;
    if (!FileCrc(old->hostPath, &crc, error)) return false;
    if (!AddDistinct(OldContent{old, crc}, oldTrees[k], &distinct, error)) return false;
  }
  const TreeFile& any = AnyOld(f);
  RecordSite site = {&any, true};
  NewContent empty = EmptyContent(any.mtime);
  // A run after the delete finds no file, and no folder when it went with
  // the file: the chain starts with the create record, which makes it again.
  bool makesFolders = folderGoes || SomeTreeLacks(oldTrees, any.dir);
  plan->records.push_back(CreateRecord(site, empty, makesFolders, options));
  for (const OldContent& c : distinct) {
    plan->records.push_back(ContentRecord(site, RF_LENIENT | RF_NO_BACKUP, c, empty, options));
  }
  // The closing check guards the delete: it is strict even with --lenient.
  plan->records.push_back(TouchRecord(site, 0, empty.crc, empty.size, empty.mtime, options));
  return true;
}

}  // namespace

bool PlanGuardedDelete(const FileAcross& f, const std::vector<Tree>& oldTrees, bool folderGoes,
                       const PlanOptions& options, Plan* plan, std::string* error) {
  const TreeFile& any = AnyOld(f);
  bool failed = false;
  std::string why = PlainDeleteWhy(f, oldTrees, error, &failed);
  if (failed) return false;
  if (why.empty()) {
    if (!PlanRemovalChain(f, oldTrees, folderGoes, options, plan, error)) return false;
  } else {
    plan->warnings.push_back(any.shownPath + ": deleted unchecked, " + why +
                             "; an edited or foreign file of this name is deleted too");
  }
  plan->records.push_back(DeleteRecord(RecordSite{&any, true}, folderGoes, options));
  return true;
}

bool PlanCheckedDelete(const FileAcross& f, bool folderGoes, const PlanOptions& options,
                       Plan* plan, std::string* error) {
  const TreeFile* old = f.olds[0];
  uint32_t oldCrc = 0;
  if (!FileCrc(old->hostPath, &oldCrc, error)) return false;
  RecordSite site = {old, true};
  plan->records.push_back(TouchRecord(site, 0, oldCrc, old->size, old->mtime, options));
  plan->records.push_back(DeleteRecord(site, folderGoes, options));
  return true;
}

}  // namespace mkupdate
