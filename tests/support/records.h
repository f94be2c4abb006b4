// Fixture records for tests: one of each kind with its CRCs, sizes and body
// filled in, the CRCs computed by the reference CRC of oracles.h.
#ifndef UPDATE_TESTS_SUPPORT_RECORDS_H
#define UPDATE_TESTS_SUPPORT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "container/format.h"
#include "host_only/writer.h"

namespace fixture {

using writer::Bytes;
using writer::Record;

// CrcOf(bytes): the record CRC of the bytes, by the reference computation.
uint32_t CrcOf(const Bytes& bytes);

// AppendLiterals(body, bytes, count, maxChunk): literal chunks of at most
// maxChunk bytes covering all bytes.
void AppendLiterals(Bytes* body, const uint8_t* bytes, size_t count,
                    uint32_t maxChunk = CHUNK_MAX_LENGTH);

// The content record copies runs that stand at the same offset in old and
// new and keeps the rest literal (a simple diff; the maker has the real one).
Record ContentRecord(const std::string& fileName, const Bytes& oldBytes,
                     const Bytes& newBytes, uint8_t flags = 0);
Record CreateRecord(const std::string& fileName, const Bytes& newBytes,
                    uint8_t flags = RF_CREATE);
Record TouchRecord(const std::string& fileName, const Bytes& currentBytes,
                   uint8_t flags = 0);
Record DeleteRecord(const std::string& fileName);
Record DocumentRecord(const std::string& fileName);

}  // namespace fixture

#endif
