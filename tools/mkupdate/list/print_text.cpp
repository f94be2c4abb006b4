// The listing as text.
#include <stdio.h>

#include "container/format.h"
#include "list/print.h"

namespace mkupdate {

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

}  // namespace mkupdate
