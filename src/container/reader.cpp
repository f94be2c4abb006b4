// Finding records in the SelfImage, decoding their headers and resolving the
// path of the file each one acts on. Everything is read in place, never past
// the end of the image.
#include "container/reader.h"

#include "app/run_state.h"
#include "container/data_end.h"
#include "container/format.h"
#include "container/walk.h"
#include "ui/messages.h"

using namespace platform;

namespace {

// FolderLength(path): bytes up to and with the last separator; a path
// without one keeps its first byte, and an empty path has no folder.
uint32_t FolderLength(const char* path) {
  uint32_t length = TextLength(path);
  uint32_t folder = FindLastSeparator(path) + 1;
  return folder > length ? length : folder;
}

// SidePathsFit(): whether "UPDATE.TMP" and the backup beside the resolved
// target fit a path buffer as well.
bool SidePathsFit() {
  const char* path = g_run.targetPath;
  uint32_t folderLength = FolderLength(path);
  uint32_t nameLength = TextLength(path) - folderLength;
  const char* name = path + folderLength;
  uint32_t stemLength = 0;  // the name up to its first dot
  while (stemLength < nameLength && name[stemLength] != '.') stemLength++;
  const uint32_t tempNameLength = sizeof TEMP_FILE_NAME - 1;
  const uint32_t extensionLength = sizeof BACKUP_EXTENSION - 1;
  return folderLength + tempNameLength < PATH_BUFFER_SIZE &&
         folderLength + stemLength + 1 + extensionLength < PATH_BUFFER_SIZE;
}

// ResolveTargetPath(...): fills g_run.targetPath from the module folder or
// the Windows directory. False, with the unusable-data box, when the path
// would not fit its buffer.
bool ResolveTargetPath(uint32_t nameLength, bool hasDirectory,
                       uint32_t directoryLength) {
  uint32_t folderLength = FolderLength(g_run.modulePath);
  const char* directory = g_run.directory;
  bool inWindows = hasDirectory && directoryLength > 0 &&
                   directory[0] == WINDOWS_DIR_MARK;
  if (inWindows) {
    directory++;
    directoryLength--;
  }

  // Length of the finished path, formed before anything is written.
  uint32_t total;
  if (inWindows)
    total = TextLength(g_run.windowsDir) + directoryLength + 1 + nameLength;
  else if (hasDirectory && directoryLength > 0)
    total = folderLength + directoryLength + 1 + nameLength;
  else
    total = folderLength + nameLength;
  if (total >= PATH_BUFFER_SIZE) {
    ShowBox(BOX_BAD_VERSION, 0);
    return false;
  }

  CopyText(g_run.targetPath, g_run.modulePath);
  g_run.targetPath[folderLength] = 0;
  g_run.directory = directory;
  char* name = g_run.targetPath + folderLength;
  if (inWindows) {
    if (directoryLength > 0)
      FormatText(g_run.targetPath, "%s%s\\%s", g_run.windowsDir, directory,
                 g_run.fileName);
    else
      FormatText(g_run.targetPath, "%s\\%s", g_run.windowsDir, g_run.fileName);
  } else if (hasDirectory && directoryLength > 0) {
    FormatText(name, "%s\\%s", directory, g_run.fileName);
  } else {
    CopyText(name, g_run.fileName);
  }
  if (!SidePathsFit()) {
    ShowBox(BOX_BAD_VERSION, 0);
    return false;
  }
  return true;
}

}  // namespace

bool LocateFirstRecord() {
  const FileImage& self = g_run.self;
  // A signed file's certificate table is no part of the data.
  g_run.dataEnd = DataEnd(self.bytes, self.size);
  if (!FindFirstRecord(self.bytes, g_run.dataEnd, &g_run.recordOffset)) {
    ShowBox(BOX_NO_PATCH_DATA, g_run.modulePath);
    return false;
  }
  return DecodeRecordHeader();
}

bool DecodeRecordHeader() {
  const uint8_t* image = g_run.self.bytes;
  RecordLayout& r = g_run.layout;
  LayoutStatus status =
      ReadRecordLayout(image, g_run.dataEnd, g_run.recordOffset, &r);
  // A header or string cut short by the end of the file is damaged data.
  if (status == LAYOUT_CUT_SHORT) {
    ShowBox(BOX_DAMAGED_AFTER_RECORD, 0);
    return false;
  }
  g_run.version = r.version;
  if (status == LAYOUT_BAD_VERSION) {
    ShowBox(BOX_BAD_VERSION, 0);
    return false;
  }

  g_run.fileName = (const char*)image + r.nameAt;
  g_run.description = (const char*)image + r.descriptionAt;
  g_run.directory = (const char*)image + r.directoryAt;
  if (!ResolveTargetPath(r.nameLength, r.hasDirectory, r.directoryLength))
    return false;

  g_run.deleteTarget = false;
  g_run.createOnly = false;
  g_run.openDocument = false;
  if (r.flags & RF_DOCUMENT) {
    g_run.openDocument = true;
    return false;
  }
  if (r.flags & RF_DELETE) g_run.deleteTarget = true;
  if (r.flags & RF_CREATE) g_run.createOnly = true;
  return true;
}

uint32_t FindLastSeparator(const char* path) {
  const uint8_t* p = (const uint8_t*)path;
  uint32_t result = 0;
  for (uint32_t i = 0; p[i] != 0; i++) {
    if (IsLeadByte(p[i])) {
      if (p[i + 1] == 0) break;
      i++;
    } else if (p[i] == '\\') {
      result = i;
    }
  }
  return result;
}
