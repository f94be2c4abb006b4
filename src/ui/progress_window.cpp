// The progress dialog. Labels change only in whole percents, and the queue
// is drained only where the record loop asks for it.
#include "ui/progress_window.h"

#include "app/run_state.h"

using namespace platform;

namespace {

// "ファイルサイズ : %u ﾊﾞｲﾄ": file size : N bytes. Printed unsigned, so files
// of 2 GiB and more do not show a negative size.
const char SIZE_LINE_FORMAT[] =
    "\x83t\x83@\x83" "C\x83\x8b\x83T\x83" "C\x83Y : %u \xca\xde\xb2\xc4";
// "CRC相違(読み飛ばし中)": CRC differs (skipping).
const char SKIP_LINE[] =
    "CRC\x91\x8a\x88\xe1(\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb5\x92\x86)";
const char TEMPLATE_NAME[] = "PATCHDLG";
const uint32_t FULL_PERCENT = 100;

char g_text[64];

}  // namespace

namespace ProgressWindow {

uint32_t shownPercent;

void Open() {
  InitControls();
  g_run.window = CreateDialogFromTemplate(g_run.instance, TEMPLATE_NAME,
                                          DesktopWindow(), Procedure);
  ShowDialogWindow(g_run.window, SHOW_NORMAL);
}

void BeginRecord() {
  SetItemText(g_run.window, ID_PATH_LINE, g_run.targetPath);
  SetItemText(g_run.window, ID_DESCRIPTION_LINE, g_run.description);
  SetItemText(g_run.window, ID_PERCENT_LABEL, "0%");
  SendItemMessage(g_run.window, ID_PROGRESS_BAR, PBM_SETRANGE_MSG, 0,
                  (intptr_t)((uint32_t)FULL_PERCENT << 16));
  SendItemMessage(g_run.window, ID_PROGRESS_BAR, PBM_SETSTEP_MSG, 1, 0);
  SendItemMessage(g_run.window, ID_PROGRESS_BAR, PBM_SETPOS_MSG, 0, 0);
  shownPercent = 0;
}

void SetSizeLine(uint32_t newSize) {
  FormatText(g_text, SIZE_LINE_FORMAT, newSize);
  SetItemText(g_run.window, ID_SIZE_LINE, g_text);
}

void SetSkipLine() { SetItemText(g_run.window, ID_SIZE_LINE, SKIP_LINE); }

void AdvanceTo(uint32_t percent) {
  // The bar's range ends at 100: a stream that accounts more than its size
  // stops there too.
  if (percent > FULL_PERCENT) percent = FULL_PERCENT;
  while (shownPercent < percent) {
    shownPercent++;
    SendItemMessage(g_run.window, ID_PROGRESS_BAR, PBM_STEPIT_MSG, 0, 0);
    FormatText(g_text, "%d%%", (int)shownPercent);
    SetItemText(g_run.window, ID_PERCENT_LABEL, g_text);
  }
}

void PumpMessages() { DispatchQueuedMessages(); }

void Close() {
  DestroyDialogWindow(g_run.window);
  g_run.window = 0;
}

uint32_t PercentOf(uint64_t accounted, uint32_t total) {
  if (accounted >= total) return FULL_PERCENT;
  return (uint32_t)(accounted * FULL_PERCENT / total);
}

intptr_t Procedure(Window, uint32_t message, uintptr_t, intptr_t) {
  // Every command, the cancel of the close box and Alt+F4 included, is
  // consumed: the user cannot stop a run.
  if (message == MSG_COMMAND) return 1;
  return 0;
}

}  // namespace ProgressWindow
