// The diff engine: output correctness on seeded pairs with planted copies,
// cost against an exhaustive optimum, determinism, the limits of chunks.
#include <gtest/gtest.h>

#include <random>

#include "diff/diff_engine.h"
#include "support/oracles.h"

namespace mkupdate {
namespace {

typedef std::vector<uint8_t> Bytes;

// Replay(chunks, old, neu): the bytes the chunks produce; fails the test on
// a chunk outside its source.
Bytes Replay(const std::vector<Chunk>& chunks, const Bytes& old, const Bytes& neu) {
  Bytes out;
  for (const Chunk& c : chunks) {
    EXPECT_GE(c.length, 1u);
    EXPECT_LE(c.length, CHUNK_MAX_LENGTH);
    const Bytes& from = c.copy ? old : neu;
    EXPECT_LE((uint64_t)c.source + c.length, from.size());
    if ((uint64_t)c.source + c.length > from.size()) return out;
    out.insert(out.end(), from.begin() + c.source, from.begin() + c.source + c.length);
  }
  return out;
}

// RandomBytes(rng, n, alphabet): n bytes from the first alphabet values.
Bytes RandomBytes(std::mt19937& rng, size_t n, int alphabet = 256) {
  Bytes b(n);
  for (uint8_t& x : b) x = (uint8_t)(rng() % alphabet);
  return b;
}

// PlantedPair(seed, oldSize, newSize, alphabet): an old file and a new file
// made of runs copied from anywhere in the old, random runs and mutations.
void PlantedPair(unsigned seed, size_t oldSize, size_t newSize, int alphabet,
                 Bytes* old, Bytes* neu) {
  std::mt19937 rng(seed);
  *old = RandomBytes(rng, oldSize, alphabet);
  neu->clear();
  while (neu->size() < newSize) {
    size_t run = 1 + rng() % 200;
    if (rng() % 3 != 0 && !old->empty()) {
      size_t at = rng() % old->size();
      run = std::min(run, old->size() - at);
      neu->insert(neu->end(), old->begin() + at, old->begin() + at + run);
    } else {
      Bytes fresh = RandomBytes(rng, run, alphabet);
      neu->insert(neu->end(), fresh.begin(), fresh.end());
    }
  }
  neu->resize(newSize);
}

// SmallGeometry(options): a parse window of 40,000 bytes (a little over one
// longest chunk) with 8 KiB of look-ahead, and search segments of 4 KiB, so
// that inputs of some 100 KB cross many windows and segments.
DiffOptions SmallGeometry(DiffOptions options) {
  options.parseWindow = 40000;
  options.parseOverlap = 8192;
  options.segmentShift = 12;
  return options;
}

struct PairCase {
  size_t oldSize, newSize;
  int alphabet;
};

const PairCase PAIRS[] = {
    {0, 1, 256},       {1, 1, 256},      {5, 300, 2},     {1000, 1000, 256},
    {3000, 5000, 4},   {70000, 70000, 256}, {100, 100000, 3},  {200000, 150000, 256},
};

TEST(DiffTest, SeededPairsReplayToTheNewFile) {
  for (const PairCase& pc : PAIRS) {
    for (unsigned seed = 1; seed <= 3; seed++) {
      Bytes old, neu;
      PlantedPair(seed, pc.oldSize, pc.newSize, pc.alphabet, &old, &neu);
      for (bool smallest : {false, true}) {
        DiffOptions options;
        options.smallest = smallest;
        std::vector<Chunk> chunks = Diff(old.data(), old.size(), neu.data(), neu.size(), options);
        EXPECT_EQ(Replay(chunks, old, neu), neu)
            << "seed " << seed << " old " << pc.oldSize << " new " << pc.newSize
            << " smallest " << smallest;
      }
    }
  }
}

TEST(DiffTest, SmallestIsWithinOnePercentOfTheExhaustiveOptimum) {
  for (unsigned seed = 1; seed <= 12; seed++) {
    Bytes old, neu;
    PlantedPair(seed, 600 + seed * 37, 900 + seed * 53, seed % 2 ? 256 : 4, &old, &neu);
    DiffOptions options;
    options.smallest = true;
    uint64_t got = EncodedSize(Diff(old.data(), old.size(), neu.data(), neu.size(), options));
    uint64_t best = oracle::OptimalCostBrute(old.data(), old.size(), neu.data(), neu.size());
    EXPECT_GE(got, best) << "seed " << seed;
    EXPECT_LE(got * 100, best * 101) << "seed " << seed << ": " << got << " vs " << best;
  }
}

TEST(DiffTest, DefaultIsWithinTenPercentWithFewerChunks) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    Bytes old, neu;
    PlantedPair(seed, 300000, 300000, 256, &old, &neu);
    DiffOptions fast, small;
    small.smallest = true;
    std::vector<Chunk> a = Diff(old.data(), old.size(), neu.data(), neu.size(), fast);
    std::vector<Chunk> b = Diff(old.data(), old.size(), neu.data(), neu.size(), small);
    EXPECT_LE(EncodedSize(a) * 100, EncodedSize(b) * 110) << "seed " << seed;
    EXPECT_LT(a.size(), b.size()) << "seed " << seed;
  }
}

