// The reference computations, each straight from its definition.
#include "support/oracles.h"

#include <algorithm>
#include <vector>

namespace oracle {
namespace {

const uint32_t CRC_POLYNOMIAL = 0xEDB88320u;
// Chunk costs and the longest chunk, as the container format defines them.
const uint64_t LITERAL_WORD_COST = 2;
const uint64_t COPY_COST = 6;
const uint32_t LONGEST_CHUNK = 32767;

// CrcTable(): entry n is n run bit by bit through the polynomial.
const std::vector<uint32_t>& CrcTable() {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

uint32_t Crc32Bytewise(const uint8_t* bytes, size_t count) {
  const std::vector<uint32_t>& table = CrcTable();
  uint32_t crc = 0;
  for (size_t i = 0; i < count; i++) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t LongestMatchBrute(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                           size_t newSize, size_t at, uint32_t cap) {
  uint32_t best = 0;
  for (size_t o = 0; o < oldSize; o++) {
    uint32_t k = 0;
    while (k < cap && o + k < oldSize && at + k < newSize && old[o + k] == neu[at + k]) k++;
    best = std::max(best, k);
  }
  return best;
}

uint64_t OptimalCostBrute(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                          size_t newSize) {
  // Every chunk from every position: literals of every length, copies of
  // every length up to the longest match there.
  std::vector<uint64_t> cost(newSize + 1, UINT64_MAX);
  cost[0] = 0;
  for (size_t i = 0; i < newSize; i++) {
    uint32_t longest = LongestMatchBrute(old, oldSize, neu, newSize, i, LONGEST_CHUNK);
    for (uint32_t l = 1; l <= longest; l++)
      cost[i + l] = std::min(cost[i + l], cost[i] + COPY_COST);
    for (size_t l = 1; l <= LONGEST_CHUNK && i + l <= newSize; l++)
      cost[i + l] = std::min(cost[i + l], cost[i] + LITERAL_WORD_COST + l);
  }
  return cost[newSize];
}

}  // namespace oracle
