// A run of the check and what it did: the tree the engine starts from, the
// tree it must leave, and the outcome reported back.
#ifndef MKUPDATE_CHECK_OUTCOME_H
#define MKUPDATE_CHECK_OUTCOME_H

#include <stdint.h>

#include <string>

#include "scan/tree_scan.h"

namespace mkupdate {

// One run to check: the engine applies the update to a copy of start, and
// the result must be target. Elsewhere: start is an empty folder, as a
// user's downloads, where the run must stop at the loader's box and leave
// nothing.
struct CheckRun {
  const Tree* start;
  const Tree* target;
  std::string label;  // for the report
  bool elsewhere = false;
};

// What one run did, for the report.
struct CheckOutcome {
  bool passed = false;
  uint32_t records = 0;   // records the container holds
  uint32_t copied = 0;    // old files copied into the scratch folder
  uint32_t compared = 0;  // paths compared after the run
  std::string error;      // why it did not pass
  bool makersOwn = false; // the error is the maker's own (its scratch folder, its
                          // memory, its open files), not one of this run's version
};

}  // namespace mkupdate

#endif
