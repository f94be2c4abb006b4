// The builder: encodes the planned records into one container, diffing each
// changed file.
#ifndef MKUPDATE_BUILDER_H
#define MKUPDATE_BUILDER_H

#include <stdint.h>

#include <string>

#include "host_only/writer.h"
#include "diff/diff_engine.h"
#include "plan/planner.h"

namespace mkupdate {

struct BuildOptions {
  uint32_t formatVersion = DEFAULT_FORMAT_VERSION;
  // diff.threads also says how many files are diffed at once (0: one per
  // processor); each diff's match search keeps that many threads.
  DiffOptions diff;
  // The memory the diffs running at once may hold, with the records made
  // so far (jobs/job_pool.h); 0: DefaultMemoryBudget().
  uint64_t memoryBudget = 0;
  bool quiet = false;    // no progress on stderr
  bool verbose = false;  // the index and search time of each large file on stderr
};

struct BuildStats {
  uint32_t records[KIND_COUNT] = {0, 0, 0, 0, 0};
  uint64_t oldBytes = 0;   // old contents diffed against
  uint64_t newBytes = 0;   // new contents produced
  uint64_t chunks = 0;
  // Seconds spent on the old files' indexes and on the match searches with
  // their parses, summed over the files (which run side by side).
  double indexSeconds = 0, searchSeconds = 0;
};

// SetRecordTime(mtime, record): the six time fields from the maker's local time.
void SetRecordTime(int64_t mtime, writer::Record* record);

// BuildContainer(plan, options, container, stats, error): every record of
// plan encoded, back to back, the same bytes for every thread count and
// budget; the files are diffed side by side, the largest first. False with
// a message when a file cannot be read or has changed since it was planned.
bool BuildContainer(const Plan& plan, const BuildOptions& options,
                    writer::Bytes* container, BuildStats* stats, std::string* error);

}  // namespace mkupdate

#endif
