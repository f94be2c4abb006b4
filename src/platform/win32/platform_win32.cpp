// The Win32 body of the platform boundary: each operation is the one Win32
// call sequence its contract in platform.h names, with the same arguments and
// flags. This is the only translation unit of the product, besides the entry,
// that sees <windows.h>; the handle types cross the boundary as opaque
// pointers and the records are copied field by field.
//
// platform.h comes first: <windows.h> defines some of its names as macros
// (INVALID_FILE_SIZE), which must not rewrite our declarations.
#include "platform/platform.h"

#include <stdarg.h>

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

namespace platform {

namespace {

// The handler of the one dialog the executable creates. Set before
// CreateDialogParamA, since the dialog receives messages during creation.
DialogHandler g_dialogHandler = 0;

// DialogThunk(...): the DLGPROC that Windows calls; forwards to the stored
// handler, and leaves every message to the default handling while none is set.
INT_PTR CALLBACK DialogThunk(HWND dialog, UINT message, WPARAM wParam,
                             LPARAM lParam) {
  if (g_dialogHandler == 0) return FALSE;
  return g_dialogHandler((Window)dialog, message, wParam, lParam);
}

HANDLE AsHandle(File file) { return (HANDLE)file; }
HWND AsWindow(Window window) { return (HWND)window; }
HGLOBAL AsGlobal(Block block) { return (HGLOBAL)block; }

}  // namespace

// ---- Process and system paths --------------------------------------------

void GetModulePath(Instance instance, char* buffer, uint32_t size) {
  // The length is not needed: the buffer is zero-filled and a failure leaves
  // it empty, which the own-file load then reports.
  (void)GetModuleFileNameA((HMODULE)instance, buffer, size);
}

void GetWindowsFolder(char* buffer, uint32_t size) {
  (void)GetWindowsDirectoryA(buffer, size);
}

// ---- Files -----------------------------------------------------------------

File OpenFileFor(const char* path, uint32_t access, uint32_t share,
                 uint32_t disposition, uint32_t attributes) {
  HANDLE handle = CreateFileA(path, access, share, NULL, disposition,
                              attributes, NULL);
  // INVALID_HANDLE_VALUE passes through as PLATFORM_INVALID_FILE.
  return (File)handle;
}

uint32_t GetFileSize32(File file) {
  // INVALID_FILE_SIZE on failure, the same value as in platform.h. A file of
  // 4 GiB or more has a high word and is refused the same way: its low half
  // alone would load a wrong image.
  DWORD high = 0;
  DWORD low = GetFileSize(AsHandle(file), &high);
  if (low == INVALID_FILE_SIZE || high != 0) return INVALID_FILE_SIZE;
  return low;
}

bool ReadBytes(File file, void* buffer, uint32_t count) {
  DWORD read = 0;
  BOOL ok = ReadFile(AsHandle(file), buffer, count, &read, NULL);
  return ok != FALSE;
}

bool WriteBytes(File file, const void* bytes, uint32_t count) {
  DWORD written = 0;
  BOOL ok = WriteFile(AsHandle(file), bytes, count, &written, NULL);
  return ok != FALSE;
}

bool FlushBytes(File file) {
  return FlushFileBuffers(AsHandle(file)) != FALSE;
}

bool CloseFile(File file) {
  return CloseHandle(AsHandle(file)) != FALSE;
}

bool RemoveFile(const char* path) {
  return DeleteFileA(path) != FALSE;
}

bool RenameFile(const char* from, const char* to) {
  return MoveFileA(from, to) != FALSE;
}

bool MakeFolder(const char* path) {
  return CreateDirectoryA(path, NULL) != FALSE;
}

bool RemoveFolder(const char* path) {
  return RemoveDirectoryA(path) != FALSE;
}

bool LookUpPath(const char* path, FindData* found) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  found->attributes = data.dwFileAttributes;
  // Only the attributes were wanted; a failed close changes nothing of them.
  (void)FindClose(search);
  return true;
}

// ---- File times ------------------------------------------------------------

bool CalendarToFileTime(const CalendarTime* calendar, FileTime* out) {
  SYSTEMTIME system;
  system.wYear = calendar->year;
  system.wMonth = calendar->month;
  system.wDayOfWeek = calendar->dayOfWeek;
  system.wDay = calendar->day;
  system.wHour = calendar->hour;
  system.wMinute = calendar->minute;
  system.wSecond = calendar->second;
  system.wMilliseconds = calendar->milliseconds;
  FILETIME file;
  if (!SystemTimeToFileTime(&system, &file)) return false;
  out->low = file.dwLowDateTime;
  out->high = file.dwHighDateTime;
  return true;
}

