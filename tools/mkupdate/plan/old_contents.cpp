// Old contents, told apart by CRC-32 and proven by their bytes.
#include "plan/old_contents.h"

#include "diff/diff_engine.h"
#include "plan/file_compare.h"

namespace mkupdate {

bool CheckLoadable(const TreeFile& old, std::string* error) {
  if (old.size <= DIFF_MAX_FILE_SIZE) return true;
  *error = old.shownPath + ": old file " + TOO_LARGE_TO_LOAD;
  return false;
}

bool AddDistinct(const OldContent& content, const Tree& tree, std::vector<OldContent>* distinct,
                 std::string* error) {
  // distinct never holds two contents of one CRC-32.
  for (const OldContent& c : *distinct) {
    if (c.crc != content.crc) continue;
    bool same = false;
    if (!SameFile(*c.file, *content.file, c.crc, content.crc, &same, error)) return false;
    if (same) return true;
    *error = content.file->shownPath + " in " + tree.root +
             ": two old contents share one CRC-32; the records cannot tell them apart";
    return false;
  }
  distinct->push_back(content);
  return true;
}

}  // namespace mkupdate
