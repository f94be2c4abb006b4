// Whether a record's target lies outside the product folder, as the update
// executable joins it: an update made elsewhere may write anywhere.
#ifndef MKUPDATE_LIST_OUTSIDE_H
#define MKUPDATE_LIST_OUTSIDE_H

#include <stdint.h>

#include <string>

#include "container/walk.h"

namespace mkupdate {

// OutsideOf(data, r): why the record's target (folder, directory string,
// backslash, name) lies outside the product folder: below the Windows
// directory, ".." climbing out, an absolute path, a ':' (a drive or a
// stream); "" when it lies below it.
std::string OutsideOf(const uint8_t* data, const RecordLayout& r);

}  // namespace mkupdate

#endif
