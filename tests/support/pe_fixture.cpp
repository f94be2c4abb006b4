// Small PE files with and without a certificate table.
#include "support/pe_fixture.h"

namespace support {

namespace {

const uint32_t OPTIONAL_SIZE_PE32 = 224;       // 96 + 16 directories
const uint32_t OPTIONAL_SIZE_PE32_PLUS = 240;  // 112 + 16 directories
const uint32_t DIRECTORY_COUNT = 16;
const uint32_t WIN_CERT_REVISION_2_0 = 0x0200;
const uint32_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;

}  // namespace

void PutU16(PeBytes* file, uint32_t at, uint16_t value) {
  (*file)[at] = (uint8_t)value;
  (*file)[at + 1] = (uint8_t)(value >> 8);
}

void PutU32(PeBytes* file, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*file)[at + i] = (uint8_t)(value >> (8 * i));
}

uint32_t SecurityEntryAt(bool pe32Plus) {
  return PE_OPTIONAL_AT + (pe32Plus ? 112 : 96) + 4 * 8;
}

PeBytes MinimalPe(bool pe32Plus, uint32_t size) {
  PeBytes f(size, 0);
  f[0] = 'M';
  f[1] = 'Z';
  PutU32(&f, 0x3C, PE_AT);
  f[PE_AT] = 'P';
  f[PE_AT + 1] = 'E';
  uint32_t coff = PE_AT + 4;
  PutU16(&f, coff, pe32Plus ? 0x8664 : 0x014C);  // machine
  PutU16(&f, coff + 2, 1);                        // one section
  uint32_t optionalSize = pe32Plus ? OPTIONAL_SIZE_PE32_PLUS : OPTIONAL_SIZE_PE32;
  PutU16(&f, coff + 16, (uint16_t)optionalSize);
  PutU16(&f, coff + 18, pe32Plus ? 0x0022 : 0x0102);  // characteristics
  uint32_t o = PE_OPTIONAL_AT;
  PutU16(&f, o, pe32Plus ? 0x20B : 0x10B);
  PutU32(&f, o + 60, PE_SECTION_RAW_AT);  // SizeOfHeaders
  PutU32(&f, o + (pe32Plus ? 108 : 92), DIRECTORY_COUNT);
  uint32_t section = o + optionalSize;
  const char name[] = ".text";
  for (uint32_t i = 0; i < sizeof name - 1; i++) f[section + i] = (uint8_t)name[i];
  PutU32(&f, section + 16, size - PE_SECTION_RAW_AT);  // SizeOfRawData
  PutU32(&f, section + 20, PE_SECTION_RAW_AT);         // PointerToRawData
  for (uint32_t i = PE_SECTION_RAW_AT; i < size; i++) f[i] = (uint8_t)(0x90 + i % 7);
  return f;
}

void SetSecurityEntry(PeBytes* file, bool pe32Plus, uint32_t offset, uint32_t size) {
  PutU32(file, SecurityEntryAt(pe32Plus), offset);
  PutU32(file, SecurityEntryAt(pe32Plus) + 4, size);
}

uint32_t AppendCertificateTable(PeBytes* file, bool pe32Plus, uint32_t padding,
                                uint32_t tableSize) {
  file->insert(file->end(), padding, 0);
  uint32_t at = (uint32_t)file->size();
  for (uint32_t i = 0; i < tableSize; i++) file->push_back((uint8_t)(0x30 + i % 13));
  if (tableSize >= 8) {
    PutU32(file, at, tableSize);
    PutU16(file, at + 4, (uint16_t)WIN_CERT_REVISION_2_0);
    PutU16(file, at + 6, (uint16_t)WIN_CERT_TYPE_PKCS_SIGNED_DATA);
  }
  SetSecurityEntry(file, pe32Plus, at, tableSize);
  return at;
}

}  // namespace support
