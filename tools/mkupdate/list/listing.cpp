// Reading the listing by the shared record reader, and describing each
// record from its layout and its body's chunks.
#include "list/listing.h"

#include <stdio.h>

#include "container/format.h"
#include "host_only/readable_records.h"
#include "list/outside.h"
#include "winnames/cp932.h"

namespace mkupdate {
namespace {

// Where a target lies, as the update executable resolves it.
const char PRODUCT_FOLDER[] = "<product>";
const char WINDOWS_FOLDER[] = "<windows>";

// TextAt(data, at, length): the Shift-JIS string at `at` as UTF-8.
std::string TextAt(const uint8_t* data, uint32_t at, uint32_t length) {
  return host::Cp932ToUtf8(std::string((const char*)data + at, length));
}

// TargetOf(data, r): the target as the update executable joins it: the
// directory string ('*' first: below the Windows directory, which the
// directory continues directly), a backslash, the name.
std::string TargetOf(const uint8_t* data, const RecordLayout& r) {
  std::string name = TextAt(data, r.nameAt, r.nameLength);
  std::string dir = r.hasDirectory ? TextAt(data, r.directoryAt, r.directoryLength) : "";
  if (!dir.empty() && dir[0] == WINDOWS_DIR_MARK) {
    dir.erase(0, 1);
    return std::string(WINDOWS_FOLDER) + dir + "\\" + name;
  }
  return std::string(PRODUCT_FOLDER) + "\\" + (dir.empty() ? "" : dir + "\\") + name;
}

// TimeOf(data, r): the six time fields.
std::string TimeOf(const uint8_t* data, const RecordLayout& r) {
  const uint8_t* h = data + r.offset;
  char text[40];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", ReadU16(h + RH_YEAR),
           h[RH_MONTH], h[RH_DAY], h[RH_HOUR], h[RH_MINUTE], h[RH_SECOND]);
  return text;
}

// WalkBody(data, size, r, listed, end): counts the chunks of a stream body;
// false at the first chunk that does not fit, with *end at it.
bool WalkBody(const uint8_t* data, uint32_t size, ListedRecord* listed, uint32_t* end) {
  const RecordLayout& r = listed->layout;
  ChunkWalk walk;
  StartChunkWalk(&walk, data, size, r.bodyAt, r.newSize);
  ChunkView chunk;
  do {
    if (!NextChunk(&walk, &chunk)) {
      *end = walk.position;
      return false;
    }
    if (chunk.copy) {
      listed->copyChunks++;
      listed->copiedBytes += chunk.length;
    } else {
      listed->literalChunks++;
      listed->literalBytes += chunk.length;
    }
  } while (!ChunkWalkEnded(&walk));
  *end = walk.position;
  return true;
}

// DescribeRecord(data, end, listed, after): the listed fields of the record
// whose layout listed holds, and its body's chunks; after gets where the
// body ends, or the first chunk that does not fit (then false).
bool DescribeRecord(const uint8_t* data, uint32_t end, ListedRecord* listed, uint32_t* after) {
  const RecordLayout& r = listed->layout;
  listed->kind = KindName(KindOfBody(r.kind));
  listed->target = TargetOf(data, r);
  listed->description = TextAt(data, r.descriptionAt, r.descriptionLength);
  listed->time = TimeOf(data, r);
  listed->outside = OutsideOf(data, r);
  *after = r.bodyAt;
  bool whole = true;
  // A marker cut off by the end of the data still counts: only its word
  // is ever read.
  if (r.kind == BODY_TOUCH) {
    *after = TouchMarkerEnd(end, r);
  } else if (r.kind == BODY_STREAM_CREATE || r.kind == BODY_STREAM_CONTENT) {
    whole = WalkBody(data, end, listed, after);
  }
  listed->bodySize = *after - r.bodyAt;
  return whole;
}


// Damage(listing, record, offset, problem): notes where reading stops.
void Damage(Listing* listing, uint32_t record, uint32_t offset, const std::string& problem) {
  listing->damaged = true;
  listing->damagedRecord = record;
  listing->damagedOffset = offset;
  listing->problem = problem;
}


}  // namespace

