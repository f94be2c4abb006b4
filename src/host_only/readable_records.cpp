// Listing the records by the shared walk, as the record loop takes them.
#include "host_only/readable_records.h"

#include "container/data_end.h"

ReadableFile ReadRecords(const uint8_t* file, uint32_t fileSize) {
  ReadableFile out;
  out.dataEnd = DataEnd(file, fileSize);
  uint32_t end = out.dataEnd;
  uint32_t at = 0;
  if (!FindFirstRecord(file, end, &at)) return out;
  out.firstRecord = at;
  for (;;) {
    RecordLayout layout;
    LayoutStatus status = ReadRecordLayout(file, end, at, &layout);
    if (status != LAYOUT_OK) {
      out.stoppedAt = at;
      out.end = READING_CUT_SHORT;
      if (status == LAYOUT_BAD_VERSION) {
        out.end = READING_BAD_VERSION;
        out.refusedVersion = layout.version;
      }
      return out;
    }
    out.records.push_back(layout);
    if (layout.kind == BODY_DOCUMENT) {
      out.end = READING_AT_DOCUMENT;
      return out;
    }
    uint32_t after = 0;
    if (!SkipRecordBody(file, end, layout, &after)) {
      out.end = READING_DAMAGED_BODY;
      return out;
    }
    Continuation next = LookAfterRecord(file, fileSize, end, after);
    if (next != NEXT_RECORD) {
      out.end = next == DATA_ENDED ? READING_DATA_ENDED : READING_DAMAGED_AFTER;
      return out;
    }
    at = after;
  }
}

std::vector<RecordLayout> ReadableRecords(const uint8_t* file, uint32_t fileSize) {
  return ReadRecords(file, fileSize).records;
}
