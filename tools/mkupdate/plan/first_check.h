// The record that shows first whether the folder the update runs in holds
// the product: a record that loads a file of every old version, so that a
// folder without the product (a user's downloads) ends the run with the
// loader's box before any create record makes a file or folder there.
#ifndef MKUPDATE_PLAN_FIRST_CHECK_H
#define MKUPDATE_PLAN_FIRST_CHECK_H

#include <stddef.h>

#include <string>

#include "plan/files_across.h"
#include "plan/plan.h"

namespace mkupdate {

// The candidates, noted file by file in container order: the records of
// the first file that every old version holds and that gets no create
// record, or else the smallest file that every version holds unchanged.
struct FirstCheck {
  size_t begin = 0, end = 0;  // the file's records in the plan; empty when none
  const TreeFile* unchanged = nullptr;
};

// NoteFirstCheck(f, plan, before, first): the file of the new version,
// whose records begin at before, noted if it can be the first check.
void NoteFirstCheck(const FileAcross& f, const Plan& plan, size_t before, FirstCheck* first);

// PutCheckFirst(first, options, plan, error): when the plan creates a file,
// the first check's records moved before all others, or a strict time-only
// record of the unchanged file put there; without either, a warning naming
// the first file the update would create in a folder without the product.
bool PutCheckFirst(const FirstCheck& first, const PlanOptions& options, Plan* plan,
                   std::string* error);

}  // namespace mkupdate

#endif
