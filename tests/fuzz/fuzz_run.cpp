// Fuzz target: one whole update run. The input is an old file and the
// container behind the stub:
//   u16 LE   length L of the old file (cut to what the input holds)
//   L bytes  product/A.DAT before the run
//   rest     the container, packed behind the stub
// The run goes through the POSIX body in a private product folder; every
// run invariant of fuzz_support.h is checked.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"

namespace {

const size_t OLD_LENGTH_SIZE = 2;
const char OLD_FILE_NAME[] = "A.DAT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzsupport;
  if (size < OLD_LENGTH_SIZE || !IsPathSafe(data, size)) return 0;
  size_t oldLength = data[0] | (data[1] << 8);
  if (oldLength > size - OLD_LENGTH_SIZE) oldLength = size - OLD_LENGTH_SIZE;
  const uint8_t* old = data + OLD_LENGTH_SIZE;
  Bytes container(old + oldLength, data + size);

  ResetSandbox();
  PlaceFile(OLD_FILE_NAME, Bytes(old, old + oldLength));
  Bytes file = writer::Pack(StubBytes(), container);
  RunOutcome outcome;
  PrepareRun(file, &outcome);
  FinishRun(&outcome);
  std::string broken = CheckRun(file, outcome);
  if (!broken.empty()) Fail(broken);
  return 0;
}
