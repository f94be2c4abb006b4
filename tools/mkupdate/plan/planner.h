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

#include "container/format.h"
#include "plan/record_kind.h"
#include "scan/tree_scan.h"

namespace mkupdate {

struct PlannedRecord {
  RecordKind kind = KIND_CONTENT;
  uint8_t flags = 0;
  std::string dir;          // code page 932, relative to the product folder
  std::string name;         // code page 932
  std::string shownPath;    // UTF-8, for messages
  std::string description;  // code page 932
  std::string oldHostPath;  // content: the old content to diff against
  std::string newHostPath;  // content, create: the new content, unless newIsEmpty
  bool newIsEmpty = false;  // content, create: the new content is the empty
                            // file a removal passes through
  uint32_t oldCrc = 0;      // content, touch: the content expected now
  uint32_t newCrc = 0;      // content, create: the content produced
  uint64_t oldSize = 0;
  uint64_t newSize = 0;
  int64_t mtime = 0;        // content, create, touch: last-write time to set
};

// The format version written unless another is asked for.
const uint32_t DEFAULT_FORMAT_VERSION = 104;

struct PlanOptions {
  uint32_t formatVersion = DEFAULT_FORMAT_VERSION;
  bool multiVersion = false;   // --from: one executable for several old versions
  bool oneShot = false;        // --one-shot: one strict record per file, no closing record
  bool noBackup = false;
  bool lenient = false;
  bool allowEmptyNew = false;  // an empty new tree may delete every old file
  std::string description;     // code page 932; empty: one line per record
  std::string openDocument;    // code page 932 relative path; empty: none
};

struct Plan {
  std::vector<PlannedRecord> records;
  std::vector<std::string> warnings;
  std::vector<std::string> noBackups;  // records made without a backup, and why
};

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
