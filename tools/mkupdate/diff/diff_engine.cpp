// The diff engine: suffix array of the old file, match search over the new
// file in fixed segments (in parallel, a bounded distance ahead), and a
// shortest-path parse that walks the new file in overlapping windows behind
// the search. Memory beyond the two files and the suffix array stays a few
// hundred megabytes whatever the file size.
#include "diff/diff_engine.h"

#include <divsufsort.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace mkupdate {
namespace {

// The new file is searched in segments of 1 << segmentShift bytes; each
// segment starts without a running match, so the result does not depend on
// the thread count. The parse commits the path over parseWindow bytes at a
// time, having looked parseOverlap bytes further: shortest paths from
// different ends meet within a few chunks, so the committed part is the one
// a parse of the whole file would take (or costs a few bytes more, very
// rarely). Bounds of the parameters: a window holds at least one whole
// chunk, so every window commits some of the path.
const size_t MIN_PARSE_WINDOW = CHUNK_MAX_LENGTH + 1;
const uint32_t MIN_SEGMENT_SHIFT = 10;
const uint32_t MAX_SEGMENT_SHIFT = 30;
// Old files from this size on get a 3-byte bucket table (16 Mi entries
// would be wasted on small files), smaller ones a 2-byte table.
const size_t WIDE_BUCKET_MIN_OLD = 16u << 20;
// Parse tunings of the two modes. The default, measured on real binary and
// text pairs, stays within about 5 % of the smallest container with about a
// quarter fewer chunks (each chunk is one write and one pump when applied).
const ParseTuning SMALLEST_TUNING = {4, 0, 64};
const ParseTuning DEFAULT_TUNING = {8, 3, 32};
// Marks a copy edge in the parse's back pointers.
const uint32_t PRED_COPY = 0x80000000u;
const uint32_t COST_NONE = 0xFFFFFFFFu;
// The chunk list's share of DiffMemory: one chunk per this many new bytes.
const size_t ESTIMATED_BYTES_PER_CHUNK = 48;

// The old file's suffix array with the ranges of its first bucketDepth bytes.
struct SuffixIndex {
  const uint8_t* old = nullptr;
  size_t size = 0;
  std::vector<int32_t> sa;
  uint32_t bucketDepth = 0;
  // One entry per bucket and one more: the first SA index whose suffix has
  // a full key of at least the bucket's. A bucket spans up to the next
  // entry, less the suffixes too short for a key at its end.
  std::vector<uint32_t> bucketStart;
};

// A match: length bytes of the old file from offset.
struct Match {
  uint32_t offset;
  uint32_t length;
};

// BucketKey(p, depth): the bucket of the depth bytes at p.
uint32_t BucketKey(const uint8_t* p, uint32_t depth) {
  uint32_t key = 0;
  for (uint32_t k = 0; k < depth; k++) key = (key << 8) | p[k];
  return key;
}

// FillBucketStarts(index, from, to): the bucket starts of the keys met in
// SA ranks [from, to): each bucket from the one after the last key met
// before from, up to each key met, starts at the rank of its first suffix.
// Keys only grow along the array, so ranges of ranks fill disjoint ranges
// of buckets; the suffixes are read in random order, which makes this pass
// slow on a large file and worth spreading over threads.
void FillBucketStarts(SuffixIndex* index, size_t from, size_t to) {
  const uint32_t depth = index->bucketDepth;
  const uint8_t* old = index->old;
  size_t size = index->size;
  size_t nextKey = 0;  // buckets below it have their start
  for (size_t r = from; r-- > 0;) {
    size_t p = (size_t)index->sa[r];
    if (size - p < depth) continue;
    nextKey = (size_t)BucketKey(old + p, depth) + 1;
    break;
  }
  for (size_t r = from; r < to; r++) {
    size_t p = (size_t)index->sa[r];
    if (size - p < depth) continue;
    uint32_t key = BucketKey(old + p, depth);
    while (nextKey <= key) index->bucketStart[nextKey++] = (uint32_t)r;
  }
}

// BuildIndex(old, size, threads, index): suffix array and bucket ranges;
// false when the suffix sort fails.
bool BuildIndex(const uint8_t* old, size_t size, unsigned threads, SuffixIndex* index) {
  index->old = old;
  index->size = size;
  if (size == 0) return true;
  index->sa.resize(size);
  if (divsufsort(old, index->sa.data(), (saidx_t)size) != 0) return false;
  index->bucketDepth = size >= WIDE_BUCKET_MIN_OLD ? 3 : 2;
  size_t buckets = (size_t)1 << (8 * index->bucketDepth);
  index->bucketStart.assign(buckets + 1, (uint32_t)size);
  // Suffixes with a full key of one bucket stand together in the array;
  // shorter tails sort before their group and belong to no bucket. Buckets
  // after the last key keep the array's end.
  size_t parts = size >= WIDE_BUCKET_MIN_OLD ? std::max(1u, threads) : 1;
  std::vector<std::thread> pool;
  for (size_t t = 1; t < parts; t++) {
    size_t from = size * t / parts, to = size * (t + 1) / parts;
    try {
      pool.emplace_back(FillBucketStarts, index, from, to);
    } catch (const std::system_error&) {
      FillBucketStarts(index, from, to);  // no thread to be had: this one fills it
    }
  }
  FillBucketStarts(index, 0, size / parts);
  for (std::thread& t : pool) t.join();
  return true;
}

// CommonLength(a, b, limit): length of the common prefix, at most limit.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t k = 0;
  while (k + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + k, 8);
    memcpy(&y, b + k, 8);
    if (x != y) return k + (uint32_t)(__builtin_ctzll(x ^ y) >> 3);
    k += 8;
  }
  while (k < limit && a[k] == b[k]) k++;
  return k;
}

