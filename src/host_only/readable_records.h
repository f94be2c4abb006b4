// The records of a packed file as the update executable reads them, listed
// at once (host side: the maker's verification and the fuzz support).
#ifndef UPDATE_HOST_ONLY_READABLE_RECORDS_H
#define UPDATE_HOST_ONLY_READABLE_RECORDS_H

#include <stdint.h>

#include <vector>

#include "container/walk.h"

// ReadableRecords(file, fileSize): the layout of each record the update
// executable reads from the file, in order, by the walk of walk.h over the
// data up to DataEnd: it stops before a record that cannot be read (cut
// short, a refused version), and after a document record (reading ends
// there), a damaged body, or anything but a next record behind a body.
// Empty when the file holds no record magic.
std::vector<RecordLayout> ReadableRecords(const uint8_t* file, uint32_t fileSize);

#endif
