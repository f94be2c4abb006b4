// Applying one decoded record to the disk.
#ifndef UPDATE_ENGINE_APPLY_RECORD_H
#define UPDATE_ENGINE_APPLY_RECORD_H

#include <stdint.h>

// ApplyRecord(newSize, end): carries out the current record. True, with *end
// the offset in g_run.self right after its body. False: a box was shown, any
// output file is closed, and the run ends.
bool ApplyRecord(uint32_t newSize, uint32_t* end);

// TakeUpFinishedTempFile(): for a content record whose target path holds
// nothing, moves UPDATE.TMP beside it to the target's name when it holds
// exactly the record's new content (RecordHeader.newSize bytes, Crc32
// RecordHeader.newCrc): what a run ended between removing the old file and
// its final rename leaves. True when it was moved; otherwise nothing has
// changed and no box was shown.
bool TakeUpFinishedTempFile();

// MakeTempPath(): g_run.tempPath = the target's folder + "UPDATE.TMP".
void MakeTempPath();

// MakeBackupPath(): g_run.backupPath = the target with everything after the
// first dot of its name replaced by "OLD".
void MakeBackupPath();

#endif
