// The plan: the records the maker will write, in container order, with the
// options that shape them and what the planner has to say about them.
#ifndef MKUPDATE_PLAN_PLAN_H
#define MKUPDATE_PLAN_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "container/format.h"
#include "plan/record_kind.h"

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

}  // namespace mkupdate

#endif
