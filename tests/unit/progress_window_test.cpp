// The progress dialog: percentages, steps, labels, the pump points of a
// record, and commands that must change nothing.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "support/product.h"
#include "ui/messages.h"
#include "ui/progress_window.h"

namespace {

using support::Bytes;
using support::Product;
using support::StepCount;
using support::Text;

// "ファイルサイズ : N ﾊﾞｲﾄ" for a number N.
std::string SizeLine(const std::string& number) {
  return "\x83t\x83@\x83" "C\x83\x8b\x83T\x83" "C\x83Y : " + number + " \xca\xde\xb2\xc4";
}
// "CRC相違(読み飛ばし中)".
const char SKIP_LINE[] = "CRC\x91\x8a\x88\xe1(\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb5\x92\x86)";

const uintptr_t IDCANCEL_ID = 2;
const uintptr_t SC_CLOSE_ID = 0xF060;
const uintptr_t VK_ESCAPE_ID = 0x1B;
const uintptr_t VK_RETURN_ID = 0x0D;

struct PercentCase {
  uint32_t accounted, total, percent;
};

TEST(ProgressWindow, PercentOfIsExactForLargeFiles) {
  const PercentCase cases[] = {
      {300, 1000, 30},
      {999, 1000, 99},
      {50000000, 100000000, 50},
      {42949673, 42949673, 100},
      {42949673, 85899346, 50},
      {0x80000000u, 0xFFFFFFFFu, 50},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
      {1, 101, 0},
      {0, 5, 0},
  };
  for (const PercentCase& c : cases)
    EXPECT_EQ(c.percent, ProgressWindow::PercentOf(c.accounted, c.total))
        << c.accounted << " of " << c.total;
}

class OpenWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Reset();
    memset(&g_run, 0, sizeof g_run);
    strcpy(g_run.targetPath, "C:\\APP\\A.DAT");
    g_run.description = "line";
    ProgressWindow::Open();
    ProgressWindow::BeginRecord();
  }
  void TearDown() override {
    ProgressWindow::Close();
    host::Reset();
  }
  const host::DialogModel& D() { return host::Dialog(); }
};

TEST_F(OpenWindowTest, BeginRecordShowsTheRecordAtZero) {
  EXPECT_TRUE(D().exists);
  EXPECT_TRUE(D().visible);
  EXPECT_EQ("PATCHDLG", D().templateName);
  EXPECT_EQ("C:\\APP\\A.DAT", Text(D(), ID_PATH_LINE));
  EXPECT_EQ("line", Text(D(), ID_DESCRIPTION_LINE));
  EXPECT_EQ("0%", Text(D(), ID_PERCENT_LABEL));
  EXPECT_EQ("", Text(D(), ID_SIZE_LINE));
  EXPECT_EQ(0, D().rangeLow);
  EXPECT_EQ(100, D().rangeHigh);
  EXPECT_EQ(1, D().step);
  EXPECT_EQ(0, D().position);
  EXPECT_EQ(0u, host::PumpCount());  // nothing pumped by opening
}

TEST_F(OpenWindowTest, AdvanceToStepsOnePercentAtATime) {
  ProgressWindow::AdvanceTo(ProgressWindow::PercentOf(50000000, 100000000));
  EXPECT_EQ(50, StepCount(D()));
  EXPECT_EQ(50, D().position);
  EXPECT_EQ("50%", Text(D(), ID_PERCENT_LABEL));
  EXPECT_EQ(1 + 50, D().textSets.at(ID_PERCENT_LABEL));
  ProgressWindow::AdvanceTo(45);  // never backwards
  EXPECT_EQ(50, StepCount(D()));
  ProgressWindow::AdvanceTo(100);
  ProgressWindow::AdvanceTo(100);
  EXPECT_EQ(100, StepCount(D()));
  EXPECT_EQ(100, D().position);
  EXPECT_EQ("100%", Text(D(), ID_PERCENT_LABEL));
  EXPECT_EQ(0u, host::PumpCount());  // no pump between steps
}

// More than 100 (a stream longer than its size) stops at 100.
TEST_F(OpenWindowTest, AdvanceToStopsAt100) {
  ProgressWindow::AdvanceTo(250);
  EXPECT_EQ(100, StepCount(D()));
  EXPECT_EQ(100, D().position);
  EXPECT_EQ("100%", Text(D(), ID_PERCENT_LABEL));
}

TEST_F(OpenWindowTest, SizeLinePrintsSizesUnsigned) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0"}, {1473193, "1473193"}, {0x7FFFFFFFu, "2147483647"},
      {0x80000000u, "2147483648"}, {0xFFFFFFFFu, "4294967295"}};
  for (const auto& c : cases) {
    ProgressWindow::SetSizeLine(c.first);
    EXPECT_EQ(SizeLine(c.second), Text(D(), ID_SIZE_LINE));
  }
  ProgressWindow::SetSkipLine();
  EXPECT_EQ(SKIP_LINE, Text(D(), ID_SIZE_LINE));
}

