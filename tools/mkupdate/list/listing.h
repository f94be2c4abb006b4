// What --list reads of an update executable: each record the update
// executable reads, described (kind, flags, target, CRC-32s, sizes, time,
// body), and where and why reading stopped; the facts both printings show.
#ifndef MKUPDATE_LIST_LISTING_H
#define MKUPDATE_LIST_LISTING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "container/walk.h"
#include "plan/record_kind.h"

namespace mkupdate {

// One record as listed.
struct ListedRecord {
  RecordLayout layout;
  std::string kind;
  std::string target;       // UTF-8, "<product>\A\B.DLL" or "<windows>\..."
  std::string description;  // UTF-8
  std::string time;         // "YYYY-MM-DD hh:mm:ss", the user's local time
  std::string outside;      // why the target lies outside the product folder; "" inside
  uint32_t bodySize = 0;
  uint32_t copyChunks = 0, literalChunks = 0;
  uint64_t copiedBytes = 0, literalBytes = 0;
};

// The whole listing.
struct Listing {
  uint32_t fileSize = 0;
  uint32_t dataEnd = 0;       // where a certificate table begins, or fileSize
  bool found = false;         // a first record was found
  uint32_t containerOffset = 0;
  uint32_t containerEnd = 0;  // where reading stopped
  std::vector<ListedRecord> records;
  bool damaged = false;
  uint32_t damagedRecord = 0;  // 1-based; the record being read or just read
  uint32_t damagedOffset = 0;
  std::string problem;         // empty when the data reads to its end
  std::string endNote;         // how reading ended when it was not damaged; for a
                               // file without a record, NO_CONTAINER first
};

// The words for a file with no record: no container at all, not damage.
const char NO_CONTAINER[] = "no container";


// ReadListing(data, size, listing): the container of the file image, read
// by the records' shared reader, each record described.
void ReadListing(const uint8_t* data, uint32_t size, Listing* listing);

// FlagNames(flags, kind): the set flags by name, unknown bits in hex; "-"
// for none. RF_FOLDERS is named by what it does for the kind: it acts on
// create and delete records only.
std::string FlagNames(uint8_t flags, BodyKind kind);

// Hex(value): eight hex digits.
std::string Hex(uint32_t value);

// Totals(listing, count, bytes): records per kind, literal and copied bytes.
struct Totals {
  unsigned kinds[KIND_COUNT] = {0, 0, 0, 0, 0};
  uint64_t literal = 0, copied = 0;
};

// TotalsOf(listing): the totals of the listed records.
Totals TotalsOf(const Listing& listing);

}  // namespace mkupdate

#endif
