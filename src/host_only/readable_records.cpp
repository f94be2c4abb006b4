// Listing the records by the shared walk.
#include "host_only/readable_records.h"

#include "container/data_end.h"

std::vector<RecordLayout> ReadableRecords(const uint8_t* file, uint32_t fileSize) {
  std::vector<RecordLayout> records;
  uint32_t end = DataEnd(file, fileSize);
  uint32_t at = 0;
  if (!FindFirstRecord(file, end, &at)) return records;
  for (;;) {
    RecordLayout layout;
    if (ReadRecordLayout(file, end, at, &layout) != LAYOUT_OK) break;
    records.push_back(layout);
    if (layout.kind == BODY_DOCUMENT) break;
    uint32_t after = 0;
    if (!SkipRecordBody(file, end, layout, &after)) break;
    if (LookAfterRecord(file, fileSize, end, after) != NEXT_RECORD) break;
    at = after;
  }
  return records;
}
