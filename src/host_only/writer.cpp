// The container writer: records field for field, chunk words, and packing
// behind a stub.
#include "host_only/writer.h"

#include "container/data_end.h"

namespace writer {

namespace {

void PutU16(Bytes* out, uint32_t value) {
  out->push_back((uint8_t)(value & 0xFF));
  out->push_back((uint8_t)((value >> 8) & 0xFF));
}

void PutU32(Bytes* out, uint32_t value) {
  for (int i = 0; i < 4; i++) out->push_back((uint8_t)((value >> (8 * i)) & 0xFF));
}

void PutString(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

}  // namespace

void AppendLiteral(Bytes* body, const uint8_t* bytes, uint32_t count) {
  PutU16(body, count);
  body->insert(body->end(), bytes, bytes + count);
}

void AppendCopy(Bytes* body, uint32_t offset, uint32_t length) {
  PutU16(body, CHUNK_COPY_BIT | (length & CHUNK_LENGTH_MASK));
  PutU32(body, offset);
}

void AppendTouchMarker(Bytes* body) {
  PutU16(body, TOUCH_MARKER_WORD);
  PutU32(body, 0);
}

Bytes EncodeRecord(const Record& r) {
  Bytes out;
  out.push_back(RECORD_MAGIC_0);
  out.push_back(RECORD_MAGIC_1);
  out.push_back(RECORD_MAGIC_2);
  out.push_back(RECORD_MAGIC_3);
  out.push_back(r.versionMajor);
  out.push_back(r.versionMinor);
  out.push_back(r.flags);
  out.push_back(r.reserved);
  PutU32(&out, r.oldCrc);
  PutU32(&out, r.newCrc);
  PutU32(&out, r.oldSize);
  PutU32(&out, r.newSize);
  PutU16(&out, r.year);
  out.push_back(r.month);
  out.push_back(r.day);
  out.push_back(r.hour);
  out.push_back(r.minute);
  out.push_back(r.second);
  PutString(&out, r.fileName);
  PutString(&out, r.description);
  uint32_t version = r.versionMajor * FORMAT_VERSION_MAJOR_UNIT + r.versionMinor;
  bool withDirectory = r.forceDirectory < 0
                           ? version > DIRECTORY_MIN_VERSION_EXCLUSIVE
                           : r.forceDirectory == 1;
  if (withDirectory) PutString(&out, r.directory);
  out.insert(out.end(), r.body.begin(), r.body.end());
  return out;
}

Bytes Pack(const Bytes& stub, const Bytes& container) {
  Bytes out(stub);
  if (out.size() < RECORD_SCAN_START) out.resize(RECORD_SCAN_START, 0);
  out.insert(out.end(), container.begin(), container.end());
  return out;
}

Bytes PackAligned(const Bytes& stub, const Bytes& container) {
  Bytes out(stub);
  if (out.size() < RECORD_SCAN_START) out.resize(RECORD_SCAN_START, 0);
  size_t over = (out.size() + container.size()) % SIGNATURE_ALIGNMENT;
  if (over != 0) out.resize(out.size() + SIGNATURE_ALIGNMENT - over, 0);
  out.insert(out.end(), container.begin(), container.end());
  return out;
}

}  // namespace writer
