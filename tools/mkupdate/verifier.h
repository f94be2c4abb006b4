// The verifier: applies a built update executable in memory, record by
// record as the update executable reads it, to an old tree and compares the
// outcome with the new tree.
#ifndef MKUPDATE_VERIFIER_H
#define MKUPDATE_VERIFIER_H

#include <stdint.h>

#include <string>

#include "container/writer.h"
#include "tree_scan.h"

namespace mkupdate {

// What one simulated run did.
struct RunOutcome {
  uint32_t applied = 0;   // records that changed a file
  uint32_t skipped = 0;   // records passed over (lenient mismatch, existing file)
  bool document = false;  // the run ended by opening a document
};

// SimulateRun(exe, containerStart, start, target, outcome, error): runs the
// records of exe on the files of start and checks that the run ends
// normally and leaves exactly the files, contents and last-write times of
// target. containerStart is where the first record must be found. False
// with the first difference or failure the update executable would meet.
bool SimulateRun(const writer::Bytes& exe, size_t containerStart, const Tree& start,
                 const Tree& target, RunOutcome* outcome, std::string* error);

}  // namespace mkupdate

#endif
