// Making and removing the folders a record's directory string names. Only
// those are touched: never the folder they lie in (the executable's own or
// the Windows directory) nor anything above it. A directory string that
// could reach out of that folder, or name another than it seems to, makes
// and removes nothing; the record then goes on as without RF_FOLDERS.
#include "engine/folders.h"

#include "app/run_state.h"
#include "container/format.h"
#include "container/reader.h"

using namespace platform;

namespace {

// FolderPart(folders): `folders` = the target path up to the backslash
// before its file name; the index in it where the folders of the directory
// string begin, or 0 when the record names none (no directory string, an
// empty one, "*" alone, "*" without the backslash after it, or no Windows
// directory to put them in).
uint32_t FolderPart(char* folders) {
  const RecordLayout& r = g_run.layout;
  const char* directory = (const char*)g_run.self.bytes + r.directoryAt;
  uint32_t length = r.hasDirectory ? r.directoryLength : 0;
  if (length > 0 && directory[0] == WINDOWS_DIR_MARK) {
    // "*\A\B" is appended to the Windows directory: its folders follow "*\".
    if (length < 2 || directory[1] != '\\' || g_run.windowsDir[0] == 0) return 0;
    length -= 2;
  }
  if (length == 0) return 0;
  CopyText(folders, g_run.targetPath);
  uint32_t end = TextLength(folders) - r.nameLength - 1;
  folders[end] = 0;
  return end - length;
}

// CountFolders(names): how many folders the backslash-separated names
// give, or 0 when one of them is empty (a leading, trailing or doubled
// backslash), ends with "." or " " ("." and ".." among them; Windows drops
// such endings), or holds ':' (a drive, a stream) or '/' (a separator to
// Windows too). A 0x5C after a lead byte is part of its character.
uint32_t CountFolders(const char* names) {
  const uint8_t* p = (const uint8_t*)names;
  uint32_t count = 0;
  uint8_t last = '\\';  // the name's last byte; 0 after a double-byte character
  for (;; p++) {
    uint8_t c = *p;
    if (c == '\\' || c == 0) {
      if (last == '\\' || last == '.' || last == ' ') return 0;
      count++;
      if (c == 0) return count;
    } else if (c == ':' || c == '/') {
      return 0;
    } else if (IsLeadByte(c) && p[1] != 0) {
      p++;
      c = 0;
    }
    last = c;
  }
}

}  // namespace

void MakeTargetFolders() {
  char folders[PATH_BUFFER_SIZE];
  uint32_t start = FolderPart(folders);
  if (start == 0 || CountFolders(folders + start) == 0) return;
  for (uint32_t i = start;; i++) {
    uint8_t c = (uint8_t)folders[i];
    if (c == '\\' || c == 0) {
      folders[i] = 0;
      // One that exists already fails here and is passed over.
      MakeFolder(folders);
      if (c == 0) return;
      folders[i] = '\\';
    } else if (IsLeadByte(c) && folders[i + 1] != 0) {
      i++;
    }
  }
}

void RemoveEmptiedFolders() {
  char folders[PATH_BUFFER_SIZE];
  uint32_t start = FolderPart(folders);
  if (start == 0) return;
  for (uint32_t n = CountFolders(folders + start); n > 0; n--) {
    // A folder that still holds anything stays, and so do those above it.
    if (!RemoveFolder(folders)) return;
    folders[FindLastSeparator(folders)] = 0;
  }
}
