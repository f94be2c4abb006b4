// The listing as one JSON object.
#include <stdio.h>

#include "container/format.h"
#include "list/json_string.h"
#include "list/print.h"

namespace mkupdate {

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

}  // namespace mkupdate
