// Finding records in the SelfImage, decoding their headers and resolving the
// path of the file each one acts on. Everything is read in place, never past
// the end of the image.
#include "container/reader.h"

#include "app/run_state.h"
#include "container/data_end.h"
#include "container/format.h"
#include "ui/messages.h"

using namespace platform;

namespace {

// The magic, kept rotated by one byte ("fDif") and read through a volatile so
// that the compiler cannot fold the four bytes back into the image.
volatile uint32_t g_rotatedMagic =
    ((uint32_t)RECORD_MAGIC_3 << 0) | ((uint32_t)RECORD_MAGIC_0 << 8) |
    ((uint32_t)RECORD_MAGIC_1 << 16) | ((uint32_t)RECORD_MAGIC_2 << 24);

uint32_t RecordMagic() {
  uint32_t r = g_rotatedMagic;
  return (r >> 8) | (r << 24);
}

// TerminatedLength(image, size, at, length): whether a 0 byte ends the string
// at offset `at` before the end of the image; its length without the 0.
bool TerminatedLength(const uint8_t* image, uint32_t size, uint32_t at,
                      uint32_t* length) {
  for (uint32_t i = at; i < size; i++) {
    if (image[i] == 0) {
      *length = i - at;
      return true;
    }
  }
  return false;
}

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
  g_run.targetNamePos = folderLength;
  g_run.targetPath[folderLength] = 0;
  g_run.directory = directory;
  char* name = g_run.targetPath + g_run.targetNamePos;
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

bool IsRecordMagicAt(const uint8_t* image, uint32_t size, uint32_t offset) {
  if (offset > size || size - offset < RECORD_MAGIC_SIZE) return false;
  return ReadU32(image + offset) == RecordMagic();
}

bool LocateFirstRecord() {
  const FileImage& self = g_run.self;
  // A signed file's certificate table is no part of the data.
  g_run.dataEnd = DataEnd(self.bytes, self.size);
  uint32_t end = g_run.dataEnd;
  for (g_run.recordOffset = RECORD_SCAN_START;
       end >= RECORD_MAGIC_SIZE && g_run.recordOffset <= end - RECORD_MAGIC_SIZE;
       g_run.recordOffset++) {
    if (IsRecordMagicAt(self.bytes, end, g_run.recordOffset))
      return DecodeRecordHeader();
  }
  ShowBox(BOX_NO_PATCH_DATA, g_run.modulePath);
  return false;
}

bool DecodeRecordHeader() {
  const uint8_t* image = g_run.self.bytes;
  uint32_t size = g_run.dataEnd;
  uint32_t at = g_run.recordOffset;

  // A header cut short by the end of the file is damaged data.
  if (at > size || size - at < RECORD_HEADER_SIZE) {
    ShowBox(BOX_DAMAGED_AFTER_RECORD, 0);
    return false;
  }
  const uint8_t* h = image + at;
  g_run.version = (uint32_t)h[RH_VERSION_MAJOR] * 100 + h[RH_VERSION_MINOR];
  if (g_run.version > MAX_FORMAT_VERSION) {
    ShowBox(BOX_BAD_VERSION, 0);
    return false;
  }

  // Every string the record has must end inside the image.
  bool hasDirectory = g_run.version > DIRECTORY_MIN_VERSION_EXCLUSIVE;
  uint32_t nameAt = at + RECORD_HEADER_SIZE;
  uint32_t nameLength, descriptionLength, directoryLength = 0;
  if (!TerminatedLength(image, size, nameAt, &nameLength) ||
      !TerminatedLength(image, size, nameAt + nameLength + 1,
                        &descriptionLength)) {
    ShowBox(BOX_DAMAGED_AFTER_RECORD, 0);
    return false;
  }
  uint32_t directoryAt = nameAt + nameLength + 1 + descriptionLength + 1;
  if (hasDirectory &&
      !TerminatedLength(image, size, directoryAt, &directoryLength)) {
    ShowBox(BOX_DAMAGED_AFTER_RECORD, 0);
    return false;
  }

  g_run.fileName = (const char*)image + nameAt;
  g_run.description = (const char*)image + nameAt + nameLength + 1;
  g_run.directory = (const char*)image + directoryAt;
  if (!ResolveTargetPath(nameLength, hasDirectory, directoryLength))
    return false;

  uint8_t flags = h[RH_FLAGS];
  g_run.deleteTarget = false;
  g_run.createOnly = false;
  g_run.openDocument = false;
  if (flags & RF_DOCUMENT) {
    g_run.openDocument = true;
    return false;
  }
  if (flags & RF_DELETE) g_run.deleteTarget = true;
  if (flags & RF_CREATE) g_run.createOnly = true;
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