// MatchAtRank(index, rank, p, plen, from): common length of the suffix at
// rank with p, knowing that the first from bytes agree.
uint32_t MatchAtRank(const SuffixIndex& index, size_t rank, const uint8_t* p,
                     uint32_t plen, uint32_t from) {
  size_t pos = (size_t)index.sa[rank];
  size_t rest = index.size - pos;
  uint32_t limit = rest < plen ? (uint32_t)rest : plen;
  if (from >= limit) return limit;
  return from + CommonLength(index.old + pos + from, p + from, limit - from);
}

// FindLongest(index, p, plen): the longest match of p (at most plen bytes)
// in the old file; length 0 when it shares not even a bucket key.
Match FindLongest(const SuffixIndex& index, const uint8_t* p, uint32_t plen) {
  Match best = {0, 0};
  uint32_t depth = index.bucketDepth;
  if (index.size == 0 || plen < depth) return best;
  uint32_t key = BucketKey(p, depth);
  size_t low = index.bucketStart[key], end = index.bucketStart[key + 1];
  if (low == end) return best;
  // A tail shorter than the key may stand between this group and the next;
  // the group itself starts with a full key, so the loop stops there.
  size_t high = end - 1;
  while (index.size - (size_t)index.sa[high] < depth) high--;
  uint32_t lowLen = MatchAtRank(index, low, p, plen, depth);
  uint32_t highLen = MatchAtRank(index, high, p, plen, depth);
  best = lowLen >= highLen ? Match{(uint32_t)index.sa[low], lowLen}
                           : Match{(uint32_t)index.sa[high], highLen};
  // Binary search for where p would sort; the longest match is one of the
  // ranks visited. Both ends share min(lowLen, highLen) bytes with p, so
  // comparisons start there.
  while (high - low > 1 && best.length < plen) {
    size_t mid = low + (high - low) / 2;
    uint32_t from = std::min(lowLen, highLen);
    uint32_t k = MatchAtRank(index, mid, p, plen, from);
    size_t pos = (size_t)index.sa[mid];
    if (k > best.length) best = Match{(uint32_t)pos, k};
    if (k == plen) break;
    bool suffixBelow = pos + k == index.size || index.old[pos + k] < p[k];
    if (suffixBelow) {
      low = mid;
      lowLen = k;
    } else {
      high = mid;
      highLen = k;
    }
  }
  return best;
}

