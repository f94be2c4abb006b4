// Whole-file CRC-32 checks of the target before and the rebuilt file after.
#ifndef UPDATE_ENGINE_FILE_CHECK_H
#define UPDATE_ENGINE_FILE_CHECK_H

// LoadOldAndChecksum(): unless the record creates or deletes, loads
// g_run.targetPath into g_run.old and sets g_run.oldCrc. A target that
// cannot be opened because it is missing, with its finished UPDATE.TMP
// beside it, is first put back (TakeUpFinishedTempFile). False: the
// loader's box was shown and nothing new is held.
bool LoadOldAndChecksum();

// ChecksumFile(path): loads the file, sets g_run.newCrc, releases it. False:
// the loader's box was shown.
bool ChecksumFile(const char* path);

#endif