TEST_F(OpenWindowTest, CommandsAndKeysChangeNothing) {
  host::QueueDialogMessage(platform::MSG_COMMAND, IDCANCEL_ID, 0);
  host::QueueDialogMessage(platform::MSG_SYSCOMMAND, SC_CLOSE_ID, 0);
  host::QueueDialogMessage(platform::MSG_KEYDOWN, VK_ESCAPE_ID, 0);
  host::QueueDialogMessage(platform::MSG_KEYDOWN, VK_RETURN_ID, 0);
  ProgressWindow::PumpMessages();
  EXPECT_EQ(0u, host::QueuedMessageCount());
  ASSERT_EQ(4u, host::DispatchAnswers().size());
  EXPECT_EQ(1, host::DispatchAnswers()[0]);  // the cancel command is consumed
  EXPECT_TRUE(D().exists);
  EXPECT_TRUE(D().visible);
  EXPECT_EQ(0, D().destroyed);
  EXPECT_EQ("0%", Text(D(), ID_PERCENT_LABEL));
}

// ---- Whole runs --------------------------------------------------------

// A create record whose literal chunks have the given lengths.
writer::Record ChunkedCreate(const std::string& name, const std::vector<uint32_t>& lengths,
                             Bytes* content) {
  uint32_t total = 0;
  for (uint32_t n : lengths) total += n;
  *content = support::RandomBytes(total, total);
  writer::Record r = fixture::CreateRecord(name, *content);
  r.body.clear();
  uint32_t at = 0;
  for (uint32_t n : lengths) {
    writer::AppendLiteral(&r.body, content->data() + at, n);
    at += n;
  }
  return r;
}

struct StopCase {
  uint32_t writesBeforeStop;  // chunks written before the failing write
  int steps;
  const char* label;
  uint32_t pumps;             // step-4 pump + one per chunk
};

TEST(ProgressRun, ChunksOf300_300_400) {
  const StopCase cases[] = {
      {1, 30, "30%", 2}, {2, 60, "60%", 3}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.writesBeforeStop);
    Product p;
    Bytes content;
    p.PackRecords({ChunkedCreate("A.DAT", {300, 300, 400}, &content)});
    host::FailCall(host::OP_WRITE, c.writesBeforeStop + 1, false, 112);
    EXPECT_EQ(0, p.Run());
    ASSERT_TRUE(p.BoxesAre({{BOX_TEMP_WRITE, p.WinPath("UPDATE.TMP")}})) << p.DescribeBoxes();
    const host::DialogModel& d = p.DialogAtBox(0);
    EXPECT_EQ(c.steps, StepCount(d));
    EXPECT_EQ(c.label, Text(d, ID_PERCENT_LABEL));
    EXPECT_EQ(c.pumps, p.PumpsAtBox(0));
  }
  Product p;
  Bytes content;
  p.PackRecords({ChunkedCreate("A.DAT", {300, 300, 400}, &content)});
  EXPECT_EQ(0, p.Run());
  ASSERT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  const host::DialogModel& d = p.DialogAtBox(0);
  // The closing AdvanceTo(100) sends nothing more.
  EXPECT_EQ(100, StepCount(d));
  EXPECT_EQ(1 + 100, d.textSets.at(ID_PERCENT_LABEL));
  EXPECT_EQ("100%", Text(d, ID_PERCENT_LABEL));
  EXPECT_EQ(SizeLine("1000"), Text(d, ID_SIZE_LINE));
  // Step 4, three chunks, after the closing AdvanceTo, before the box.
  EXPECT_EQ(6u, p.PumpsAtBox(0));
  EXPECT_FALSE(p.Boxes()[0].dialogEnabled);
  EXPECT_EQ(content, p.Read("A.DAT"));
}

TEST(ProgressRun, ChunkUnderOnePercentSendsNothingButIsPumped) {
  Product p;
  Bytes content;
  p.PackRecords({ChunkedCreate("A.DAT", {5, 995}, &content)});
  host::FailCall(host::OP_WRITE, 2, false, 112);
  p.Run();
  ASSERT_EQ(1u, p.Boxes().size()) << p.DescribeBoxes();
  EXPECT_EQ(0, StepCount(p.DialogAtBox(0)));
  EXPECT_EQ("0%", Text(p.DialogAtBox(0), ID_PERCENT_LABEL));
  EXPECT_EQ(2u, p.PumpsAtBox(0));
}

