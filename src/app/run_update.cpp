// The update run as a whole: the own file loaded, the first record found and
// its old file checked before any window opens, then the record loop.
#include "app/run_state.h"
#include "container/reader.h"
#include "engine/file_check.h"
#include "engine/run_records.h"

RunState g_run;

void RunUpdate() {
  if (!LoadFileImage(g_run.modulePath, &g_run.self)) return;
  if (LocateFirstRecord() && LoadOldAndChecksum()) RunRecords();
  FreeFileImage(&g_run.self);
}
