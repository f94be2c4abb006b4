// Listing an update executable: one pass of the container walk gathers the
// records and where reading stopped; text and JSON print the same facts.
#include "list/list.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "common/limits.h"
#include "container/format.h"
#include "container/walk.h"
#include "host_only/readable_records.h"
#include "list/json_string.h"
#include "plan/record_kind.h"
#include "scan/tree_scan.h"
#include "winnames/cp932.h"

namespace mkupdate {
namespace {

const int LIST_OK = 0;
// Damaged, no container, or not read at all.
const int LIST_NOT_READ = 1;

// The largest file the update executable can load: its offsets are 32-bit.
const uint64_t LOADABLE_SIZE = 0xFFFFFFFFu;

// Where a target lies, as the update executable resolves it.
const char PRODUCT_FOLDER[] = "<product>";
const char WINDOWS_FOLDER[] = "<windows>";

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
  std::string endNote;         // how reading ended when it was not damaged
};

// The words for a file with no record: no container at all, not damage.
const char NO_CONTAINER[] = "no container";

// FlagNames(flags, kind): the set flags by name, unknown bits in hex; "-"
// for none. RF_FOLDERS is named by what it does for the kind: it acts on
// create and delete records only.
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

// PathParts(cp932): the parts of a path between its separators; Windows
// takes "/" for one as well as "\\" (a "\\" that is the second byte of a
// double-byte character is none; "/" never is).
std::vector<std::string> PathParts(const std::string& cp932) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < cp932.size(); i++) {
    uint8_t c = (uint8_t)cp932[i];
    if (c == '\\' || c == '/') {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back((char)c);
    if (IsLeadByte(c) && i + 1 < cp932.size()) parts.back().push_back(cp932[++i]);
  }
  return parts;
}