// FindSegmentMatches(index, neu, newSize, begin, end, tuning, offsets,
// lengths): the match used at each position of [begin, end), stored from
// offsets[0] and lengths[0]: the running match carried on from the previous
// position while it is long, otherwise the longer of it and a full search.
void FindSegmentMatches(const SuffixIndex& index, const uint8_t* neu,
                        size_t newSize, size_t begin, size_t end,
                        const ParseTuning& tuning, uint32_t* offsets,
                        uint16_t* lengths) {
  Match running = {0, 0};
  for (size_t i = begin; i < end; i++) {
    uint32_t cap = (uint32_t)std::min<size_t>(CHUNK_MAX_LENGTH, newSize - i);
    Match carried = {0, 0};
    if (running.length > 1) {
      carried = Match{running.offset + 1, running.length - 1};
      // A match cut at the cap may go on: extend it by what agrees now.
      while (carried.length < cap && carried.offset + carried.length < index.size &&
             index.old[carried.offset + carried.length] == neu[i + carried.length])
        carried.length++;
    }
    Match chosen = carried;
    if (carried.length < tuning.searchBelow) {
      Match found = FindLongest(index, neu + i, cap);
      if (found.length > carried.length) chosen = found;
    }
    running = chosen;
    offsets[i - begin] = chosen.offset;
    lengths[i - begin] = (uint16_t)chosen.length;
  }
}

// The match search a bounded distance ahead of the parse: worker threads
// take the segments in order, each into a slot of its own that is reused
// once the parse has passed the segment that held it.
struct MatchPipeline {
  const SuffixIndex* index = nullptr;
  const uint8_t* neu = nullptr;
  size_t newSize = 0;
  ParseTuning tuning = {0, 0, 0};
  uint32_t segmentShift = 0;
  size_t segmentSize = 0;
  size_t segments = 0;
  size_t parseWindow = 0, parseOverlap = 0;
  size_t slots = 0;
  std::vector<uint32_t> offsets;  // slots x segmentSize
  std::vector<uint16_t> lengths;  // slots x segmentSize
  std::mutex lock;
  std::condition_variable changed;
  size_t nextSegment = 0;  // the next segment to hand out
  size_t firstKept = 0;    // the parse may still read this segment and later ones
  std::vector<bool> found; // per segment: its matches are in its slot
};

// SearchSegments(pipe): a worker: finds the matches of the next segment
// while a slot is free, until every segment is handed out.
void SearchSegments(MatchPipeline* pipe) {
  std::unique_lock<std::mutex> hold(pipe->lock);
  for (;;) {
    pipe->changed.wait(hold, [pipe] {
      return pipe->nextSegment >= pipe->segments ||
             pipe->nextSegment < pipe->firstKept + pipe->slots;
    });
    if (pipe->nextSegment >= pipe->segments) return;
    size_t s = pipe->nextSegment++;
    hold.unlock();
    size_t begin = s * pipe->segmentSize;
    size_t end = std::min(pipe->newSize, begin + pipe->segmentSize);
    size_t slot = (s % pipe->slots) * pipe->segmentSize;
    FindSegmentMatches(*pipe->index, pipe->neu, pipe->newSize, begin, end, pipe->tuning,
                       pipe->offsets.data() + slot, pipe->lengths.data() + slot);
    hold.lock();
    pipe->found[s] = true;
    pipe->changed.notify_all();
  }
}

// The matches of one parse window: the slots of its segments.
struct WindowMatches {
  uint32_t segmentShift;
  size_t segmentMask;
  size_t firstSegment;
  std::vector<const uint32_t*> offsets;
  std::vector<const uint16_t*> lengths;
};

