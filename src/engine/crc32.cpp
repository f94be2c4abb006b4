// Crc32 with one 256-entry table of the reflected polynomial, read eight
// bytes a step (slicing by 8) for speed; the values are those of the
// byte-at-a-time form.
#include "engine/crc32.h"

namespace {

const uint32_t POLYNOMIAL = 0xEDB88320u;

// kSlices[0] is the standard table; kSlices[k][n] is n's CRC after k more
// zero bytes, which lets eight bytes enter in one step.
uint32_t kSlices[8][256];
bool tablesReady = false;

void BuildTables() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
    kSlices[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++) {
    for (int k = 1; k < 8; k++) {
      uint32_t prev = kSlices[k - 1][n];
      kSlices[k][n] = kSlices[0][prev & 0xFF] ^ (prev >> 8);
    }
  }
  tablesReady = true;
}

inline void EnsureTables() {
  if (!tablesReady) BuildTables();
}

}  // namespace

uint32_t Crc32TableEntry(uint32_t n) {
  EnsureTables();
  return kSlices[0][n & 0xFF];
}

uint32_t Crc32(const uint8_t* bytes, uint32_t count) {
  EnsureTables();
  uint32_t crc = 0;
  const uint8_t* p = bytes;
  uint32_t left = count;
  while (left >= 8) {
    uint32_t low = crc ^ ((uint32_t)p[0] | ((uint32_t)p[1] << 8) |
                          ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
    crc = kSlices[7][low & 0xFF] ^ kSlices[6][(low >> 8) & 0xFF] ^
          kSlices[5][(low >> 16) & 0xFF] ^ kSlices[4][low >> 24] ^
          kSlices[3][p[4]] ^ kSlices[2][p[5]] ^ kSlices[1][p[6]] ^
          kSlices[0][p[7]];
    p += 8;
    left -= 8;
  }
  while (left-- > 0) crc = kSlices[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}