// OutsideOf(data, r): why the record's target lies outside the product
// folder, as the update executable joins it (folder, directory string,
// backslash, name), or "" when it lies below it.
std::string OutsideOf(const uint8_t* data, const RecordLayout& r) {
  std::string dir(r.hasDirectory ? (const char*)data + r.directoryAt : "",
                  r.hasDirectory ? r.directoryLength : 0);
  if (!dir.empty() && dir[0] == WINDOWS_DIR_MARK) return "below the Windows directory";
  std::string name((const char*)data + r.nameAt, r.nameLength);
  std::string path = dir.empty() ? name : dir + "\\" + name;
  std::vector<std::string> parts = PathParts(path);
  if (parts[0].empty()) {
    return "an absolute path (a separator first), meant for elsewhere; Windows joins it to "
           "the product folder's path";
  }
  int depth = 0;
  for (const std::string& part : parts) {
    if (part.find(':') != std::string::npos) {
      return "a ':' in \"" + host::Cp932ToUtf8(part) + "\" (a drive or a stream, no folder below "
             "the product folder)";
    }
    if (part == "..") depth--;
    else if (!part.empty() && part != ".") depth++;
    if (depth < 0) return "\"..\" climbs out of the product folder";
  }
  return "";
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

// ReadListing(data, size, listing): the container of the file image, read
// by the records' shared reader, each record described.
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

// Hex(value): eight hex digits.
std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Totals(listing, count, bytes): records per kind, literal and copied bytes.
struct Totals {
  unsigned kinds[KIND_COUNT] = {0, 0, 0, 0, 0};
  uint64_t literal = 0, copied = 0;
};
Totals TotalsOf(const Listing& listing) {
  Totals t;
  for (const ListedRecord& r : listing.records) {
    t.kinds[KindOfBody(r.layout.kind)]++;
    t.literal += r.literalBytes;
    t.copied += r.copiedBytes;
  }
  return t;
}

// PrintText(path, listing): the listing for a person.
void PrintText(const std::string& path, const Listing& l) {
  printf("%s: %u bytes", path.c_str(), l.fileSize);
  if (l.dataEnd < l.fileSize) {
    printf(", certificate table at offset %u, %u bytes (signed; the data ends where it begins)",
           l.dataEnd, l.fileSize - l.dataEnd);
  }
  printf("\n");
  for (size_t i = 0; i < l.records.size(); i++) {
    const ListedRecord& r = l.records[i];
    const RecordLayout& h = r.layout;
    printf("record %zu at offset %u: %s, version %u, flags 0x%02X (%s)\n", i + 1, h.offset,
           r.kind.c_str(), h.version, h.flags, FlagNames(h.flags, h.kind).c_str());
    printf("  target       %s\n", r.target.c_str());
    if (!r.outside.empty()) printf("  warning      outside the product folder: %s\n", r.outside.c_str());
    printf("  description  %s\n", r.description.c_str());
    if (h.kind == BODY_DOCUMENT) continue;
    printf("  old          update CRC-32 %s, %u bytes\n", Hex(h.oldCrc).c_str(), h.oldSize);
    printf("  new          update CRC-32 %s, %u bytes\n", Hex(h.newCrc).c_str(), h.newSize);
    printf("  time         %s (%s)\n", r.time.c_str(),
           h.kind == BODY_DELETE ? "not used by a delete record" : "the user's local time");
    if (h.kind == BODY_STREAM_CREATE || h.kind == BODY_STREAM_CONTENT) {
      printf("  body         %u bytes: %u copy chunks (%llu bytes), %u literal chunks (%llu bytes)\n",
             r.bodySize, r.copyChunks, (unsigned long long)r.copiedBytes, r.literalChunks,
             (unsigned long long)r.literalBytes);
    } else {
      printf("  body         %u bytes\n", r.bodySize);
    }
  }
  Totals t = TotalsOf(l);
  printf("%zu record%s:", l.records.size(), l.records.size() == 1 ? "" : "s");
  for (int k = 0; k < KIND_COUNT; k++) {
    printf(" %u %s%s", t.kinds[k], KindName((RecordKind)k),
           k + 1 < KIND_COUNT ? "," : "");
  }
  printf("; %llu bytes copied, %llu literal\n", (unsigned long long)t.copied,
         (unsigned long long)t.literal);
  if (l.found) {
    printf("container at offset %u, %u bytes read\n", l.containerOffset,
           l.containerEnd - l.containerOffset);
  }
  if (l.damaged) {
    if (l.damagedRecord) {
      printf("damaged: record %u, offset %u: %s\n", l.damagedRecord, l.damagedOffset,
             l.problem.c_str());
    } else {
      printf("damaged: %s\n", l.problem.c_str());
    }
  } else {
    printf("%s\n", l.endNote.c_str());
  }
}

// PrintJson(path, listing): the listing as one JSON object.
void PrintJson(const std::string& path, const Listing& l) {
  printf("{\n  \"file\": %s,\n  \"size\": %u,\n  \"dataEnd\": %u,\n", json::String(path).c_str(),
         l.fileSize, l.dataEnd);
  if (l.dataEnd < l.fileSize) {
    printf("  \"certificateTable\": {\"offset\": %u, \"size\": %u},\n", l.dataEnd,
           l.fileSize - l.dataEnd);
  } else {
    printf("  \"certificateTable\": null,\n");
  }
  printf("  \"crc\": \"the update's CRC-32: initial value 0, no final XOR\",\n");
  if (l.found) {
    printf("  \"container\": {\"offset\": %u, \"bytesRead\": %u},\n", l.containerOffset,
           l.containerEnd - l.containerOffset);
  } else {
    printf("  \"container\": null,\n");
  }
  printf("  \"records\": [");
  for (size_t i = 0; i < l.records.size(); i++) {
    const ListedRecord& r = l.records[i];
    const RecordLayout& h = r.layout;
    printf("%s\n    {\"index\": %zu, \"offset\": %u, \"kind\": \"%s\", \"version\": %u, "
           "\"flags\": %u, \"flagNames\": %s,\n     \"target\": %s, \"outside\": %s, "
           "\"description\": %s",
           i ? "," : "", i + 1, h.offset, r.kind.c_str(), h.version, h.flags,
           json::String(FlagNames(h.flags, h.kind)).c_str(), json::String(r.target).c_str(),
           r.outside.empty() ? "null" : json::String(r.outside).c_str(),
           json::String(r.description).c_str());
    if (h.kind != BODY_DOCUMENT) {
      printf(",\n     \"oldCrc\": \"%s\", \"oldSize\": %u, \"newCrc\": \"%s\", \"newSize\": %u, "
             "\"time\": \"%s\",\n     \"bodySize\": %u, \"copyChunks\": %u, \"copiedBytes\": %llu, "
             "\"literalChunks\": %u, \"literalBytes\": %llu",
             Hex(h.oldCrc).c_str(), h.oldSize, Hex(h.newCrc).c_str(), h.newSize, r.time.c_str(),
             r.bodySize, r.copyChunks, (unsigned long long)r.copiedBytes, r.literalChunks,
             (unsigned long long)r.literalBytes);
    }
    printf("}");
  }
  printf("%s],\n", l.records.empty() ? "" : "\n  ");
  Totals t = TotalsOf(l);
  printf("  \"totals\": {\"records\": %zu", l.records.size());
  for (int k = 0; k < KIND_COUNT; k++) {
    printf(", %s: %u", json::String(KindName((RecordKind)k)).c_str(),
           t.kinds[k]);
  }
  printf(", \"copiedBytes\": %llu, \"literalBytes\": %llu},\n", (unsigned long long)t.copied,
         (unsigned long long)t.literal);
  printf("  \"complete\": %s,\n", l.damaged || !l.found ? "false" : "true");
  if (l.damaged) {
    printf("  \"damage\": {\"record\": %u, \"offset\": %u, \"problem\": %s}\n}\n", l.damagedRecord,
           l.damagedOffset, json::String(l.problem).c_str());
  } else {
    printf("  \"end\": %s\n}\n", json::String(l.endNote).c_str());
  }
}

// ReadAll(fd, data, size): exactly size bytes from fd; false when the file
// is shorter (it changed since its size was taken) or cannot be read.
bool ReadAll(int fd, uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (uint32_t)n;
  }
  return true;
}

