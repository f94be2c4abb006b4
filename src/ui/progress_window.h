// The modeless progress dialog PATCHDLG: path, description, size line,
// percentage and bar for the record being applied.
#ifndef UPDATE_UI_PROGRESS_WINDOW_H
#define UPDATE_UI_PROGRESS_WINDOW_H

#include <stdint.h>

#include "platform/platform.h"
#include "ui/resources/control_ids.h"

namespace ProgressWindow {

// The percentage the label and the bar show for the current record.
extern uint32_t shownPercent;

// Open(): creates the dialog over the desktop and shows it; g_run.window.
void Open();
// BeginRecord(): path, description, "0%", bar range 0..100 step 1 at 0.
void BeginRecord();
// SetSizeLine(newSize): the size line with the new size in bytes.
void SetSizeLine(uint32_t newSize);
// SetSkipLine(): the size line for a record passed over.
void SetSkipLine();
// AdvanceTo(percent): one bar step and label update per percent up to it.
void AdvanceTo(uint32_t percent);
// PumpMessages(): dispatches what is queued; never waits.
void PumpMessages();
// Close(): destroys the dialog.
void Close();

// PercentOf(accounted, total): accounted * 100 / total in 64 bits, rounded
// down and at most 100; 100 for a total of 0, so no caller divides by zero.
uint32_t PercentOf(uint64_t accounted, uint32_t total);

// Procedure(...): the dialog procedure; swallows every command.
intptr_t Procedure(platform::Window dialog, uint32_t message, uintptr_t wParam,
                   intptr_t lParam);

}  // namespace ProgressWindow

#endif
