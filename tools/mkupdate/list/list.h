// --list: what an existing update executable will do, read with the walk
// that the update executable itself uses (container/walk.h).
#ifndef MKUPDATE_LIST_H
#define MKUPDATE_LIST_H

#include <string>

namespace mkupdate {

// ListUpdate(path, json): prints, on stdout, every record of the update
// executable at path (kind, flags, target, CRC-32s and sizes, time,
// description, body), the totals and where the container lies; as text or
// as one JSON object. Reading stops where the update executable would stop:
// at a document record, at the end of the data, or at damage, which is
// reported with the record and offset. The exit code: 0 when the data
// reads to its end, 1 when the file cannot be read, holds no container or
// is damaged (the records before the damage are still listed).
int ListUpdate(const std::string& path, bool json);

}  // namespace mkupdate

#endif
