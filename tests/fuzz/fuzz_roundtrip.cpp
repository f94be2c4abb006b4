// Fuzz target: the maker's diff against the engine. The input is
//   u16 LE   bits 0-13: length L of the old file (cut to the input);
//            bit 14: the smallest parse; bit 15: no backup
//   L bytes  the old file
//   rest     the new file (at least one byte: the format has no empty file)
// The chunks of mkupdate::Diff go into one content record; the packed
// container must turn the old file into exactly the new bytes, end in the
// success box and keep every run invariant.
#include <stddef.h>
#include <stdint.h>

#include "diff/diff_engine.h"
#include "fuzz_support.h"
#include "platform/posix/host_control.h"

namespace {

const size_t HEADER_SIZE = 2;
const uint16_t LENGTH_MASK = 0x3FFF;
const uint16_t SMALLEST_BIT = 0x4000;
const uint16_t NO_BACKUP_BIT = 0x8000;
const char TARGET_NAME[] = "T.BIN";
const char BACKUP_NAME[] = "T.OLD";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzsupport;
  if (size < HEADER_SIZE) return 0;
  uint16_t word = (uint16_t)(data[0] | (data[1] << 8));
  size_t oldLength = word & LENGTH_MASK;
  if (oldLength > size - HEADER_SIZE) oldLength = size - HEADER_SIZE;
  Bytes oldBytes(data + HEADER_SIZE, data + HEADER_SIZE + oldLength);
  Bytes newBytes(data + HEADER_SIZE + oldLength, data + size);
  if (newBytes.empty()) return 0;

  mkupdate::DiffOptions options;
  options.smallest = (word & SMALLEST_BIT) != 0;
  options.threads = 1;
  std::vector<mkupdate::Chunk> chunks = mkupdate::Diff(
      oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(), options);
  writer::Record record;
  record.flags = (word & NO_BACKUP_BIT) ? RF_NO_BACKUP : 0;
  record.fileName = TARGET_NAME;
  record.oldCrc = fixture::CrcOf(oldBytes);
  record.newCrc = fixture::CrcOf(newBytes);
  record.oldSize = (uint32_t)oldBytes.size();
  record.newSize = (uint32_t)newBytes.size();
  mkupdate::EncodeChunks(chunks, newBytes.data(), &record.body);

  ResetSandbox();
  PlaceFile(TARGET_NAME, oldBytes);
  Bytes file = writer::Pack(StubBytes(), writer::EncodeRecord(record));
  RunOutcome outcome;
  PrepareRun(file, &outcome);
  FinishRun(&outcome);
  std::string broken = CheckRun(file, outcome);
  if (!broken.empty()) Fail(broken);
  if (host::Boxes().size() != 1 || !EndedNormally())
    Fail("round trip did not end in the success box: " + DescribeBoxes());

  Bytes rebuilt, backup;
  if (!host_only::ReadWholeFile(ProductFolder() + "/" + TARGET_NAME, &rebuilt) ||
      rebuilt != newBytes)
    Fail("rebuilt file differs from the new bytes");
  bool hasBackup = host_only::ReadWholeFile(ProductFolder() + "/" + BACKUP_NAME, &backup);
  if ((word & NO_BACKUP_BIT) ? hasBackup : (!hasBackup || backup != oldBytes))
    Fail("backup does not match the flags");
  return 0;
}
