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
    EXPECT_TRUE(writer::ReadWholeFile(ProductFolder() + "/" + file.first, &bytes)) << file.first;
    EXPECT_EQ(file.second, bytes) << file.first;
  }
  Bytes gone;
  EXPECT_FALSE(writer::ReadWholeFile(ProductFolder() + "/GONE.LOG", &gone));
}

TEST(BitFlip, NoFlipBreaksAnInvariant) {
  Scenario s = MultiRecordScenario();
  size_t normalEnds = 0, failures = 0;
  for (size_t bit = 0; bit < s.container.size() * 8; bit++) {
    Bytes flipped = s.container;
    flipped[bit / 8] ^= (uint8_t)(1u << (bit % 8));
    RunOutcome outcome;
    std::string broken = RunScenario(s, flipped, &outcome);
    if (EndedNormally()) normalEnds++;
    if (!broken.empty() && ++failures <= 10)
      ADD_FAILURE() << "bit " << bit << " (byte " << bit / 8 << "): " << broken;
  }
  EXPECT_EQ(0u, failures);
  // Flips in descriptions, reserved bytes and unread fields still end well.
  EXPECT_GT(normalEnds, 0u);
}

}  // namespace
