// Finding the certificate table through the executable's own PE headers.
// Every offset and size taken from the headers is checked against the image
// before it is used, without wrap-around.
#include "container/data_end.h"

#include "container/format.h"
#include "container/pe_layout.h"

namespace {

// Fits(offset, length, size): whether [offset, offset + length) lies inside
// an image of size bytes.
bool Fits(uint32_t offset, uint32_t length, uint32_t size) {
  return offset <= size && length <= size - offset;
}

// ImageEnd(bytes, size, sections, count, headersSize, end): the end of the
// program image: its headers and the raw data of every section. False when a
// section header or its raw data lies outside the file.
bool ImageEnd(const uint8_t* bytes, uint32_t size, uint32_t sections,
              uint32_t count, uint32_t headersSize, uint32_t* end) {
  if (!Fits(sections, count * SECTION_HEADER_SIZE, size)) return false;
  uint32_t furthest = headersSize;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* s = bytes + sections + i * SECTION_HEADER_SIZE;
    uint32_t rawSize = ReadU32(s + SECTION_RAW_SIZE);
    uint32_t rawOffset = ReadU32(s + SECTION_RAW_OFFSET);
    if (rawSize == 0) continue;
    if (!Fits(rawOffset, rawSize, size)) return false;
    if (rawOffset + rawSize > furthest) furthest = rawOffset + rawSize;
  }
  *end = furthest;
  return true;
}

// CertificateTableStart(bytes, size, start): the file offset of the
// certificate table when the headers name one after the image that runs to
// the end of the file. False for every other file.
bool CertificateTableStart(const uint8_t* bytes, uint32_t size,
                           uint32_t* start) {
  if (!Fits(0, PE_DOS_HEADER_SIZE, size) || ReadU16(bytes) != PE_DOS_MAGIC)
    return false;
  uint32_t pe = ReadU32(bytes + PE_DOS_LFANEW);
  if (!Fits(pe, PE_SIGNATURE_SIZE + COFF_HEADER_SIZE, size) ||
      ReadU32(bytes + pe) != PE_SIGNATURE)
    return false;
  const uint8_t* coff = bytes + pe + PE_SIGNATURE_SIZE;
  uint32_t optional = pe + PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;
  uint32_t optionalSize = ReadU16(coff + COFF_OPTIONAL_SIZE);
  if (!Fits(optional, optionalSize, size) || optionalSize < 2) return false;

  const uint8_t* o = bytes + optional;
  uint32_t countAt, directoriesAt;
  uint16_t magic = ReadU16(o);
  if (magic == OPTIONAL_MAGIC_PE32) {
    countAt = OPTIONAL_DIRECTORY_COUNT_PE32;
    directoriesAt = OPTIONAL_DIRECTORIES_PE32;
  } else if (magic == OPTIONAL_MAGIC_PE32_PLUS) {
    countAt = OPTIONAL_DIRECTORY_COUNT_PE32_PLUS;
    directoriesAt = OPTIONAL_DIRECTORIES_PE32_PLUS;
  } else {
    return false;
  }
  uint32_t entryAt = directoriesAt + DIRECTORY_SECURITY * DIRECTORY_ENTRY_SIZE;
  if (optionalSize < entryAt + DIRECTORY_ENTRY_SIZE ||
      ReadU32(o + countAt) <= DIRECTORY_SECURITY)
    return false;
  uint32_t tableAt = ReadU32(o + entryAt + DIRECTORY_ENTRY_ADDRESS);
  uint32_t tableSize = ReadU32(o + entryAt + DIRECTORY_ENTRY_LENGTH);
  if (tableSize == 0 || !Fits(tableAt, tableSize, size) ||
      tableAt + tableSize != size)
    return false;

  uint32_t imageEnd;
  if (!ImageEnd(bytes, size, optional + optionalSize,
                ReadU16(coff + COFF_SECTION_COUNT),
                ReadU32(o + OPTIONAL_SIZE_OF_HEADERS), &imageEnd) ||
      tableAt < imageEnd)
    return false;
  *start = tableAt;
  return true;
}

}  // namespace

uint32_t DataEnd(const uint8_t* bytes, uint32_t size) {
  uint32_t start;
  return CertificateTableStart(bytes, size, &start) ? start : size;
}

bool DataEndsAt(const uint8_t* bytes, uint32_t size, uint32_t end,
                uint32_t position) {
  if (position > end) return false;
  uint32_t left = end - position;
  if (left <= 1) return true;
  if (end == size || left >= SIGNATURE_ALIGNMENT) return false;
  for (uint32_t i = position; i < end; i++)
    if (bytes[i] != 0) return false;
  return true;
}