TEST(ProgressRun, TimeOnlyRecordRunsToHundredWithoutPumpBetween) {
  Product p;
  Bytes current = support::RandomBytes(777, 3);
  p.Write("A.DAT", current);
  p.PackRecords({fixture::TouchRecord("A.DAT", current)});
  p.Run();
  ASSERT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  const host::DialogModel& d = p.DialogAtBox(0);
  EXPECT_EQ(100, StepCount(d));
  EXPECT_EQ("100%", Text(d, ID_PERCENT_LABEL));
  EXPECT_EQ(SizeLine("777"), Text(d, ID_SIZE_LINE));
  // Step 4, one after the hundred steps, one before the box.
  EXPECT_EQ(3u, p.PumpsAtBox(0));
}

TEST(ProgressRun, DeleteRecordLeavesLabelBarAndSizeLine) {
  for (bool afterContent : {false, true}) {
    SCOPED_TRACE(afterContent);
    Product p;
    std::vector<writer::Record> records;
    Bytes content;
    if (afterContent) records.push_back(ChunkedCreate("NEW.DAT", {1234}, &content));
    writer::Record del = fixture::DeleteRecord("GONE.DAT");
    del.description = "deleting";
    records.push_back(del);
    p.Write("GONE.DAT", support::BytesOf("x"));
    p.PackRecords(records);
    p.Run();
    ASSERT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    const host::DialogModel& d = p.DialogAtBox(0);
    EXPECT_EQ(p.WinPath("GONE.DAT"), Text(d, ID_PATH_LINE));
    EXPECT_EQ("deleting", Text(d, ID_DESCRIPTION_LINE));
    EXPECT_EQ("0%", Text(d, ID_PERCENT_LABEL));
    EXPECT_EQ(0, d.position);
    EXPECT_EQ(afterContent ? SizeLine("1234") : "", Text(d, ID_SIZE_LINE));
    // The delete record pumps once, before touching the file; then the pump
    // before the box (and three for a one-chunk record before it).
    EXPECT_EQ(afterContent ? 5u : 2u, p.PumpsAtBox(0));
    EXPECT_FALSE(p.Exists("GONE.DAT"));
  }
}

TEST(ProgressRun, SkippedRecordShowsSkipLineAndRunsToHundred) {
  Product p;
  Bytes old = support::RandomBytes(3000, 4), now = support::RandomBytes(3000, 5);
  p.Write("A.DAT", support::RandomBytes(3000, 6));  // neither old nor new
  p.PackRecords({fixture::ContentRecord("A.DAT", old, now, RF_LENIENT)});
  p.Run();
  ASSERT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  EXPECT_EQ(SKIP_LINE, Text(p.DialogAtBox(0), ID_SIZE_LINE));
  EXPECT_EQ(100, StepCount(p.DialogAtBox(0)));
}

TEST(ProgressRun, SecondRecordStartsAgainAtZeroAndEmptyDescriptionEmptiesLine) {
  Product p;
  Bytes a, b;
  writer::Record first = ChunkedCreate("A.DAT", {100, 100}, &a);
  first.description = "first";
  writer::Record second = ChunkedCreate("B.DAT", {100, 100}, &b);
  second.description = "";
  p.PackRecords({first, second});
  host::FailCall(host::OP_WRITE, 3, false, 112);  // the second record's first chunk
  p.Run();
  ASSERT_TRUE(p.BoxesAre({{BOX_TEMP_WRITE, p.WinPath("UPDATE.TMP")}})) << p.DescribeBoxes();
  const host::DialogModel& d = p.DialogAtBox(0);
  EXPECT_EQ("0%", Text(d, ID_PERCENT_LABEL));
  EXPECT_EQ(0, d.position);
  EXPECT_EQ(100, StepCount(d));  // all from the first record
  EXPECT_EQ(p.WinPath("B.DAT"), Text(d, ID_PATH_LINE));
  EXPECT_EQ("", Text(d, ID_DESCRIPTION_LINE));
  EXPECT_EQ(2, d.textSets.at(ID_DESCRIPTION_LINE));
  EXPECT_EQ(a, p.Read("A.DAT"));  // the first record stays applied
}

TEST(ProgressRun, QueuedCancelAndCloseChangeNothing) {
  Product p;
  Bytes content;
  p.PackRecords({ChunkedCreate("A.DAT", {300, 300, 400}, &content)});
  host::QueueDialogMessage(platform::MSG_COMMAND, IDCANCEL_ID, 0);
  host::QueueDialogMessage(platform::MSG_SYSCOMMAND, SC_CLOSE_ID, 0);
  EXPECT_EQ(0, p.Run());
  EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
  ASSERT_EQ(2u, host::DispatchAnswers().size());
  EXPECT_EQ(1, host::DispatchAnswers()[0]);
  EXPECT_EQ(content, p.Read("A.DAT"));
  EXPECT_EQ(1, host::Dialog().destroyed);
}

}  // namespace
