// Comparing what a run left in the scratch folder with what it should, and
// the files no record names between the two trees.
#ifndef MKUPDATE_CHECK_COMPARE_H
#define MKUPDATE_CHECK_COMPARE_H

#include <map>
#include <string>

#include "check/container_records.h"
#include "check/expect.h"
#include "check/scratch.h"

namespace mkupdate {

// CompareScratch(s, expected): the files left in the scratch folder are
// exactly the expected ones, in bytes and time.
bool CompareScratch(Scratch* s, const std::map<std::string, Expectation>& expected);

// CheckUnnamed(s, container): files that no record updates, creates,
// deletes or stamps (a document record only opens its file) are the same in
// both versions, in bytes and time.
bool CheckUnnamed(Scratch* s, const WalkedContainer& container);

}  // namespace mkupdate

#endif