TEST(DiffTest, SameResultForAnyThreadCount) {
  // Three parse windows of the small geometry and 31 segments, more than
  // the 13 a window touches plus one per thread: the search runs ahead of
  // the parse and slots are reused.
  Bytes old, neu;
  PlantedPair(7, 40000, 125000, 256, &old, &neu);
  DiffOptions one = SmallGeometry(DiffOptions()), many = one;
  one.threads = 1;
  many.threads = 7;
  std::vector<Chunk> a = Diff(old.data(), old.size(), neu.data(), neu.size(), one);
  std::vector<Chunk> b = Diff(old.data(), old.size(), neu.data(), neu.size(), many);
  EXPECT_EQ(Replay(a, old, neu), neu);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_TRUE(a[i].copy == b[i].copy && a[i].source == b[i].source && a[i].length == b[i].length)
        << "chunk " << i;
  }
}

TEST(DiffTest, LongRunsSplitAtTheChunkLimit) {
  // Identical files and a new file with no old: one kind of chunk each,
  // every chunk but the last at the limit.
  std::mt19937 rng(3);
  Bytes old = RandomBytes(rng, 100000);
  struct Case {
    Bytes old;
    bool copy;
  } cases[] = {{old, true}, {Bytes(), false}};
  // 100,000 bytes: three chunks of 32,767 and one of 1,699.
  const uint32_t lengths[] = {32767, 32767, 32767, 1699};
  for (const Case& c : cases) {
    std::vector<Chunk> chunks = Diff(c.old.data(), c.old.size(), old.data(), old.size(), DiffOptions());
    ASSERT_EQ(chunks.size(), 4u);
    for (size_t i = 0; i < chunks.size(); i++) {
      EXPECT_EQ(chunks[i].copy, c.copy);
      EXPECT_EQ(chunks[i].length, lengths[i]) << "chunk " << i;
    }
    EXPECT_EQ(Replay(chunks, c.old, old), old);
  }
}

TEST(DiffTest, CopiesAcrossParseWindowsStayAtTheLimit) {
  // A new file several parse windows long that is the old file: the parse
  // cuts copies where a window ends, yet the committed path is still all
  // copies at the limit. 200,000 bytes: six copies of 32,767 and one of
  // 3,398, across the windows of the small geometry (each commits one).
  std::mt19937 rng(9);
  Bytes old = RandomBytes(rng, 200000);
  std::vector<Chunk> chunks =
      Diff(old.data(), old.size(), old.data(), old.size(), SmallGeometry(DiffOptions()));
  ASSERT_EQ(chunks.size(), 7u);
  for (size_t i = 0; i < chunks.size(); i++) {
    uint32_t length = i < 6 ? 32767 : 3398;
    EXPECT_TRUE(chunks[i].copy && chunks[i].length == length) << "chunk " << i;
    EXPECT_EQ(32767u * i, chunks[i].source) << "chunk " << i;
  }
  EXPECT_EQ(Replay(chunks, old, old), old);
}

TEST(DiffTest, PairsReplayAcrossSmallWindows) {
  // The seeded pairs of some 100 KB again with the small geometry: every
  // window and segment boundary is crossed by copies and literals alike.
  for (unsigned seed = 1; seed <= 3; seed++) {
    Bytes old, neu;
    PlantedPair(seed, 70000, 150000, seed == 2 ? 4 : 256, &old, &neu);
    for (bool smallest : {false, true}) {
      DiffOptions options;
      options.smallest = smallest;
      std::vector<Chunk> chunks =
          Diff(old.data(), old.size(), neu.data(), neu.size(), SmallGeometry(options));
      EXPECT_EQ(Replay(chunks, old, neu), neu) << "seed " << seed << " smallest " << smallest;
    }
  }
}

TEST(DiffTest, MakerGeometryIsTheDefault) {
  // The maker builds with the defaults: a 4 MiB window, 512 KiB of
  // look-ahead, 1 MiB segments.
  DiffOptions options;
  EXPECT_EQ(4u << 20, options.parseWindow);
  EXPECT_EQ(512u << 10, options.parseOverlap);
  EXPECT_EQ(20u, options.segmentShift);
}

TEST(DiffTest, CopyEndingAtTheLastOldByte) {
  // The new file is the old file's tail: the copy ends exactly at its end.
  std::mt19937 rng(5);
  Bytes old = RandomBytes(rng, 5000);
  Bytes neu(old.end() - 1000, old.end());
  std::vector<Chunk> chunks = Diff(old.data(), old.size(), neu.data(), neu.size(), DiffOptions());
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks[0].copy);
  EXPECT_EQ(chunks[0].source + chunks[0].length, old.size());
}

}  // namespace
}  // namespace mkupdate