// LoadFile(path, data, size, error): the whole file in one block of its own
// size (the caller frees *data); false with the reason. Anything but a
// regular file is refused (opening does not wait for a FIFO's writer), and a
// file the update executable could not load from its size, before any
// reading.
bool LoadFile(const std::string& path, uint8_t** data, uint32_t* size, std::string* error) {
  *data = nullptr;
  struct stat st;
  const char* kind;
  int fd = OpenRegularFile(path, &st, &kind);
  if (fd < 0) {
    *error = kind ? path + " is " + kind + ", not a regular file; --list reads an update executable"
                  : "cannot read " + path + ": " + SystemError(errno);
    return false;
  }
  bool ok = true;
  if ((uint64_t)st.st_size > LOADABLE_SIZE) {
    *error = path + ": 4 GiB or more; the update executable cannot load it";
    ok = false;
  } else {
    *size = (uint32_t)st.st_size;
    // One byte at least: malloc(0) may give no block.
    *data = (uint8_t*)malloc(*size ? *size : 1);
    if (!*data) {
      *error = path + ": not enough memory to read its " + std::to_string(*size) + " bytes";
      ok = false;
    } else if (!ReadAll(fd, *data, *size)) {
      *error = "cannot read " + path + ": it changed while being read or a read failed";
      ok = false;
    }
  }
  close(fd);
  if (!ok) {
    free(*data);
    *data = nullptr;
  }
  return ok;
}

}  // namespace

int ListUpdate(const std::string& path, bool json) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  std::string error;
  if (!LoadFile(path, &data, &size, &error)) {
    fprintf(stderr, "mkupdate: %s\n", error.c_str());
    return LIST_NOT_READ;
  }
  Listing listing;
  // The records are kept for the totals: a file of very many records can
  // need more memory than the file itself.
  try {
    ReadListing(data, size, &listing);
  } catch (const std::bad_alloc&) {
    free(data);
    uint64_t held = size + listing.records.size() * sizeof(ListedRecord);
    fprintf(stderr, "mkupdate: %s\n",
            MemoryRefusal(path + " (--list, after " + std::to_string(listing.records.size()) +
                              " records)",
                          held * 2)
                .c_str());
    return LIST_NOT_READ;
  }
  free(data);
  if (json) {
    PrintJson(path, listing);
  } else {
    PrintText(path, listing);
  }
  if (listing.damaged) {
    fprintf(stderr, "mkupdate: %s: damaged: %s\n", path.c_str(), listing.problem.c_str());
  } else if (!listing.found) {
    fprintf(stderr, "mkupdate: %s: %s\n", path.c_str(), listing.endNote.c_str());
  }
  return listing.damaged || !listing.found ? LIST_NOT_READ : LIST_OK;
}

}  // namespace mkupdate
