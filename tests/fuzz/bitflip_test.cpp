// Every bit of a small container holding each record kind is flipped in
// turn and the whole run repeated: every flip keeps the run invariants, and
// no flip ends normally with a rebuilt file whose CRC its record does not
// name.
#include <gtest/gtest.h>

#include <string>

#include "fuzz_support.h"
#include "platform/posix/host_control.h"

namespace {

using namespace fuzzsupport;

// RunScenario(container, outcome): the scenario's files, then one run.
std::string RunScenario(const Scenario& s, const Bytes& container, RunOutcome* outcome) {
  PlaceScenarioFiles(s);
  Bytes file = writer::Pack(StubBytes(), container);
  PrepareRun(file, outcome);
  FinishRun(outcome);
  return CheckRun(file, *outcome);
}

TEST(BitFlip, UnflippedContainerAppliesEveryRecord) {
  Scenario s = MultiRecordScenario();
  RunOutcome outcome;
  EXPECT_EQ("", RunScenario(s, s.container, &outcome));
  EXPECT_TRUE(EndedNormally()) << DescribeBoxes();
  EXPECT_EQ(1u, host::Boxes().size()) << DescribeBoxes();
  ASSERT_EQ(1u, host::ShellOpens().size());
  for (const auto& file : s.expected) {
    Bytes bytes;
    EXPECT_TRUE(host_only::ReadWholeFile(ProductFolder() + "/" + file.first, &bytes)) << file.first;
    EXPECT_EQ(file.second, bytes) << file.first;
  }
  Bytes gone;
  EXPECT_FALSE(host_only::ReadWholeFile(ProductFolder() + "/GONE.LOG", &gone));
}

// One test per bit position (0 = lowest) of every byte of the container,
// so that ctest runs the eight side by side; together they flip every bit.
class BitFlipAt : public ::testing::TestWithParam<int> {};

TEST_P(BitFlipAt, NoFlipBreaksAnInvariant) {
  const int bitInByte = GetParam();
  Scenario s = MultiRecordScenario();
  size_t normalEnds = 0, failures = 0;
  for (size_t byte = 0; byte < s.container.size(); byte++) {
    Bytes flipped = s.container;
    flipped[byte] ^= (uint8_t)(1u << bitInByte);
    RunOutcome outcome;
    std::string broken = RunScenario(s, flipped, &outcome);
    if (EndedNormally()) normalEnds++;
    if (!broken.empty() && ++failures <= 10)
      ADD_FAILURE() << "bit " << byte * 8 + bitInByte << " (byte " << byte << "): " << broken;
  }
  EXPECT_EQ(0u, failures);
  // Flips in descriptions, reserved bytes and unread fields still end well.
  EXPECT_GT(normalEnds, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryByte, BitFlipAt, ::testing::Range(0, 8));

}  // namespace
