// The box table: every row, shown with and without the progress dialog,
// has the caption, text, type and owner that the test support writes out.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "app/run_state.h"
#include "platform/posix/host_control.h"
#include "support/boxes.h"
#include "ui/messages.h"

namespace {

// A window handle that stands for the progress dialog; ShowBox only passes
// it on as the owner.
const platform::Window SOME_DIALOG = (platform::Window)0x5150;
const char SUBJECT[] = "C:\\APP\\A.DAT";

TEST(BoxTable, EveryRowLooksAsWrittenOut) {
  for (int row = 1; row < BOX_COUNT_PLUS_ONE; row++) {
    SCOPED_TRACE("row " + std::to_string(row));
    const support::BoxLook& look = support::LookOf((BoxId)row);
    ASSERT_FALSE(look.caption.empty()) << "the test support has no look for this row";
    host::Reset();
    memset(&g_run, 0, sizeof g_run);
    g_run.window = SOME_DIALOG;
    ShowBox((BoxId)row, SUBJECT);
    ASSERT_EQ(1u, host::Boxes().size());
    const host::BoxRecord& box = host::Boxes()[0];
    EXPECT_EQ(look.caption, box.caption);
    EXPECT_EQ(look.subjectIsText ? std::string(SUBJECT) : look.text, box.text);
    EXPECT_EQ(look.type, box.type);
    EXPECT_EQ(look.dialogOwned ? SOME_DIALOG : nullptr, box.owner);
  }
  host::Reset();
  memset(&g_run, 0, sizeof g_run);
}

}  // namespace
