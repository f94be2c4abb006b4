// The old versions' contents of one file: each must be loadable by the
// update executable, and contents that share a CRC-32 must be one content,
// since a record tells contents apart by CRC-32 alone.
#ifndef MKUPDATE_PLAN_OLD_CONTENTS_H
#define MKUPDATE_PLAN_OLD_CONTENTS_H

#include <string>
#include <vector>

#include "plan/record_builders.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// CheckLoadable(old, error): false, with the refusal, for an old file too
// large for the update executable to load (never the same as a new file,
// which is not either).
bool CheckLoadable(const TreeFile& old, std::string* error);

// AddDistinct(content, tree, distinct, error): content added to distinct
// unless it is there already; false when another content of distinct has
// its CRC-32 but other bytes (content lies in tree).
bool AddDistinct(const OldContent& content, const Tree& tree, std::vector<OldContent>* distinct,
                 std::string* error);

}  // namespace mkupdate

#endif
