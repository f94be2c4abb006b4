// The records of a packed file as the update executable reads them, listed
// at once, and how reading them ends (host only: the maker's check and
// --list, and the fuzz support).
#ifndef UPDATE_HOST_ONLY_READABLE_RECORDS_H
#define UPDATE_HOST_ONLY_READABLE_RECORDS_H

#include <stdint.h>

#include <vector>

#include "container/walk.h"

// How reading the records of a file ends.
enum ReadingEnd {
  READING_NO_CONTAINER,   // no record magic from RECORD_SCAN_START on
  READING_CUT_SHORT,      // a header or string runs past the data (not listed)
  READING_BAD_VERSION,    // a format version the update executable refuses (not listed)
  READING_DAMAGED_BODY,   // the last record's body does not fit in the data
  READING_AT_DOCUMENT,    // the last record is a document record: reading ends there
  READING_DATA_ENDED,     // the data ends after the last record
  READING_DAMAGED_AFTER,  // the bytes after the last record are neither a record nor the end
};

// The records of a file, in order, and where and why reading ended.
struct ReadableFile {
  uint32_t dataEnd = 0;      // DataEnd of the file
  uint32_t firstRecord = 0;  // the first magic, unless READING_NO_CONTAINER
  std::vector<RecordLayout> records;
  ReadingEnd end = READING_NO_CONTAINER;
  uint32_t stoppedAt = 0;        // the magic of the record not listed (cut short, refused)
  uint32_t refusedVersion = 0;   // with READING_BAD_VERSION
};

// ReadRecords(file, fileSize): every record the update executable reads
// from the file, by the walk of walk.h over the data up to DataEnd.
ReadableFile ReadRecords(const uint8_t* file, uint32_t fileSize);

// ReadableRecords(file, fileSize): the layouts of ReadRecords alone; empty
// when the file holds no record magic.
std::vector<RecordLayout> ReadableRecords(const uint8_t* file, uint32_t fileSize);

#endif
