// The record loop: each record set up and applied in turn, then the bytes
// after it decide between the end, the next record and damaged data.
#include "engine/run_records.h"

#include "app/run_state.h"
#include "container/data_end.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/walk.h"
#include "engine/apply_record.h"
#include "engine/file_check.h"
#include "ui/messages.h"
#include "ui/progress_window.h"

namespace {

// SetUpRecord(): the flags and sizes of the current record, from its
// decoded layout.
uint32_t SetUpRecord() {
  const RecordLayout& r = g_run.layout;
  g_run.lenient = (r.flags & RF_LENIENT) != 0;
  g_run.noBackup = (r.flags & RF_NO_BACKUP) != 0;
  g_run.expectedNewCrc = r.newCrc;
  ProgressWindow::BeginRecord();
  return r.newSize;
}

void ReleaseOldImage() {
  if (IsImageHeld(&g_run.old)) FreeFileImage(&g_run.old);
}

// AnnounceDocument(): the document box, then the shell opens the file.
void AnnounceDocument() {
  ShowBox(BOX_DOCUMENT, 0);
  platform::OpenWithShell(g_run.window, g_run.targetPath);
}

// StartNextRecord(position): decodes the record there and loads its old
// file. False: the loop ends (its box, or the document, already handled).
bool StartNextRecord(uint32_t position) {
  ReleaseOldImage();
  g_run.recordOffset = position;
  if (!DecodeRecordHeader()) {
    if (g_run.openDocument) AnnounceDocument();
    return false;
  }
  return LoadOldAndChecksum();
}

}  // namespace

void RunRecords() {
  ProgressWindow::Open();
  for (;;) {
    uint32_t newSize = SetUpRecord();
    uint32_t position;
    if (!ApplyRecord(newSize, &position)) break;
    Continuation next =
        LookAfterRecord(g_run.self.bytes, g_run.self.size, g_run.dataEnd, position);
    if (next == DATA_ENDED) {
      ProgressWindow::PumpMessages();
      ShowBox(BOX_SUCCESS, 0);
      break;
    }
    if (next == DATA_DAMAGED) {
      ShowBox(BOX_DAMAGED_AFTER_RECORD, 0);
      break;
    }
    if (!StartNextRecord(position)) break;
  }
  ReleaseOldImage();
  ProgressWindow::Close();
}
