// The files a record keeps beside its target: UPDATE.TMP, where the new
// content is built, and the backup; their paths, and the take-up of a
// finished UPDATE.TMP that an interrupted run left.
#ifndef UPDATE_ENGINE_SIDE_FILES_H
#define UPDATE_ENGINE_SIDE_FILES_H

// MakeTempPath(): g_run.tempPath = the target's folder + "UPDATE.TMP".
void MakeTempPath();

// MakeBackupPath(): g_run.backupPath = the target with everything after the
// first dot of its name replaced by "OLD".
void MakeBackupPath();

// TakeUpFinishedTempFile(): for a content record whose target path holds
// nothing, moves UPDATE.TMP beside it to the target's name when it holds
// exactly the record's new content (RecordHeader.newSize bytes, Crc32
// RecordHeader.newCrc): what a run ended between removing the old file and
// its final rename leaves. True when it was moved; otherwise nothing has
// changed and no box was shown.
bool TakeUpFinishedTempFile();

#endif
