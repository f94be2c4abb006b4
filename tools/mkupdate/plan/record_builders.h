// The one builder of each kind of planned record: content, create,
// time-only, delete and document, with their strings filled in.
#ifndef MKUPDATE_PLAN_RECORD_BUILDERS_H
#define MKUPDATE_PLAN_RECORD_BUILDERS_H

#include <stdint.h>

#include <string>

#include "plan/plan.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// Where a file's records apply: its path (folder, name, shown path) and
// whether they serve its removal, so that each shows the delete line.
struct RecordSite {
  const TreeFile* file;
  bool removal;
};

// One old content a content record rebuilds from.
struct OldContent {
  const TreeFile* file;
  uint32_t crc;
};

// What a content or create record makes: a file of the new version, or the
// empty file through which a removal passes.
struct NewContent {
  bool empty = false;
  std::string hostPath;  // the new version's file, unless empty
  uint32_t crc = 0;
  uint64_t size = 0;
  int64_t mtime = 0;     // the last-write time the record sets
};

// NewFileContent(neu, crc): the content of a file of the new version.
NewContent NewFileContent(const TreeFile& neu, uint32_t crc);

// EmptyContent(mtime): the empty file, stamped with mtime.
NewContent EmptyContent(int64_t mtime);

// ContentRecord(site, flags, old, neu, options): rebuilds neu from old.
PlannedRecord ContentRecord(const RecordSite& site, uint8_t flags, const OldContent& old,
                            const NewContent& neu, const PlanOptions& options);

// CreateRecord(site, neu, makesFolders, options): builds neu where no file
// stands, first making the missing folders of its path when makesFolders
// (RF_FOLDERS).
PlannedRecord CreateRecord(const RecordSite& site, const NewContent& neu, bool makesFolders,
                           const PlanOptions& options);

// TouchRecord(site, flags, crc, size, mtime, options): the time-only record
// that expects content crc of size bytes and sets mtime.
PlannedRecord TouchRecord(const RecordSite& site, uint8_t flags, uint32_t crc, uint64_t size,
                          int64_t mtime, const PlanOptions& options);

// DeleteRecord(site, removesFolders, options): removes the file, then, when
// removesFolders (RF_FOLDERS), the folders of its path it leaves empty.
PlannedRecord DeleteRecord(const RecordSite& site, bool removesFolders,
                           const PlanOptions& options);

// DocumentRecord(dir, name, shownPath): opens the document dir\name at the
// end of the run.
PlannedRecord DocumentRecord(const std::string& dir, const std::string& name,
                             const std::string& shownPath);

}  // namespace mkupdate

#endif
