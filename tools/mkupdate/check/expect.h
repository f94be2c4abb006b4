// What a run should leave in the scratch folder: each prepared path's
// expected bytes and time, or its absence, from the records and the trees.
#ifndef MKUPDATE_CHECK_EXPECT_H
#define MKUPDATE_CHECK_EXPECT_H

#include <stdint.h>

#include <map>
#include <string>

#include "check/container_records.h"
#include "check/scratch.h"

namespace mkupdate {

// What a path should hold after the run.
struct Expectation {
  bool present = false;
  std::string source;   // host path of the bytes it should hold
  int64_t mtime = 0;    // the last-write time it should have
  std::string shown;    // the path for messages
  std::string role;     // "", or what else it is (the backup of ...)
};

// Expect(s, container, expected): what every prepared path should hold, by
// key: each target the new version's file (or nothing), each backup the
// records make the old file it keeps, no UPDATE.TMP, and every other copied
// file as it was. False, with the outcome's error, when the records would
// lose an old file (two kept under one name, or a backup where the new
// version has a file).
bool Expect(Scratch* s, const WalkedContainer& container,
            std::map<std::string, Expectation>* expected);

}  // namespace mkupdate

#endif
