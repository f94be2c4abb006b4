// What the planner and the check learn of the files by reading them (each
// file's CRC-32, and whether an old file holds the same bytes as the new
// one of its path), learnt ahead for the whole trees at once: on several
// threads, the largest files first, within the memory budget. A fact not
// learnt ahead is found when asked, as without it.
#ifndef MKUPDATE_FILE_FACTS_H
#define MKUPDATE_FILE_FACTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "scan/tree_scan.h"

namespace mkupdate {

// LearnFileFacts(olds, neu, threads, budget): the CRC-32 of every file of
// the trees that a record could load, and for each new file the comparison
// with each old file of the same path and size. A file that cannot be read
// is left to be refused when asked.
void LearnFileFacts(const std::vector<Tree>& olds, const Tree& neu, unsigned threads,
                    uint64_t budget);

// KnownCrc(hostPath, crc), KnownSame(a, b, same): a fact learnt ahead;
// false when it is not known.
bool KnownCrc(const std::string& hostPath, uint32_t* crc);
bool KnownSame(const std::string& a, const std::string& b, bool* same);

// ForgetFileFacts(): every fact forgotten (the files may change).
void ForgetFileFacts();

}  // namespace mkupdate

#endif
