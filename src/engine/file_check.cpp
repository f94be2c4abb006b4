// The two whole-file checks: the target's current content before a record,
// and the rebuilt file as read back from disk after it.
#include "engine/file_check.h"

#include "app/run_state.h"
#include "engine/crc32.h"
#include "engine/side_files.h"
#include "ui/messages.h"

bool LoadOldAndChecksum() {
  // Create and delete records never read the target.
  if (g_run.createOnly || g_run.deleteTarget) return true;
  int failed = ReadFileImage(g_run.targetPath, ANY_FILE_SIZE, REPORT_BUT_OPEN,
                             &g_run.old);
  if (failed == BOX_LOAD_OPEN) {
    // A target that an interrupted run left missing, its verified new
    // content waiting in UPDATE.TMP, is put back before the loader's box.
    if (!TakeUpFinishedTempFile()) {
      ShowBox(BOX_LOAD_OPEN, g_run.targetPath);  // nothing is held
      return false;
    }
    failed = ReadFileImage(g_run.targetPath, ANY_FILE_SIZE, REPORT_ALL,
                           &g_run.old);
  }
  if (failed != 0) return false;
  g_run.oldCrc = Crc32(g_run.old.bytes, g_run.old.size);
  return true;
}

bool ChecksumFile(const char* path) {
  FileImage image;
  if (!LoadFileImage(path, &image)) return false;
  g_run.newCrc = Crc32(image.bytes, image.size);
  FreeFileImage(&image);
  return true;
}
