// The bounds-checked walk of records and chunk streams over a byte range.
// Every length is compared with what remains before anything is read, so
// no sum can wrap around.
#include "container/walk.h"

#include "container/data_end.h"
#include "container/format.h"

namespace {

// The magic, kept rotated by one byte ("fDif"). The empty asm hides the value
// from the optimiser, so that it cannot fold the four bytes back into the
// image; the constant stands in the code, and the update executable needs no
// section of initialised writable data.
const uint32_t ROTATED_MAGIC =
    ((uint32_t)RECORD_MAGIC_3 << 0) | ((uint32_t)RECORD_MAGIC_0 << 8) |
    ((uint32_t)RECORD_MAGIC_1 << 16) | ((uint32_t)RECORD_MAGIC_2 << 24);

uint32_t RecordMagic() {
  uint32_t r = ROTATED_MAGIC;
  __asm__("" : "+r"(r));
  return (r >> 8) | (r << 24);
}

// TerminatedLength(data, size, at, length): whether a 0 byte ends the string
// at `at` before the end of the range; its length without the 0.
bool TerminatedLength(const uint8_t* data, uint32_t size, uint32_t at,
                      uint32_t* length) {
  for (uint32_t i = at; i < size; i++) {
    if (data[i] == 0) {
      *length = i - at;
      return true;
    }
  }
  return false;
}

// KindOf(data, size, layout): the body's kind from the flags and, for the
// kinds with a body, its first word.
BodyKind KindOf(const uint8_t* data, uint32_t size, RecordLayout* layout) {
  uint8_t flags = layout->flags;
  layout->bodyWordPresent = size - layout->bodyAt >= CHUNK_WORD_SIZE;
  if (flags & RF_DOCUMENT) return BODY_DOCUMENT;
  if (flags & RF_DELETE) return BODY_DELETE;
  if (layout->bodyWordPresent &&
      ReadU16(data + layout->bodyAt) == TOUCH_MARKER_WORD)
    return BODY_TOUCH;
  return (flags & RF_CREATE) ? BODY_STREAM_CREATE : BODY_STREAM_CONTENT;
}

}  // namespace

bool IsRecordMagicAt(const uint8_t* data, uint32_t size, uint32_t at) {
  if (at > size || size - at < RECORD_MAGIC_SIZE) return false;
  return ReadU32(data + at) == RecordMagic();
}

bool FindFirstRecord(const uint8_t* data, uint32_t size, uint32_t* at) {
  if (size < RECORD_MAGIC_SIZE) return false;
  for (uint32_t p = RECORD_SCAN_START; p <= size - RECORD_MAGIC_SIZE; p++) {
    if (IsRecordMagicAt(data, size, p)) {
      *at = p;
      return true;
    }
  }
  return false;
}

LayoutStatus ReadRecordLayout(const uint8_t* data, uint32_t size, uint32_t at,
                              RecordLayout* layout) {
  layout->offset = at;
  if (at > size || size - at < RECORD_HEADER_SIZE) return LAYOUT_CUT_SHORT;
  const uint8_t* h = data + at;
  layout->version =
      (uint32_t)h[RH_VERSION_MAJOR] * FORMAT_VERSION_MAJOR_UNIT + h[RH_VERSION_MINOR];
  if (layout->version > MAX_FORMAT_VERSION) return LAYOUT_BAD_VERSION;
  layout->flags = h[RH_FLAGS];
  layout->oldCrc = ReadU32(h + RH_OLD_CRC);
  layout->newCrc = ReadU32(h + RH_NEW_CRC);
  layout->oldSize = ReadU32(h + RH_OLD_SIZE);
  layout->newSize = ReadU32(h + RH_NEW_SIZE);

  // Each string starts right after the previous one's 0, found inside the
  // range, so no offset below passes size.
  layout->nameAt = at + RECORD_HEADER_SIZE;
  if (!TerminatedLength(data, size, layout->nameAt, &layout->nameLength))
    return LAYOUT_CUT_SHORT;
  layout->descriptionAt = layout->nameAt + layout->nameLength + 1;
  if (!TerminatedLength(data, size, layout->descriptionAt,
                        &layout->descriptionLength))
    return LAYOUT_CUT_SHORT;
  layout->directoryAt = layout->descriptionAt + layout->descriptionLength + 1;
  layout->directoryLength = 0;
  layout->hasDirectory = layout->version > DIRECTORY_MIN_VERSION_EXCLUSIVE;
  layout->bodyAt = layout->directoryAt;
  if (layout->hasDirectory) {
    if (!TerminatedLength(data, size, layout->directoryAt,
                          &layout->directoryLength))
      return LAYOUT_CUT_SHORT;
    layout->bodyAt = layout->directoryAt + layout->directoryLength + 1;
  }
  layout->kind = KindOf(data, size, layout);
  return LAYOUT_OK;
}

uint32_t TouchMarkerEnd(uint32_t size, const RecordLayout& layout) {
  uint32_t remaining = size - layout.bodyAt;
  return layout.bodyAt +
         (remaining < TOUCH_MARKER_SIZE ? remaining : TOUCH_MARKER_SIZE);
}

void StartChunkWalk(ChunkWalk* walk, const uint8_t* data, uint32_t size,
                    uint32_t bodyAt, uint32_t newSize) {
  walk->data = data;
  walk->size = size;
  walk->position = bodyAt;
  walk->total = 0;
  walk->newSize = newSize;
}

bool NextChunk(ChunkWalk* walk, ChunkView* chunk) {
  uint32_t remaining = walk->size - walk->position;
  if (remaining < CHUNK_WORD_SIZE) return false;
  const uint8_t* at = walk->data + walk->position;
  uint16_t word = ReadU16(at);
  uint32_t take;
  if (word & CHUNK_COPY_BIT) {
    if (remaining < COPY_CHUNK_SIZE) return false;
    chunk->copy = true;
    chunk->length = word & CHUNK_LENGTH_MASK;
    chunk->source = ReadU32(at + CHUNK_WORD_SIZE);
    take = COPY_CHUNK_SIZE;
  } else {
    if (remaining - CHUNK_WORD_SIZE < word) return false;
    chunk->copy = false;
    chunk->length = word;
    chunk->source = walk->position + CHUNK_WORD_SIZE;
    take = CHUNK_WORD_SIZE + word;
  }
  walk->position += take;
  walk->total += chunk->length;
  return true;
}

bool SkipRecordBody(const uint8_t* data, uint32_t size,
                    const RecordLayout& layout, uint32_t* end) {
  switch (layout.kind) {
    case BODY_DOCUMENT:
      return false;
    case BODY_DELETE:
      *end = layout.bodyAt;
      return true;
    case BODY_TOUCH:
      *end = TouchMarkerEnd(size, layout);
      return true;
    default:
      break;
  }
  ChunkWalk walk;
  StartChunkWalk(&walk, data, size, layout.bodyAt, layout.newSize);
  ChunkView chunk;
  do {
    if (!NextChunk(&walk, &chunk)) return false;
  } while (!ChunkWalkEnded(&walk));
  *end = walk.position;
  return true;
}

Continuation LookAfterRecord(const uint8_t* file, uint32_t fileSize,
                             uint32_t end, uint32_t position) {
  if (DataEndsAt(file, fileSize, end, position)) return DATA_ENDED;
  if (IsRecordMagicAt(file, end, position)) return NEXT_RECORD;
  return DATA_DAMAGED;
}
