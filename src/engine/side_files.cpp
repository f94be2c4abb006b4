// The paths beside the target, and putting a finished UPDATE.TMP back in
// the target's place.
#include "engine/side_files.h"

#include "app/run_state.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/walk.h"
#include "engine/crc32.h"

using namespace platform;

namespace {

// HoldsContent(path, size, crc): whether the file at path holds exactly
// size bytes whose Crc32 is crc.
bool HoldsContent(const char* path, uint32_t size, uint32_t crc) {
  FileImage image;
  // No file holds INVALID_FILE_SIZE bytes, so "any size" never passes here.
  if (size == ANY_FILE_SIZE || ReadFileImage(path, size, REPORT_NONE, &image) != 0)
    return false;
  bool same = Crc32(image.bytes, image.size) == crc;
  FreeFileImage(&image);
  return same;
}

}  // namespace

void MakeTempPath() {
  CopyText(g_run.tempPath, g_run.targetPath);
  g_run.tempPath[FindLastSeparator(g_run.tempPath) + 1] = 0;
  AppendText(g_run.tempPath, TEMP_FILE_NAME);
}

void MakeBackupPath() {
  CopyText(g_run.backupPath, g_run.targetPath);
  char* name = g_run.backupPath + FindLastSeparator(g_run.backupPath) + 1;
  char* dot = name;
  while (*dot != 0 && *dot != '.') dot++;
  if (*dot == '.')
    dot[1] = 0;
  else
    AppendText(name, ".");
  AppendText(name, BACKUP_EXTENSION);
}

bool TakeUpFinishedTempFile() {
  // Only a content record removes its target before its final rename.
  const RecordLayout& layout = g_run.layout;
  if (layout.kind != BODY_STREAM_CONTENT || !layout.bodyWordPresent)
    return false;
  // Nothing at all may stand at the target's path, file or folder.
  if (LookUpPath(g_run.targetPath, &g_run.findData)) return false;
  MakeTempPath();
  // The rename never replaces a file.
  return HoldsContent(g_run.tempPath, layout.newSize, layout.newCrc) &&
         RenameFile(g_run.tempPath, g_run.targetPath);
}
