// The one reader of the container's structure: records and their chunk
// streams walked over a byte range [data, data + size), every read checked
// against its end. Nothing here touches RunState, a file or a box: the
// update executable, the maker (verification, listing) and the fuzz support
// all read the format through these operations and decide for themselves
// what a break means.
//
// A typical walk of the container in a file of fileSize bytes, whose data
// ends at end = DataEnd(file, fileSize) (container/data_end.h):
//
//   uint32_t at;
//   if (!FindFirstRecord(file, end, &at)) ...no container...
//   for (;;) {
//     RecordLayout r;
//     if (ReadRecordLayout(file, end, at, &r) != LAYOUT_OK) ...break...
//     if (r.kind == BODY_DOCUMENT) break;     // reading ends here
//     uint32_t after;
//     if (!SkipRecordBody(file, end, r, &after)) ...damaged body...
//     Continuation next = LookAfterRecord(file, fileSize, end, after);
//     if (next != NEXT_RECORD) ...DATA_ENDED or DATA_DAMAGED...
//     at = after;
//   }
//
// A stream is read chunk by chunk with a ChunkWalk:
//
//   ChunkWalk w;
//   StartChunkWalk(&w, file, end, r.bodyAt, r.newSize);
//   ChunkView c;
//   do {
//     if (!NextChunk(&w, &c)) ...damaged...
//     c.copy ? (old file bytes [c.source, c.source + c.length))
//            : (file bytes [c.source, c.source + c.length))
//   } while (!ChunkWalkEnded(&w));
#ifndef UPDATE_CONTAINER_WALK_H
#define UPDATE_CONTAINER_WALK_H

#include <stdint.h>

// What a record's body is, decided as the update executable decides it:
// the document bit, then the delete bit, then the body's first word (the
// TouchMarker wins over the create bit), then the create bit.
enum BodyKind {
  BODY_DOCUMENT,       // RF_DOCUMENT: no body, reading ends
  BODY_DELETE,         // RF_DELETE: no body
  BODY_TOUCH,          // a TouchMarker (also under RF_CREATE)
  BODY_STREAM_CREATE,  // RF_CREATE: a ChunkStream of literals
  BODY_STREAM_CONTENT  // a ChunkStream over the old file
};

// How reading a record's header and strings ended.
enum LayoutStatus {
  LAYOUT_OK,
  LAYOUT_CUT_SHORT,   // the header or a string runs past the end
  LAYOUT_BAD_VERSION  // FormatVersion above MAX_FORMAT_VERSION
};

// One record's header fields and where its parts lie, as offsets into the
// range. Filled by ReadRecordLayout.
struct RecordLayout {
  uint32_t offset;          // the magic
  uint32_t version;         // FormatVersion, also when refused
  uint8_t flags;
  uint32_t oldCrc, newCrc, oldSize, newSize;
  uint32_t nameAt, nameLength;                // fileName, without its 0
  uint32_t descriptionAt, descriptionLength;  // description
  bool hasDirectory;                          // FormatVersion > 100
  uint32_t directoryAt, directoryLength;      // the whole string, '*' included
  uint32_t bodyAt;          // the byte after the last string's 0
  BodyKind kind;            // BODY_TOUCH needs two body bytes to be told
  bool bodyWordPresent;     // at least two bytes stand at bodyAt
};

// What follows a record's body.
enum Continuation {
  DATA_ENDED,    // none or one byte left (a single trailing byte is ignored)
  NEXT_RECORD,   // the magic stands there
  DATA_DAMAGED   // anything else
};

// IsRecordMagicAt(data, size, at): whether the four bytes at `at` are the
// record magic; false when fewer than four remain.
bool IsRecordMagicAt(const uint8_t* data, uint32_t size, uint32_t at);

// FindFirstRecord(data, size, at): the first magic at or after
// RECORD_SCAN_START, by a plain byte scan. False when there is none.
bool FindFirstRecord(const uint8_t* data, uint32_t size, uint32_t* at);

// ReadRecordLayout(data, size, at, layout): decodes the record whose magic
// is at `at`: header fields, the version gate, the strings (each must end
// with a 0 inside the range) and the body's kind. The checks run in the
// update executable's order: header length, version, strings. On
// LAYOUT_BAD_VERSION only offset and version are filled.
LayoutStatus ReadRecordLayout(const uint8_t* data, uint32_t size, uint32_t at,
                              RecordLayout* layout);

// TouchMarkerEnd(size, layout): the offset after a TouchMarker; a marker
// cut short by the end of the range ends with the range (its last four
// bytes are never read).
uint32_t TouchMarkerEnd(uint32_t size, const RecordLayout& layout);

// A chunk as it stands in the stream.
struct ChunkView {
  bool copy;        // CopyChunk: bytes of the old file; else LiteralChunk
  uint32_t length;  // 0 to 32767
  uint32_t source;  // copy: offset in the old file; literal: offset of the
                    // bytes in the range (they lie wholly inside it)
};

// A walk along one ChunkStream.
struct ChunkWalk {
  const uint8_t* data;
  uint32_t size;
  uint32_t position;  // the next chunk's word; never past size
  uint64_t total;     // lengths of the chunks stepped over
  uint32_t newSize;   // the stream ends once total reaches it
};

// StartChunkWalk(walk, data, size, bodyAt, newSize): stands at the stream's
// first chunk.
void StartChunkWalk(ChunkWalk* walk, const uint8_t* data, uint32_t size,
                    uint32_t bodyAt, uint32_t newSize);

// NextChunk(walk, chunk): reads the chunk at the walk's position and steps
// over it. False, with the walk unchanged, when the chunk does not fit in
// the range (fewer than two bytes left, a copy's offset or a literal's bytes
// cut off): damaged data. Whether a copy fits the old file is the caller's
// check.
bool NextChunk(ChunkWalk* walk, ChunkView* chunk);

// ChunkWalkEnded(walk): whether the stream is over (its total reached the
// new size; a stream with new size 0 ends after its first chunk).
inline bool ChunkWalkEnded(const ChunkWalk* walk) {
  return walk->total >= walk->newSize;
}

// SkipRecordBody(data, size, layout, end): the offset after the record's
// body, by its kind: the strings' end for a delete record, the marker for a
// time-only record, the last chunk of a stream. False: the body is damaged
// (it cannot be told or a chunk does not fit). A document record has no end
// (reading stops at it): false.
bool SkipRecordBody(const uint8_t* data, uint32_t size,
                    const RecordLayout& layout, uint32_t* end);

// LookAfterRecord(file, fileSize, end, position): what follows a body
// ending at position, in a range [file, file + end) that is the data of a
// whole file of fileSize bytes (end = DataEnd(file, fileSize)): the end of
// the data as DataEndsAt says (a single trailing byte, or a signer's
// padding), the next magic, or damage.
Continuation LookAfterRecord(const uint8_t* file, uint32_t fileSize,
                             uint32_t end, uint32_t position);

#endif
