// The record loop: the stretch of the run during which the window exists.
#ifndef UPDATE_ENGINE_RUN_RECORDS_H
#define UPDATE_ENGINE_RUN_RECORDS_H

// RunRecords(): opens the window, applies the first record and every one
// that follows, shows the final box, releases the OldImage and closes the
// window.
void RunRecords();

#endif