void ReadListing(const uint8_t* data, uint32_t size, Listing* listing) {
  ReadableFile file = ReadRecords(data, size);
  uint32_t end = file.dataEnd;
  listing->fileSize = size;
  listing->dataEnd = end;
  if (file.end == READING_NO_CONTAINER) {
    // A bare stub, or no update executable at all: nothing is damaged.
    listing->endNote = std::string(NO_CONTAINER) + ": no record magic from offset " +
                       std::to_string(RECORD_SCAN_START) + " on (a bare stub, or no update executable)";
    return;
  }
  listing->found = true;
  listing->containerOffset = file.firstRecord;
  uint32_t after = file.firstRecord;
  for (const RecordLayout& layout : file.records) {
    ListedRecord listed;
    listed.layout = layout;
    // A damaged body leaves after at the chunk that does not fit.
    DescribeRecord(data, end, &listed, &after);
    listing->records.push_back(listed);
  }
  listing->containerEnd = after;
  uint32_t count = (uint32_t)file.records.size();
  switch (file.end) {
    case READING_CUT_SHORT:
      listing->containerEnd = end;
      return Damage(listing, count + 1, file.stoppedAt,
                    "the header or a string runs past the end of the data");
    case READING_BAD_VERSION:
      listing->containerEnd = file.stoppedAt;
      return Damage(listing, count + 1, file.stoppedAt,
                    "format version " + std::to_string(file.refusedVersion) + " is above " +
                        std::to_string(MAX_FORMAT_VERSION) + "; the update executable refuses it");
    case READING_DAMAGED_BODY:
      return Damage(listing, count, after, "a chunk does not fit in the data");
    case READING_AT_DOCUMENT: {
      uint32_t left = end - after;
      listing->endNote = "reading ends at the document record" +
                         (left ? "; " + std::to_string(left) + " bytes after it are not read"
                               : std::string());
      return;
    }
    case READING_DATA_ENDED:
      listing->endNote = "the data ends after record " + std::to_string(count);
      return;
    case READING_DAMAGED_AFTER:
      return Damage(listing, count, after,
                    std::to_string(end - after) +
                        " bytes after the record are neither a record nor the end of the data");
    case READING_NO_CONTAINER:
      return;
  }
}


std::string FlagNames(uint8_t flags, BodyKind kind) {
  static const struct {
    uint8_t bit;
    const char* name;
  } NAMES[] = {{RF_LENIENT, "lenient"}, {RF_NO_BACKUP, "no-backup"},
               {RF_CREATE, "create"},   {RF_DELETE, "delete"},
               {RF_DOCUMENT, "document"}};
  std::string out;
  uint8_t known = 0;
  for (const auto& n : NAMES) {
    known |= n.bit;
    if (flags & n.bit) out += (out.empty() ? "" : ",") + std::string(n.name);
  }
  const char* folders = kind == BODY_STREAM_CREATE ? "makes-folders"
                        : kind == BODY_DELETE      ? "removes-emptied-folders"
                                                   : nullptr;
  if ((flags & RF_FOLDERS) && folders) {
    known |= RF_FOLDERS;
    out += (out.empty() ? "" : ",") + std::string(folders);
  }
  if (flags & ~known) {
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", flags & ~known);
    out += (out.empty() ? "" : ",") + std::string(hex);
  }
  return out.empty() ? "-" : out;
}


std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08X", value);
  return text;
}

Totals TotalsOf(const Listing& listing) {
  Totals t;
  for (const ListedRecord& r : listing.records) {
    t.kinds[KindOfBody(r.layout.kind)]++;
    t.literal += r.literalBytes;
    t.copied += r.copiedBytes;
  }
  return t;
}


}  // namespace mkupdate