bool LocalToUniversalTime(const FileTime* local, FileTime* out) {
  FILETIME in;
  in.dwLowDateTime = local->low;
  in.dwHighDateTime = local->high;
  FILETIME universal;
  if (!LocalFileTimeToFileTime(&in, &universal)) return false;
  out->low = universal.dwLowDateTime;
  out->high = universal.dwHighDateTime;
  return true;
}

bool SetLastWriteTime(File file, const FileTime* lastWrite) {
  FILETIME time;
  time.dwLowDateTime = lastWrite->low;
  time.dwHighDateTime = lastWrite->high;
  return SetFileTime(AsHandle(file), NULL, NULL, &time) != FALSE;
}

uint32_t LastErrorCode() { return GetLastError(); }

// ---- Memory ----------------------------------------------------------------

Block AllocBlock(uint32_t flags, uint32_t size) {
  // Null on failure, as the contract says.
  return (Block)GlobalAlloc(flags, size);
}

uint8_t* LockBlock(Block block) {
  return (uint8_t*)GlobalLock(AsGlobal(block));
}

void UnlockBlock(Block block) {
  // For a fixed block the result only says the lock count reached zero.
  (void)GlobalUnlock(AsGlobal(block));
}

void FreeBlock(Block block) {
  // Nothing could be done with a block that cannot be freed.
  (void)GlobalFree(AsGlobal(block));
}

// ---- Windows and messages --------------------------------------------------

void InitControls() { InitCommonControls(); }

Window DesktopWindow() { return (Window)GetDesktopWindow(); }

Window CreateDialogFromTemplate(Instance instance, const char* templateName,
                                Window parent, DialogHandler handler) {
  g_dialogHandler = handler;
  // Null when the dialog cannot be created; the caller goes on without it.
  HWND dialog = CreateDialogParamA((HINSTANCE)instance, templateName,
                                   AsWindow(parent), DialogThunk, 0);
  return (Window)dialog;
}

void ShowDialogWindow(Window window, int show) {
  // The result is the earlier visibility, not a failure.
  (void)ShowWindow(AsWindow(window), show);
}

void SetItemText(Window dialog, int id, const char* text) {
  (void)SetDlgItemTextA(AsWindow(dialog), id, text);
}

void SendItemMessage(Window dialog, int id, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) {
  (void)SendDlgItemMessageA(AsWindow(dialog), id, message, wParam, lParam);
}

void DestroyDialogWindow(Window window) {
  (void)DestroyWindow(AsWindow(window));
}

void DispatchQueuedMessages() {
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    (void)DispatchMessageA(&msg);
  }
}

void PostQuit(int code) { PostQuitMessage(code); }

int RunMessageLoopUntilQuit() {
  MSG msg;
  // GetMessageA is 0 for WM_QUIT and -1 on an error (a bad window handle,
  // which a null filter never is); an error ends the loop with code 0.
  for (;;) {
    BOOL got = GetMessageA(&msg, NULL, 0, 0);
    if (got == 0) return (int)msg.wParam;
    if (got == -1) return 0;
    (void)TranslateMessage(&msg);
    (void)DispatchMessageA(&msg);
  }
}

void ShowMessageBox(Window owner, const char* text, const char* caption,
                    uint32_t type) {
  // Every box has only an OK button: the answer says nothing.
  (void)MessageBoxA(AsWindow(owner), text, caption, type);
}

void OpenWithShell(Window parent, const char* path) {
  // The run ends after this whatever the shell does with the document.
  (void)ShellExecuteA(AsWindow(parent), "open", path, NULL, NULL,
                      SW_SHOWNORMAL);
}

// ---- ANSI strings ----------------------------------------------------------

int FormatText(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = wvsprintfA(out, format, args);
  va_end(args);
  return length;
}

void CopyText(char* to, const char* from) { (void)lstrcpyA(to, from); }

void AppendText(char* to, const char* from) { (void)lstrcatA(to, from); }

uint32_t TextLength(const char* text) { return (uint32_t)lstrlenA(text); }

}  // namespace platform
