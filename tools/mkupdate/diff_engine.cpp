// The diff engine: suffix array of the old file, match search over the new
// file in fixed segments (in parallel), then a shortest-path parse.
#include "diff_engine.h"

#include <divsufsort.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace mkupdate {
namespace {

// The new file is searched in segments of this size; each segment starts
// without a running match, so the result does not depend on the thread count.
const size_t SEGMENT_SIZE = 1u << 20;
// Old files from this size on get a 3-byte bucket table (64 Mi entries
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

// The old file's suffix array with the ranges of its first bucketDepth bytes.
struct SuffixIndex {
  const uint8_t* old = nullptr;
  size_t size = 0;
  std::vector<int32_t> sa;
  uint32_t bucketDepth = 0;
  std::vector<uint32_t> bucketLow;   // first SA index of each bucket
  std::vector<uint32_t> bucketHigh;  // one past the last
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

// BuildIndex(old, size, index): suffix array and bucket ranges; false when
// the suffix sort fails.
bool BuildIndex(const uint8_t* old, size_t size, SuffixIndex* index) {
  index->old = old;
  index->size = size;
  if (size == 0) return true;
  index->sa.resize(size);
  if (divsufsort(old, index->sa.data(), (saidx_t)size) != 0) return false;
  index->bucketDepth = size >= WIDE_BUCKET_MIN_OLD ? 3 : 2;
  size_t buckets = (size_t)1 << (8 * index->bucketDepth);
  index->bucketLow.assign(buckets, 0);
  index->bucketHigh.assign(buckets, 0);
  // Suffixes with a full key of one bucket stand together in the array;
  // shorter tails sort before their group and belong to no bucket.
  for (size_t r = 0; r < size; r++) {
    size_t p = (size_t)index->sa[r];
    if (size - p < index->bucketDepth) continue;
    uint32_t key = BucketKey(old + p, index->bucketDepth);
    if (index->bucketHigh[key] == 0) index->bucketLow[key] = (uint32_t)r;
    index->bucketHigh[key] = (uint32_t)r + 1;
  }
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
  if (index.bucketHigh[key] == 0) return best;
  size_t low = index.bucketLow[key], high = index.bucketHigh[key] - 1;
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
// lengths): the match used at each position of [begin, end): the running
// match carried on from the previous position while it is long, otherwise
// the longer of it and a full search.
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
    offsets[i] = chosen.offset;
    lengths[i] = (uint16_t)chosen.length;
  }
}

// FindAllMatches(index, neu, newSize, options, tuning, offsets, lengths):
// FindSegmentMatches over every segment, spread over worker threads.
void FindAllMatches(const SuffixIndex& index, const uint8_t* neu, size_t newSize,
                    const DiffOptions& options, const ParseTuning& tuning,
                    uint32_t* offsets, uint16_t* lengths) {
  size_t segments = (newSize + SEGMENT_SIZE - 1) / SEGMENT_SIZE;
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > segments) threads = (unsigned)segments;
  std::atomic<size_t> next(0);
  std::atomic<uint64_t> done(0);
  auto work = [&]() {
    for (;;) {
      size_t s = next.fetch_add(1);
      if (s >= segments) return;
      size_t begin = s * SEGMENT_SIZE;
      size_t end = std::min(newSize, begin + SEGMENT_SIZE);
      FindSegmentMatches(index, neu, newSize, begin, end, tuning, offsets, lengths);
      done.fetch_add(end - begin);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
  // The calling thread works too and reports progress between segments.
  for (;;) {
    size_t s = next.fetch_add(1);
    if (s >= segments) break;
    size_t begin = s * SEGMENT_SIZE;
    size_t end = std::min(newSize, begin + SEGMENT_SIZE);
    FindSegmentMatches(index, neu, newSize, begin, end, tuning, offsets, lengths);
    done.fetch_add(end - begin);
    if (options.progress) options.progress(done.load(), newSize, options.progressContext);
  }
  for (std::thread& t : pool) t.join();
  if (options.progress) options.progress(newSize, newSize, options.progressContext);
}

// Parse(offsets, lengths, newSize, tuning): the cheapest chunk list over the
// matches, each chunk charged its encoded size plus the tuning's penalty. A
// copy is always taken at its full length: with one price per copy, cutting
// it short never makes the rest cheaper.
std::vector<Chunk> Parse(const uint32_t* offsets, const uint16_t* lengths,
                         size_t newSize, const ParseTuning& tuning) {
  std::vector<uint32_t> cost(newSize + 1, COST_NONE);
  std::vector<uint32_t> pred(newSize + 1, 0);
  // Literal edges j -> i (i - j <= 32767) cost cost[j] - j + i + header: a
  // window minimum of cost[j] - j over the last 32767 positions.
  std::vector<uint32_t> window(CHUNK_MAX_LENGTH + 2);
  size_t head = 0, tail = 0;  // ring indexes, tail - head entries
  const size_t ring = window.size();
  auto key = [&](uint32_t j) { return (int64_t)cost[j] - (int64_t)j; };
  const uint32_t literalFixed = LITERAL_HEADER_COST + tuning.chunkPenalty;
  const uint32_t copyFixed = COPY_COST + tuning.chunkPenalty;
  cost[0] = 0;
  for (size_t i = 0; i <= newSize; i++) {
    if (i > 0) {
      while (tail > head && i - window[head % ring] > CHUNK_MAX_LENGTH) head++;
      uint32_t j = window[head % ring];
      uint64_t viaLiteral = (uint64_t)key(j) + i + literalFixed;
      if (viaLiteral < cost[i]) {
        cost[i] = (uint32_t)viaLiteral;
        pred[i] = j;
      }
    }
    if (i == newSize) break;
    while (tail > head && key(window[(tail - 1) % ring]) >= key((uint32_t)i)) tail--;
    window[tail % ring] = (uint32_t)i;
    tail++;
    uint32_t length = lengths[i];
    if (length >= tuning.minCopy) {
      size_t e = i + length;
      uint64_t viaCopy = (uint64_t)cost[i] + copyFixed;
      if (viaCopy < cost[e]) {
        cost[e] = (uint32_t)viaCopy;
        pred[e] = (uint32_t)i | PRED_COPY;
      }
    }
  }
  std::vector<Chunk> chunks;
  for (size_t e = newSize; e > 0;) {
    size_t from = pred[e] & ~PRED_COPY;
    if (pred[e] & PRED_COPY) {
      chunks.push_back(Chunk{true, offsets[from], (uint32_t)(e - from)});
    } else {
      chunks.push_back(Chunk{false, (uint32_t)from, (uint32_t)(e - from)});
    }
    e = from;
  }
  std::reverse(chunks.begin(), chunks.end());
  return chunks;
}

}  // namespace

ParseTuning TuningFor(const DiffOptions& options) {
  return options.smallest ? SMALLEST_TUNING : DEFAULT_TUNING;
}

std::vector<Chunk> LiteralChunks(size_t newSize) {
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
  std::vector<uint32_t> offsets(newSize);
  std::vector<uint16_t> lengths(newSize);
  {
    SuffixIndex index;
    if (!BuildIndex(old, oldSize, &index)) return LiteralChunks(newSize);
    FindAllMatches(index, neu, newSize, options, tuning, offsets.data(), lengths.data());
  }
  return Parse(offsets.data(), lengths.data(), newSize, tuning);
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

uint32_t LongestMatchBrute(const uint8_t* old, size_t oldSize,
                           const uint8_t* neu, size_t newSize, size_t at,
                           uint32_t cap) {
  uint32_t best = 0;
  for (size_t o = 0; o < oldSize; o++) {
    uint32_t k = 0;
    while (k < cap && o + k < oldSize && at + k < newSize && old[o + k] == neu[at + k]) k++;
    best = std::max(best, k);
  }
  return best;
}

uint64_t OptimalCostBrute(const uint8_t* old, size_t oldSize,
                          const uint8_t* neu, size_t newSize) {
  // Every chunk from every position: literals of every length, copies of
  // every length up to the longest match there.
  std::vector<uint64_t> cost(newSize + 1, UINT64_MAX);
  cost[0] = 0;
  for (size_t i = 0; i < newSize; i++) {
    uint32_t longest = LongestMatchBrute(old, oldSize, neu, newSize, i, CHUNK_MAX_LENGTH);
    for (uint32_t l = 1; l <= longest; l++)
      cost[i + l] = std::min(cost[i + l], cost[i] + COPY_COST);
    for (size_t l = 1; l <= CHUNK_MAX_LENGTH && i + l <= newSize; l++)
      cost[i + l] = std::min(cost[i + l], cost[i] + LITERAL_HEADER_COST + l);
  }
  return cost[newSize];
}

}  // namespace mkupdate
