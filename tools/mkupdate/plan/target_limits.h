// The limits that the update executable meets on the user's machine, known
// before the update is built: the path length of the ANSI file calls and
// the memory that the 32-bit program can hold at once.
#ifndef MKUPDATE_TARGET_LIMITS_H
#define MKUPDATE_TARGET_LIMITS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "plan/planner.h"

namespace mkupdate {

// The longest path the ANSI file calls take, in characters (MAX_PATH less
// its terminating 0), unless the machine has long paths enabled.
const size_t WINDOWS_MAX_PATH = 259;
// The shortest product folder there is, a drive's root: "C:\".
const size_t SHORTEST_PRODUCT_FOLDER = 3;
// The product folder the warning assumes unless told otherwise:
// "C:\Program Files (x86)\Vendor\Product\".
const size_t DEFAULT_PRODUCT_FOLDER = 38;

// CheckPathLimits(plan, productFolder, warnings, error): false when a
// record's path, or "UPDATE.TMP" or the backup beside it, passes 259
// characters (or the 511 bytes of the path buffer) even under "C:\";
// a warning naming the file when it needs a product folder shorter than
// productFolder characters (the folder with its closing backslash).
bool CheckPathLimits(const Plan& plan, size_t productFolder,
                     std::vector<std::string>* warnings, std::string* error);

// What the stub is, from its PE header.
struct StubKind {
  bool is32Bit = false;
  bool largeAddressAware = false;  // IMAGE_FILE_LARGE_ADDRESS_AWARE
};

// CheckMemory(plan, exeSize, stub, error): false, with the number and what
// to do, when a record needs more memory at once than the 32-bit stub can
// have: its own file (exeSize), the old file and the read-back new file.
// A 64-bit stub has no such limit below the 4 GiB file limit.
bool CheckMemory(const Plan& plan, uint64_t exeSize, const StubKind& stub,
                 std::string* error);

// CheckLimits(plan, productFolder, stubSize, stub, warnings, error):
// CheckPathLimits, then CheckMemory with the least the executable can be
// (the stub and the created files' bytes), before anything is diffed.
bool CheckLimits(const Plan& plan, size_t productFolder, uint64_t stubSize,
                 const StubKind& stub, std::vector<std::string>* warnings,
                 std::string* error);

}  // namespace mkupdate

#endif
