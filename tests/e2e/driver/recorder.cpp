// recorder.exe: the program registered for the test document extensions.
// Writes the path it was asked to open into that path plus ".opened", so a
// test can see that the shell opened the document, and with which path.
//
//   recorder.exe [--slow] PATH
//
// The marker is written aside (".opened.part") and renamed into place, so it
// appears only complete: a test reads it as soon as it exists. --slow waits
// between creating the aside file and writing it, the moment a loaded machine
// may stretch; the slow document type is registered with it, so a test shows
// that the wait cannot reach the reader.
#include <windows.h>

#include <string.h>

namespace {

const DWORD SLOW_WAIT_MS = 1500;
const char MARKER_SUFFIX[] = ".opened";
const char ASIDE_SUFFIX[] = ".part";

// WriteAside(path, text, slow): the text as the file's whole content.
bool WriteAside(const char* path, const char* text, bool slow) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (slow) Sleep(SLOW_WAIT_MS);
  DWORD written = 0;
  DWORD length = (DWORD)strlen(text);
  bool wrote = WriteFile(file, text, length, &written, NULL) && written == length;
  bool closed = CloseHandle(file) != 0;
  return wrote && closed;
}

}  // namespace

int main(int argc, char** argv) {
  bool slow = argc == 3 && strcmp(argv[1], "--slow") == 0;
  if (argc != (slow ? 3 : 2)) return 2;
  const char* document = argv[argc - 1];
  char marker[1024];
  char aside[1024];
  if (strlen(document) + sizeof MARKER_SUFFIX + sizeof ASIDE_SUFFIX > sizeof marker) return 2;
  strcpy(marker, document);
  strcat(marker, MARKER_SUFFIX);
  strcpy(aside, marker);
  strcat(aside, ASIDE_SUFFIX);
  if (!WriteAside(aside, document, slow)) return 1;
  if (!MoveFileExA(aside, marker, MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}
