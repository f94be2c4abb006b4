// The record planner: which records, in which order, turn the old trees
// into the new one.
//
//   changed file          lenient content record (one per distinct old
//                         content), closed by a time-only record that
//                         expects the new content
//   new file              create record (literal chunks only), closed the
//                         same way
//   removed file          after every other record: the closed chain to an
//                         empty file (create where nothing stands, lenient
//                         content per old content, no backup, strict
//                         time-only expecting the empty file), then the
//                         delete record; one-shot: a strict time-only
//                         record expecting the old content, then the delete
//   same bytes, new time  time-only record
//   unchanged             nothing
//
// A create record in a folder that some old version lacks makes it first
// (RF_FOLDERS); a delete record in a folder the new version lacks removes
// the folders it leaves empty. When the plan creates a file, the records of
// a file that every old version holds go first (or a strict time-only
// record of an unchanged one), so that a folder without the product stops
// the run at the loader's box before anything is made there.
//
// That closed form is resumable: run again after an interruption, or after
// it completed, the update passes over what is new already and finishes the
// rest, and a file that is neither old nor new stops the run at its closing
// record before anything of it is touched. The one-shot form (one strict
// record per file, no closing record) is smaller and stops a second run
// with the CRC box at the first file it already replaced.
#ifndef MKUPDATE_PLANNER_H
#define MKUPDATE_PLANNER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "plan/plan.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// MakePlan(olds, neu, options, plan, error): the records in container order.
// False with a message when the trees cannot be served: a new file where a
// folder of some old tree stands, or below a file of one, a file too large, two
// contents of one file with one CRC-32 (several old versions), folders with
// format version 100, an empty new tree (unless allowed), or nothing to
// update. Content records whose backup would replace a product file or
// another record's backup get RF_NO_BACKUP.
bool MakePlan(const std::vector<Tree>& olds, const Tree& neu,
              const PlanOptions& options, Plan* plan, std::string* error);

}  // namespace mkupdate

#endif
