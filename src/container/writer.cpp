// The container writer: records of every kind, field for field, and packing
// behind a stub.
#include "container/writer.h"

#include <stdio.h>

#include "container/data_end.h"
#include "engine/crc32.h"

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

// The smallest run worth a copy chunk: a copy costs 6 bytes, a literal 1 per
// byte plus its share of a 2-byte word.
const size_t MIN_SAME_OFFSET_RUN = 8;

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

void AppendLiterals(Bytes* body, const uint8_t* bytes, size_t count,
                    uint32_t maxChunk) {
  if (maxChunk == 0 || maxChunk > CHUNK_MAX_LENGTH) maxChunk = CHUNK_MAX_LENGTH;
  size_t done = 0;
  while (done < count) {
    uint32_t n = (uint32_t)((count - done) < maxChunk ? count - done : maxChunk);
    AppendLiteral(body, bytes + done, n);
    done += n;
  }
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
  uint32_t version = r.versionMajor * 100u + r.versionMinor;
  bool withDirectory = r.forceDirectory < 0
                           ? version > DIRECTORY_MIN_VERSION_EXCLUSIVE
                           : r.forceDirectory == 1;
  if (withDirectory) PutString(&out, r.directory);
  out.insert(out.end(), r.body.begin(), r.body.end());
  return out;
}

Record ContentRecord(const std::string& fileName, const Bytes& oldBytes,
                     const Bytes& newBytes, uint8_t flags) {
  Record r;
  r.flags = flags;
  r.fileName = fileName;
  r.description = "Update " + fileName;
  r.oldCrc = CrcOf(oldBytes);
  r.newCrc = CrcOf(newBytes);
  r.oldSize = (uint32_t)oldBytes.size();
  r.newSize = (uint32_t)newBytes.size();
  size_t i = 0, literalStart = 0;
  while (i < newBytes.size()) {
    size_t run = 0;
    while (i + run < newBytes.size() && i + run < oldBytes.size() &&
           newBytes[i + run] == oldBytes[i + run] && run < CHUNK_MAX_LENGTH)
      run++;
    if (run >= MIN_SAME_OFFSET_RUN) {
      AppendLiterals(&r.body, newBytes.data() + literalStart, i - literalStart);
      AppendCopy(&r.body, (uint32_t)i, (uint32_t)run);
      i += run;
      literalStart = i;
    } else {
      i++;
    }
  }
  AppendLiterals(&r.body, newBytes.data() + literalStart,
                 newBytes.size() - literalStart);
  return r;
}

Record CreateRecord(const std::string& fileName, const Bytes& newBytes,
                    uint8_t flags) {
  Record r;
  r.flags = flags;
  r.fileName = fileName;
  r.description = "Create " + fileName;
  r.newCrc = CrcOf(newBytes);
  r.newSize = (uint32_t)newBytes.size();
  AppendLiterals(&r.body, newBytes.data(), newBytes.size());
  return r;
}

Record TouchRecord(const std::string& fileName, const Bytes& currentBytes,
                   uint8_t flags) {
  Record r;
  r.flags = flags;
  r.fileName = fileName;
  r.description = "Touch " + fileName;
  r.oldCrc = CrcOf(currentBytes);
  r.newCrc = r.oldCrc;
  r.oldSize = r.newSize = (uint32_t)currentBytes.size();
  AppendTouchMarker(&r.body);
  return r;
}

Record DeleteRecord(const std::string& fileName) {
  Record r;
  r.flags = RF_DELETE;
  r.fileName = fileName;
  r.description = "Delete " + fileName;
  return r;
}

Record DocumentRecord(const std::string& fileName) {
  Record r;
  r.flags = RF_DOCUMENT;
  r.fileName = fileName;
  r.description = "Open " + fileName;
  return r;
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

uint32_t CrcOf(const Bytes& bytes) {
  return Crc32(bytes.data(), (uint32_t)bytes.size());
}

bool ReadWholeFile(const std::string& hostPath, Bytes* out) {
  FILE* f = fopen(hostPath.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteWholeFile(const std::string& hostPath, const Bytes& bytes) {
  FILE* f = fopen(hostPath.c_str(), "wb");
  if (!f) return false;
  // An empty vector may have no data pointer, which fwrite must not get.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace writer