// AwaitWindow(pipe, first, last, window): lets go of the segments before
// first, waits until first .. last are found (no more than the slots) and
// points window at them.
void AwaitWindow(MatchPipeline* pipe, size_t first, size_t last, WindowMatches* window) {
  std::unique_lock<std::mutex> hold(pipe->lock);
  if (first > pipe->firstKept) {
    pipe->firstKept = first;
    pipe->changed.notify_all();
  }
  pipe->changed.wait(hold, [&] {
    for (size_t s = first; s <= last; s++) {
      if (!pipe->found[s]) return false;
    }
    return true;
  });
  window->segmentShift = pipe->segmentShift;
  window->segmentMask = pipe->segmentSize - 1;
  window->firstSegment = first;
  window->offsets.clear();
  window->lengths.clear();
  for (size_t s = first; s <= last; s++) {
    size_t slot = (s % pipe->slots) * pipe->segmentSize;
    window->offsets.push_back(pipe->offsets.data() + slot);
    window->lengths.push_back(pipe->lengths.data() + slot);
  }
}

// LengthAt(window, i), OffsetAt(window, i): the match at position i of the
// new file, which lies in the window.
inline uint32_t LengthAt(const WindowMatches& window, size_t i) {
  return window.lengths[(i >> window.segmentShift) - window.firstSegment][i & window.segmentMask];
}
inline uint32_t OffsetAt(const WindowMatches& window, size_t i) {
  return window.offsets[(i >> window.segmentShift) - window.firstSegment][i & window.segmentMask];
}

// ParseWindow(window, from, to, commitBy, tuning, cost, pred, chunks): the
// cheapest chunk list from position from to position to, each chunk charged
// its encoded size plus the tuning's penalty; appends its chunks up to its
// last node at or before commitBy and returns that node. A copy is taken at
// its full length (cut only at to): with one price per copy, cutting it
// short never makes the rest cheaper.
size_t ParseWindow(const WindowMatches& window, size_t from, size_t to, size_t commitBy,
                   const ParseTuning& tuning, std::vector<uint32_t>* costBuffer,
                   std::vector<uint32_t>* predBuffer, std::vector<Chunk>* chunks) {
  size_t n = to - from;
  costBuffer->assign(n + 1, COST_NONE);
  predBuffer->assign(n + 1, 0);
  uint32_t* cost = costBuffer->data();
  uint32_t* pred = predBuffer->data();
  // Literal edges j -> i (i - j <= 32767) cost cost[j] - j + i + header: a
  // window minimum of cost[j] - j over the last 32767 positions.
  std::vector<uint32_t> ringEntries(CHUNK_MAX_LENGTH + 2);
  size_t head = 0, tail = 0;  // ring indexes, tail - head entries
  const size_t ring = ringEntries.size();
  auto key = [&](uint32_t j) { return (int64_t)cost[j] - (int64_t)j; };
  const uint32_t literalFixed = LITERAL_HEADER_COST + tuning.chunkPenalty;
  const uint32_t copyFixed = COPY_COST + tuning.chunkPenalty;
  cost[0] = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i > 0) {
      while (tail > head && i - ringEntries[head % ring] > CHUNK_MAX_LENGTH) head++;
      uint32_t j = ringEntries[head % ring];
      uint64_t viaLiteral = (uint64_t)key(j) + i + literalFixed;
      if (viaLiteral < cost[i]) {
        cost[i] = (uint32_t)viaLiteral;
        pred[i] = j;
      }
    }
    if (i == n) break;
    while (tail > head && key(ringEntries[(tail - 1) % ring]) >= key((uint32_t)i)) tail--;
    ringEntries[tail % ring] = (uint32_t)i;
    tail++;
    uint32_t length = LengthAt(window, from + i);
    if (length >= tuning.minCopy) {
      size_t e = std::min(n, i + length);
      uint64_t viaCopy = (uint64_t)cost[i] + copyFixed;
      if (viaCopy < cost[e]) {
        cost[e] = (uint32_t)viaCopy;
        pred[e] = (uint32_t)i | PRED_COPY;
      }
    }
  }
  // The path's nodes from its end back to its start, then its chunks
  // forward up to the commit node.
  std::vector<uint32_t> nodes;
  for (size_t e = n; e > 0; e = pred[e] & ~PRED_COPY) nodes.push_back((uint32_t)e);
  size_t start = 0;
  for (size_t k = nodes.size(); k-- > 0;) {
    size_t e = nodes[k];
    if (from + e > commitBy) break;
    size_t at = from + start;
    if (pred[e] & PRED_COPY) {
      chunks->push_back(Chunk{true, OffsetAt(window, at), (uint32_t)(e - start)});
    } else {
      chunks->push_back(Chunk{false, (uint32_t)at, (uint32_t)(e - start)});
    }
    start = e;
  }
  return from + start;
}

