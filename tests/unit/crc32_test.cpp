// Crc32: check values, the table, and the fast form against the reference
// bytewise one of the test support.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/crc32.h"
#include "support/oracles.h"

namespace {

struct CheckValue {
  std::string bytes;
  uint32_t crc;
};

TEST(Crc32, CheckValues) {
  const CheckValue cases[] = {
      {"abc", 0xCA6598D0u},
      {"123456789", 0x2DFD2D88u},
      {"", 0u},
      {std::string(1, '\0'), 0u},
      {std::string(1000, '\0'), 0u},
      {std::string(1, '\xFF'), 0x2D02EF8Du},
  };
  for (const CheckValue& c : cases) {
    const uint8_t* p = (const uint8_t*)c.bytes.data();
    uint32_t n = (uint32_t)c.bytes.size();
    EXPECT_EQ(c.crc, Crc32(p, n)) << "length " << n;
    EXPECT_EQ(c.crc, oracle::Crc32Bytewise(p, n)) << "length " << n;
  }
}

TEST(Crc32, TableEntries) {
  EXPECT_EQ(0u, Crc32TableEntry(0));
  EXPECT_EQ(0x77073096u, Crc32TableEntry(1));
  EXPECT_EQ(0xEDB88320u, Crc32TableEntry(128));
  EXPECT_EQ(0x2D02EF8Du, Crc32TableEntry(255));
}

TEST(Crc32, ZeroCountReadsNothing) {
  EXPECT_EQ(0u, Crc32(nullptr, 0));
}

// The eight-byte steps must give the value of one table step per byte for
// every length and every alignment of the start.
TEST(Crc32, FastFormEqualsBytewiseOnRandomRuns) {
  std::mt19937 gen(20031503);
  std::vector<uint8_t> buffer(128 + 16);
  for (uint8_t& b : buffer) b = (uint8_t)gen();
  for (uint32_t start = 0; start < 16; start++) {
    for (uint32_t length = 0; length <= 100; length++) {
      const uint8_t* p = buffer.data() + start;
      ASSERT_EQ(oracle::Crc32Bytewise(p, length), Crc32(p, length))
          << "start " << start << " length " << length;
    }
  }
}

// The zlib form of the same CRC (initial value 0xFFFFFFFF, final XOR
// 0xFFFFFFFF), bit by bit, as a vendor's tools compute it.
uint32_t ZlibCrc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; i++) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// The conversion the README gives: zlib's CRC-32 of a file is ours XOR
// zlib's CRC-32 of as many zero bytes (the two differ only in the initial
// register, and the CRC is linear in it).
TEST(Crc32, ZlibFormIsOursXorTheZlibCrcOfAsManyZeros) {
  EXPECT_EQ(0xCBF43926u, ZlibCrc32((const uint8_t*)"123456789", 9));
  EXPECT_EQ(0x352441C2u, ZlibCrc32((const uint8_t*)"abc", 3));
  std::mt19937 gen(17);
  std::vector<uint8_t> bytes(300);
  for (uint8_t& b : bytes) b = (uint8_t)gen();
  const std::vector<uint8_t> zeros(bytes.size(), 0);
  for (uint32_t length : {0u, 1u, 3u, 9u, 64u, 255u, 300u}) {
    uint32_t ours = Crc32(bytes.data(), length);
    EXPECT_EQ(ZlibCrc32(bytes.data(), length), ours ^ ZlibCrc32(zeros.data(), length))
        << "length " << length;
    if (length) {
      EXPECT_NE(ZlibCrc32(bytes.data(), length), ours) << "length " << length;
    }
  }
}

}  // namespace
