// Reference computations that tests compare the product and the maker with.
// Each is written from the format's definition alone, slowly and plainly,
// and shares no table or constant with the code it checks.
#ifndef UPDATE_TESTS_SUPPORT_ORACLES_H
#define UPDATE_TESTS_SUPPORT_ORACLES_H

#include <stddef.h>
#include <stdint.h>

namespace oracle {

// Crc32Bytewise(bytes, count): reflected CRC-32 of the polynomial 0xEDB88320,
// initial value 0, no final XOR, one table step per byte over a table of its
// own.
uint32_t Crc32Bytewise(const uint8_t* bytes, size_t count);

// LongestMatchBrute(old, oldSize, neu, newSize, at, cap): length of the
// longest run of the new file from at that stands anywhere in the old file,
// at most cap.
uint32_t LongestMatchBrute(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                           size_t newSize, size_t at, uint32_t cap);

// OptimalCostBrute(old, oldSize, neu, newSize): smallest encoded size of any
// chunk stream for the new file (a literal chunk costs its 2-byte word plus
// its bytes, a copy chunk 6 bytes; each at most 32767 bytes long), by
// exhaustive matches; small inputs only.
uint64_t OptimalCostBrute(const uint8_t* old, size_t oldSize, const uint8_t* neu,
                          size_t newSize);

}  // namespace oracle

#endif