// ParseAll(pipe, options, tuning): the chunk list of the whole new file,
// window by window behind the match search. Each window starts on the path
// committed so far, so only where the path crosses into the next window is
// decided without the whole file in view.
std::vector<Chunk> ParseAll(MatchPipeline* pipe, const DiffOptions& options,
                            const ParseTuning& tuning) {
  size_t newSize = pipe->newSize;
  std::vector<uint32_t> cost, pred;
  std::vector<Chunk> chunks;
  WindowMatches window;
  for (size_t from = 0; from < newSize;) {
    size_t to = std::min(newSize, from + pipe->parseWindow + pipe->parseOverlap);
    size_t commitBy = to == newSize ? to : from + pipe->parseWindow;
    AwaitWindow(pipe, from >> pipe->segmentShift, (to - 1) >> pipe->segmentShift, &window);
    from = ParseWindow(window, from, to, commitBy, tuning, &cost, &pred, &chunks);
    if (options.progress) options.progress(from, newSize, options.progressContext);
  }
  return chunks;
}

// The search's layout for a new file of newSize bytes: segments, threads
// and slots, and the parse window.
struct SearchShape {
  uint32_t segmentShift;
  size_t segmentSize;
  size_t segments;
  unsigned threads;
  size_t parseWindow, parseOverlap;
  size_t slots;
};

SearchShape ShapeFor(size_t newSize, const DiffOptions& options) {
  SearchShape shape;
  shape.segmentShift =
      std::min(std::max(options.segmentShift, MIN_SEGMENT_SHIFT), MAX_SEGMENT_SHIFT);
  shape.segmentSize = (size_t)1 << shape.segmentShift;
  shape.segments = (newSize + shape.segmentSize - 1) / shape.segmentSize;
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > shape.segments) threads = (unsigned)shape.segments;
  shape.threads = threads;
  // Segments a window touches at most (it need not start on a boundary),
  // plus one in work per thread; no more than the file.
  shape.parseWindow = std::max(options.parseWindow, MIN_PARSE_WINDOW);
  shape.parseOverlap = options.parseOverlap;
  size_t windowSegments = (shape.parseWindow + shape.parseOverlap) / shape.segmentSize + 2;
  shape.slots = std::min(shape.segments, windowSegments + threads);
  return shape;
}

// StopSearch(pipe): no more segments are handed out, so every worker ends
// once its segment in hand is done.
void StopSearch(MatchPipeline* pipe) {
  std::lock_guard<std::mutex> hold(pipe->lock);
  pipe->nextSegment = pipe->segments;
  pipe->changed.notify_all();
}

// StartWorkers(pipe, threads, pool): up to threads workers; as many as the
// system gives, one at least (else std::bad_alloc: no thread and no stack
// could be had).
void StartWorkers(MatchPipeline* pipe, unsigned threads, std::vector<std::thread>* pool) {
  for (unsigned t = 0; t < threads; t++) {
    try {
      pool->emplace_back(SearchSegments, pipe);
    } catch (const std::system_error&) {
      break;  // the workers started share the segments
    }
  }
  if (pool->empty()) throw std::bad_alloc();
}

