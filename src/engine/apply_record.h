// Applying one decoded record to the disk.
#ifndef UPDATE_ENGINE_APPLY_RECORD_H
#define UPDATE_ENGINE_APPLY_RECORD_H

#include <stdint.h>

// ApplyRecord(newSize, end): carries out the current record. True, with *end
// the offset in g_run.self right after its body. False: a box was shown, any
// output file is closed, and the run ends.
bool ApplyRecord(uint32_t newSize, uint32_t* end);

#endif
