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
  DiffOptions diff;
  bool quiet = false;  // no progress on stderr
};

struct BuildStats {
  uint32_t records[KIND_COUNT] = {0, 0, 0, 0, 0};
  uint64_t oldBytes = 0;   // old contents diffed against
  uint64_t newBytes = 0;   // new contents produced
  uint64_t chunks = 0;
};

// SetRecordTime(mtime, record): the six time fields from the maker's local time.
void SetRecordTime(int64_t mtime, writer::Record* record);

// BuildContainer(plan, options, container, stats, error): every record of
// plan encoded, back to back. False with a message when a file cannot be
// read (with the system's reason), has changed since it was planned, or
// finds no memory for its diff (with the memory it needed: DiffMemory).
bool BuildContainer(const Plan& plan, const BuildOptions& options,
                    writer::Bytes* container, BuildStats* stats, std::string* error);

}  // namespace mkupdate

#endif