// DiffIndexed(index, neu, newSize, options, tuning): the match search on
// worker threads and the parse on this one. A failed allocation of the
// parse stops and joins the workers before it goes on to the caller.
std::vector<Chunk> DiffIndexed(const SuffixIndex& index, const uint8_t* neu,
                               size_t newSize, const DiffOptions& options,
                               const ParseTuning& tuning) {
  SearchShape shape = ShapeFor(newSize, options);
  MatchPipeline pipe;
  pipe.index = &index;
  pipe.neu = neu;
  pipe.newSize = newSize;
  pipe.tuning = tuning;
  pipe.segmentShift = shape.segmentShift;
  pipe.segmentSize = shape.segmentSize;
  pipe.segments = shape.segments;
  pipe.parseWindow = shape.parseWindow;
  pipe.parseOverlap = shape.parseOverlap;
  pipe.slots = shape.slots;
  pipe.offsets.resize(pipe.slots * pipe.segmentSize);
  pipe.lengths.resize(pipe.slots * pipe.segmentSize);
  pipe.found.assign(pipe.segments, false);
  std::vector<std::thread> pool;
  pool.reserve(shape.threads);
  StartWorkers(&pipe, shape.threads, &pool);
  std::vector<Chunk> chunks;
  try {
    chunks = ParseAll(&pipe, options, tuning);
  } catch (const std::bad_alloc&) {
    StopSearch(&pipe);
    for (std::thread& t : pool) t.join();
    throw;
  }
  for (std::thread& t : pool) t.join();
  return chunks;
}

// Seconds(since): the time passed since a steady-clock point.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

ParseTuning TuningFor(const DiffOptions& options) {
  return options.smallest ? SMALLEST_TUNING : DEFAULT_TUNING;
}

std::vector<Chunk> LiteralChunks(size_t newSize) {
  // An empty file is one zero-length literal chunk: a stream is never empty.
  if (newSize == 0) return std::vector<Chunk>{Chunk{false, 0, 0}};
  std::vector<Chunk> chunks;
  for (size_t at = 0; at < newSize; at += CHUNK_MAX_LENGTH) {
    uint32_t length = (uint32_t)std::min<size_t>(CHUNK_MAX_LENGTH, newSize - at);
    chunks.push_back(Chunk{false, (uint32_t)at, length});
  }
  return chunks;
}

std::vector<Chunk> Diff(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                        size_t newSize, const DiffOptions& options) {
  if (oldSize == 0 || newSize == 0) return LiteralChunks(newSize);
  ParseTuning tuning = TuningFor(options);
  SuffixIndex index;
  auto start = std::chrono::steady_clock::now();
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  bool indexed = BuildIndex(old, oldSize, threads, &index);
  if (options.times) options.times->index = Seconds(start);
  if (!indexed) return LiteralChunks(newSize);
  start = std::chrono::steady_clock::now();
  std::vector<Chunk> chunks = DiffIndexed(index, neu, newSize, options, tuning);
  if (options.times) options.times->search = Seconds(start);
  return chunks;
}

uint64_t DiffMemory(size_t oldSize, size_t newSize, const DiffOptions& options) {
  if (oldSize == 0 || newSize == 0) return (uint64_t)newSize / CHUNK_MAX_LENGTH * sizeof(Chunk);
  size_t buckets = (size_t)1 << (8 * (oldSize >= WIDE_BUCKET_MIN_OLD ? 3 : 2));
  uint64_t index = (uint64_t)oldSize * sizeof(int32_t) + (buckets + 1) * sizeof(uint32_t);
  SearchShape shape = ShapeFor(newSize, options);
  uint64_t slots = (uint64_t)shape.slots * shape.segmentSize * (sizeof(uint32_t) + sizeof(uint16_t));
  size_t window = std::min(newSize, shape.parseWindow + shape.parseOverlap) + 1;
  uint64_t parse = (uint64_t)window * 2 * sizeof(uint32_t) + (CHUNK_MAX_LENGTH + 2) * sizeof(uint32_t);
  uint64_t chunks = (uint64_t)newSize / ESTIMATED_BYTES_PER_CHUNK * sizeof(Chunk);
  return index + slots + parse + chunks;
}

uint64_t EncodedSize(const std::vector<Chunk>& chunks) {
  uint64_t total = 0;
  for (const Chunk& c : chunks) total += c.copy ? COPY_COST : LITERAL_HEADER_COST + c.length;
  return total;
}

void EncodeChunks(const std::vector<Chunk>& chunks, const uint8_t* neu,
                  writer::Bytes* body) {
  body->reserve(body->size() + EncodedSize(chunks));
  for (const Chunk& c : chunks) {
    if (c.copy) {
      writer::AppendCopy(body, c.source, c.length);
    } else {
      writer::AppendLiteral(body, neu + c.source, c.length);
    }
  }
}

}  // namespace mkupdate
