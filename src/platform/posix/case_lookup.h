// Host paths looked up as Windows looks names up: a component that does not
// exist as spelled finds the entry whose name folds alike (winnames/fold.h).
#ifndef UPDATE_PLATFORM_POSIX_CASE_LOOKUP_H
#define UPDATE_PLATFORM_POSIX_CASE_LOOKUP_H

#include <string>

#include "winnames/fold.h"

namespace host {

// ResolveCase(hostPath): the host path of the entry that Windows would open
// for hostPath: each component that does not exist as spelled is replaced
// by an entry of its folder with the same folded name (the exact spelling
// wins); from the first component that has no entry on, the rest is kept.
std::string ResolveCase(const std::string& hostPath);

}  // namespace host

#endif
