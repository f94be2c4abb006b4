// Small PE files for the tests of the end of the data: headers that name one
// section, and a certificate table appended the way a signer appends it.
#ifndef UPDATE_TESTS_UNIT_SUPPORT_PE_FIXTURE_H
#define UPDATE_TESTS_UNIT_SUPPORT_PE_FIXTURE_H

#include <stdint.h>

#include <vector>

namespace support {

typedef std::vector<uint8_t> PeBytes;

// Field offsets within the files that MinimalPe makes.
const uint32_t PE_AT = 0x80;                  // "PE\0\0"
const uint32_t PE_OPTIONAL_AT = PE_AT + 24;   // the optional header
const uint32_t PE_SECTION_RAW_AT = 0x200;     // the one section's raw data

// SecurityEntryAt(pe32Plus): file offset of the security data directory.
uint32_t SecurityEntryAt(bool pe32Plus);

// MinimalPe(pe32Plus, size): a PE file of size bytes (at least 0x400) whose
// one section's raw data runs from 0x200 to the end; no certificate table.
PeBytes MinimalPe(bool pe32Plus, uint32_t size);

// AppendCertificateTable(file, pe32Plus, padding, tableSize): padding zero
// bytes, then a table of tableSize bytes (a WIN_CERTIFICATE header and
// non-zero filler) named by the security directory. Returns its offset.
uint32_t AppendCertificateTable(PeBytes* file, bool pe32Plus, uint32_t padding,
                                uint32_t tableSize);

// SetSecurityEntry(file, pe32Plus, offset, size): writes the directory entry.
void SetSecurityEntry(PeBytes* file, bool pe32Plus, uint32_t offset, uint32_t size);

// PutU16 / PutU32: little-endian numbers at an offset of the file.
void PutU16(PeBytes* file, uint32_t at, uint16_t value);
void PutU32(PeBytes* file, uint32_t at, uint32_t value);

}  // namespace support

#endif
