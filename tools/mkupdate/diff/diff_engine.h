// The diff engine of the maker: turns an old and a new file into the chunk
// list of a content record, choosing copies and literals by what they cost
// in the container.
//
//   CopyChunk     6 bytes, copies up to 32767 bytes of the old file
//   LiteralChunk  2 bytes + its bytes, up to 32767 bytes
//
// Copies are found anywhere in the old file through its suffix array; the
// parse is a shortest path over the positions of the new file, taken in
// overlapping windows so that its memory does not grow with the file.
#ifndef MKUPDATE_DIFF_ENGINE_H
#define MKUPDATE_DIFF_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host_only/writer.h"

namespace mkupdate {

// Largest file either side of a diff: the suffix array holds 32-bit indexes
// and the update executable holds whole files in one memory block.
const uint64_t DIFF_MAX_FILE_SIZE = 0x7FFFFFFFu;

// Encoded sizes of the two chunk kinds.
const uint32_t COPY_COST = 6;
const uint32_t LITERAL_HEADER_COST = 2;

// The default parse window (4 MiB) with its look-ahead (512 KiB), and the
// default search segment of 1 MiB.
const size_t DEFAULT_PARSE_WINDOW = 4u << 20;
const size_t DEFAULT_PARSE_OVERLAP = 512u << 10;
const uint32_t DEFAULT_SEGMENT_SHIFT = 20;

// One chunk of the new file. A copy takes length bytes of the old file from
// source; a literal takes length bytes of the new file from source.
struct Chunk {
  bool copy;
  uint32_t source;
  uint32_t length;  // 1 .. 32767
};

// Progress report: bytes of the new file whose matches are known.
typedef void (*DiffProgress)(uint64_t done, uint64_t total, void* context);

// Where one diff spent its time, in seconds: the suffix sort and bucket
// table of the old file, and the match search with the parse behind it.
struct DiffTimes {
  double index = 0;
  double search = 0;
};

struct DiffOptions {
  // Shortest container (optimal parse over the matches found); otherwise a
  // parse that pays for each chunk as well, for far fewer chunks.
  bool smallest = false;
  // Worker threads for the match search; 0: one per processor. The result
  // does not depend on it.
  unsigned threads = 0;
  DiffProgress progress = nullptr;
  void* progressContext = nullptr;
  DiffTimes* times = nullptr;  // filled in when given
  // The parse window and its look-ahead, and the search segment size as a
  // power of two, in bytes; the result depends on them, not on the file's
  // size. The maker keeps the defaults; tests make them small so that KB
  // inputs cross windows and segments. A window is at least 32768 bytes
  // (one whole chunk) and a segment 1 KiB to 1 GiB.
  size_t parseWindow = DEFAULT_PARSE_WINDOW;
  size_t parseOverlap = DEFAULT_PARSE_OVERLAP;
  uint32_t segmentShift = DEFAULT_SEGMENT_SHIFT;
};

// The tuning of one mode, derived from DiffOptions.
struct ParseTuning {
  uint32_t minCopy;       // shortest copy that is considered
  uint32_t chunkPenalty;  // extra cost charged per chunk in the parse
  uint32_t searchBelow;   // a full search runs where the running match is shorter
};

// TuningFor(options): the parameters of the mode that options select.
ParseTuning TuningFor(const DiffOptions& options);

// Diff(old, oldSize, neu, newSize, options): chunks whose output, in order,
// is exactly the new file; copies lie wholly inside the old file. Sizes at
// most DIFF_MAX_FILE_SIZE. Deterministic for given inputs and mode.
std::vector<Chunk> Diff(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                        size_t newSize, const DiffOptions& options);

// DiffMemory(oldSize, newSize, options): the most memory Diff holds beside
// the two files: the index (a 4-byte suffix array entry per old byte and
// the bucket table), the match slots of the search threads, the parse
// window's buffers, and the chunk list, taken at one chunk per 48 new bytes
// (real pairs make far fewer).
uint64_t DiffMemory(size_t oldSize, size_t newSize, const DiffOptions& options);
// Diff's allocations throw std::bad_alloc when they fail, its threads
// joined first; a thread that cannot be started leaves its share to the
// others.

// LiteralChunks(newSize): the new file as literal chunks only; one chunk of
// length 0 for an empty file.
std::vector<Chunk> LiteralChunks(size_t newSize);

// EncodedSize(chunks): bytes of the chunk stream in the container.
uint64_t EncodedSize(const std::vector<Chunk>& chunks);

// EncodeChunks(chunks, neu, body): appends the chunk stream to body.
void EncodeChunks(const std::vector<Chunk>& chunks, const uint8_t* neu,
                  writer::Bytes* body);

}  // namespace mkupdate

#endif
