// Crc32: reflected CRC-32 over the table of 0xEDB88320, initial value 0 and
// no final XOR ("abc" -> 0xCA6598D0, "123456789" -> 0x2DFD2D88).
#ifndef UPDATE_ENGINE_CRC32_H
#define UPDATE_ENGINE_CRC32_H

#include <stdint.h>

// Crc32(bytes, count): the checksum of count bytes.
uint32_t Crc32(const uint8_t* bytes, uint32_t count);

// Crc32TableEntry(n): entry n of the shared table.
uint32_t Crc32TableEntry(uint32_t n);

#endif
