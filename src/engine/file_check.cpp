// The two whole-file checks: the target's current content before a record,
// and the rebuilt file as read back from disk after it.
#include "engine/file_check.h"

#include "app/run_state.h"
#include "engine/crc32.h"

bool LoadOldAndChecksum() {
  // Create and delete records never read the target.
  if (g_run.createOnly || g_run.deleteTarget) return true;
  if (!LoadFileImage(g_run.targetPath, &g_run.old)) return false;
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
