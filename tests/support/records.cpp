// Fixture records of every kind.
#include "support/records.h"

#include "support/oracles.h"

namespace fixture {
namespace {

// The smallest run worth a copy chunk: a copy costs 6 bytes, a literal 1 per
// byte plus its share of a 2-byte word.
const size_t MIN_SAME_OFFSET_RUN = 8;

// Named(flags, verb, fileName): a record of fileName with flags and the
// description "verb fileName"; the rest as a new Record has it.
Record Named(uint8_t flags, const char* verb, const std::string& fileName) {
  Record r;
  r.flags = flags;
  r.fileName = fileName;
  r.description = std::string(verb) + " " + fileName;
  return r;
}

}  // namespace

uint32_t CrcOf(const Bytes& bytes) { return oracle::Crc32Bytewise(bytes.data(), bytes.size()); }

void AppendLiterals(Bytes* body, const uint8_t* bytes, size_t count, uint32_t maxChunk) {
  if (maxChunk == 0 || maxChunk > CHUNK_MAX_LENGTH) maxChunk = CHUNK_MAX_LENGTH;
  size_t done = 0;
  while (done < count) {
    uint32_t n = (uint32_t)((count - done) < maxChunk ? count - done : maxChunk);
    writer::AppendLiteral(body, bytes + done, n);
    done += n;
  }
}

Record ContentRecord(const std::string& fileName, const Bytes& oldBytes,
                     const Bytes& newBytes, uint8_t flags) {
  Record r = Named(flags, "Update", fileName);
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
      writer::AppendCopy(&r.body, (uint32_t)i, (uint32_t)run);
      i += run;
      literalStart = i;
    } else {
      i++;
    }
  }
  AppendLiterals(&r.body, newBytes.data() + literalStart, newBytes.size() - literalStart);
  return r;
}

Record CreateRecord(const std::string& fileName, const Bytes& newBytes, uint8_t flags) {
  Record r = Named(flags, "Create", fileName);
  r.newCrc = CrcOf(newBytes);
  r.newSize = (uint32_t)newBytes.size();
  AppendLiterals(&r.body, newBytes.data(), newBytes.size());
  return r;
}

Record TouchRecord(const std::string& fileName, const Bytes& currentBytes, uint8_t flags) {
  Record r = Named(flags, "Touch", fileName);
  r.oldCrc = CrcOf(currentBytes);
  r.newCrc = r.oldCrc;
  r.oldSize = r.newSize = (uint32_t)currentBytes.size();
  writer::AppendTouchMarker(&r.body);
  return r;
}

Record DeleteRecord(const std::string& fileName) { return Named(RF_DELETE, "Delete", fileName); }

Record DocumentRecord(const std::string& fileName) { return Named(RF_DOCUMENT, "Open", fileName); }

}  // namespace fixture
