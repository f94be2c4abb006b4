// The records for a file of the new version: a create, content or
// time-only record against one old version (one-shot), or the closed chain
// against every old version (resumable).
#ifndef MKUPDATE_PLAN_FILE_UPDATE_H
#define MKUPDATE_PLAN_FILE_UPDATE_H

#include <map>
#include <string>
#include <vector>

#include "plan/files_across.h"
#include "plan/plan.h"

namespace mkupdate {

// CheckNewFile(file, oldTrees, oldFiles, error): the new file can be
// written by the update executable on every old tree: no folder has its
// name there, no file stands where one of its folders goes (oldFiles[k]:
// FileKeys of oldTrees[k]), and it is not named like the temporary file. A
// folder it lies in that some old tree lacks is made by its create record.
bool CheckNewFile(const TreeFile& file, const std::vector<Tree>& oldTrees,
                  const std::vector<std::map<std::string, std::string>>& oldFiles,
                  std::string* error);

// CheckLargeFile(f, error): a new file larger than the update executable
// can load gets no record, so it passes only when every old version holds
// it unchanged (bytes, time and spelling); false with the way out otherwise.
bool CheckLargeFile(const FileAcross& f, std::string* error);

// PlanSingle(f, oldTrees, options, plan, error): the record (if any) for
// one file against the one old tree.
bool PlanSingle(const FileAcross& f, const std::vector<Tree>& oldTrees, const PlanOptions& options,
                Plan* plan, std::string* error);

// PlanChain(f, oldTrees, options, plan, error): a create record where some
// old tree lacks the file, one lenient content record per distinct old
// content, and a closing time-only record that expects the new content and
// fails the run where the file reached none. With one old tree this is the
// resumable form of a single update.
bool PlanChain(const FileAcross& f, const std::vector<Tree>& oldTrees,
               const PlanOptions& options, Plan* plan, std::string* error);

}  // namespace mkupdate

#endif
