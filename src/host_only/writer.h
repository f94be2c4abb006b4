// Writing patch containers (host only: the maker and the tests; update.exe
// only reads them). The layout is the one of format.h; this is its only
// writer.
#ifndef UPDATE_HOST_ONLY_WRITER_H
#define UPDATE_HOST_ONLY_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "container/format.h"
#include "host_only/file_io.h"

namespace writer {

typedef host_only::Bytes Bytes;

// One record, field for field. Strings are code page 932 bytes. The
// directory string is written when FormatVersion > 100 (or when
// forceDirectory says so, to build records outside the format).
struct Record {
  uint8_t versionMajor = 1;
  uint8_t versionMinor = 4;
  uint8_t flags = 0;
  uint8_t reserved = 0;
  uint32_t oldCrc = 0;
  uint32_t newCrc = 0;
  uint32_t oldSize = 0;
  uint32_t newSize = 0;
  uint16_t year = 2003;
  uint8_t month = 3, day = 15, hour = 3, minute = 4, second = 56;
  std::string fileName;
  std::string description;
  std::string directory;
  int forceDirectory = -1;  // -1: by version; 0: never; 1: always
  Bytes body;               // the encoded body (chunks or touch marker)
};

// Body builders.
void AppendLiteral(Bytes* body, const uint8_t* bytes, uint32_t count);  // count <= 32767
void AppendCopy(Bytes* body, uint32_t offset, uint32_t length);         // length <= 32767
void AppendTouchMarker(Bytes* body);

// EncodeRecord(record): header, strings and body, back to back.
Bytes EncodeRecord(const Record& record);

// Pack(stub, container): the stub, zero padding up to RECORD_SCAN_START when
// it is shorter, then the container.
Bytes Pack(const Bytes& stub, const Bytes& container);

// PackAligned(stub, container): as Pack, with 0 to 7 more zero bytes before
// the container so that the file's length is a multiple of
// SIGNATURE_ALIGNMENT: a signer then puts its certificate table right behind
// the container, with no padding of its own.
Bytes PackAligned(const Bytes& stub, const Bytes& container);

}  // namespace writer

#endif
