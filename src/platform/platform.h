// The one boundary between the update executable and the operating system.
//
// Every operation the subsystems need from the system is declared here, with
// Win32's numbers for flags and sentinels. Two bodies implement it:
//   win32/  the product: each operation makes exactly one documented Win32 call
//           sequence (named in its contract below);
//   posix/  the host build: the same semantics over POSIX, plus recording and
//           fault injection for tests (see posix/host_control.h).
// No Windows type appears here; handles are opaque pointers.
#ifndef UPDATE_PLATFORM_PLATFORM_H
#define UPDATE_PLATFORM_PLATFORM_H

#include <stdint.h>

namespace platform {

typedef struct InstanceTag* Instance;  // module instance (HINSTANCE)
typedef struct FileTag* File;          // open file (HANDLE)
typedef struct BlockTag* Block;        // global memory block (HGLOBAL)
typedef struct WindowTag* Window;      // window (HWND); null = none

// INVALID_HANDLE_VALUE: what OpenFileFor returns on failure.
#define PLATFORM_INVALID_FILE ((platform::File)(intptr_t)-1)

// CreateFileA access, share, disposition and attribute values.
const uint32_t ACCESS_READ = 0x80000000u;   // GENERIC_READ
const uint32_t ACCESS_WRITE = 0x40000000u;  // GENERIC_WRITE
const uint32_t SHARE_NONE = 0;
const uint32_t SHARE_READ = 1;               // FILE_SHARE_READ
const uint32_t SHARE_WRITE = 2;              // FILE_SHARE_WRITE
const uint32_t DISPOSITION_CREATE_ALWAYS = 2;
const uint32_t DISPOSITION_OPEN_EXISTING = 3;
const uint32_t ATTRIBUTE_DIRECTORY = 0x10;   // FILE_ATTRIBUTE_DIRECTORY
const uint32_t ATTRIBUTE_NORMAL = 0x80;      // FILE_ATTRIBUTE_NORMAL

const uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// GlobalAlloc flags: GPTR = GMEM_FIXED | GMEM_ZEROINIT.
const uint32_t BLOCK_FIXED_ZEROED = 0x40;

// MessageBoxA types used by the update executable.
const uint32_t BOX_OK = 0;              // MB_OK, no icon
const uint32_t BOX_OK_WARNING = 0x30;   // MB_OK | MB_ICONWARNING

// ShowWindow / ShellExecuteA show command.
const int SHOW_NORMAL = 1;  // SW_SHOWNORMAL

// Window messages and progress-bar messages the code names.
const uint32_t MSG_INITDIALOG = 0x0110;  // WM_INITDIALOG
const uint32_t MSG_COMMAND = 0x0111;     // WM_COMMAND
const uint32_t MSG_SYSCOMMAND = 0x0112;  // WM_SYSCOMMAND
const uint32_t MSG_KEYDOWN = 0x0100;     // WM_KEYDOWN
const uint32_t PBM_SETRANGE_MSG = 1025;  // PBM_SETRANGE
const uint32_t PBM_SETPOS_MSG = 1026;    // PBM_SETPOS
const uint32_t PBM_SETSTEP_MSG = 1028;   // PBM_SETSTEP
const uint32_t PBM_STEPIT_MSG = 1029;    // PBM_STEPIT

// SYSTEMTIME, field for field.
struct CalendarTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

// FILETIME: 100-ns intervals since 1601-01-01, split in two halves.
struct FileTime {
  uint32_t low, high;
};

// What a find look-up reports of the entry it found.
struct FindData {
  uint32_t attributes;
};

// The dialog procedure: message in, TRUE (1) when handled, FALSE (0) to leave
// it to the default dialog handling.
typedef intptr_t (*DialogHandler)(Window dialog, uint32_t message,
                                  uintptr_t wParam, intptr_t lParam);

// ---- Process and system paths --------------------------------------------

// GetModuleFileNameA(instance, buffer, size). Result not needed by callers.
void GetModulePath(Instance instance, char* buffer, uint32_t size);
// GetWindowsDirectoryA(buffer, size).
void GetWindowsFolder(char* buffer, uint32_t size);

// ---- Files -----------------------------------------------------------------

// CreateFileA(path, access, share, NULL, disposition, attributes, NULL).
// Returns PLATFORM_INVALID_FILE on failure.
File OpenFileFor(const char* path, uint32_t access, uint32_t share,
                 uint32_t disposition, uint32_t attributes);
// GetFileSize(file, &high): the size; INVALID_FILE_SIZE on failure and for
// files of 4 GiB or more (high word not 0), which no image can hold.
uint32_t GetFileSize32(File file);
// ReadFile(file, buffer, count, &read, NULL). The count read is not reported.
bool ReadBytes(File file, void* buffer, uint32_t count);
// WriteFile(file, bytes, count, &written, NULL). The count written is not reported.
bool WriteBytes(File file, const void* bytes, uint32_t count);
// FlushFileBuffers(file): the written bytes reach the disk.
bool FlushBytes(File file);
// CloseHandle(file).
bool CloseFile(File file);
// DeleteFileA(path). Refuses a folder.
bool RemoveFile(const char* path);
// MoveFileA(from, to). Never replaces an existing file.
bool RenameFile(const char* from, const char* to);
// CreateDirectoryA(path, NULL). Fails where anything stands at the name.
bool MakeFolder(const char* path);
// RemoveDirectoryA(path). Refuses a file and a folder that holds anything.
bool RemoveFolder(const char* path);
// FindFirstFileA(path, &data); FindClose on the search when something was
// found. True, with the entry's attributes, when something was found.
bool LookUpPath(const char* path, FindData* found);

// ---- File times ------------------------------------------------------------

// SystemTimeToFileTime: calendar time to file time, no zone shift.
bool CalendarToFileTime(const CalendarTime* calendar, FileTime* out);
// LocalFileTimeToFileTime: local to universal time with the current bias.
bool LocalToUniversalTime(const FileTime* local, FileTime* out);
// SetFileTime(file, NULL, NULL, lastWrite): only the last-write time.
bool SetLastWriteTime(File file, const FileTime* lastWrite);
// GetLastError().
uint32_t LastErrorCode();

// ---- Memory ----------------------------------------------------------------

// GlobalAlloc(flags, size); null on failure.
Block AllocBlock(uint32_t flags, uint32_t size);
// GlobalLock(block); null on failure.
uint8_t* LockBlock(Block block);
// GlobalUnlock(block).
void UnlockBlock(Block block);
// GlobalFree(block).
void FreeBlock(Block block);

// ---- Windows and messages --------------------------------------------------

// InitCommonControls(): registers the progress bar class.
void InitControls();
// GetDesktopWindow().
Window DesktopWindow();
// CreateDialogParamA(instance, name, parent, handler, 0): modeless dialog.
Window CreateDialogFromTemplate(Instance instance, const char* templateName,
                                Window parent, DialogHandler handler);
// ShowWindow(window, show).
void ShowDialogWindow(Window window, int show);
// SetDlgItemTextA(dialog, id, text).
void SetItemText(Window dialog, int id, const char* text);
// SendDlgItemMessageA(dialog, id, message, wParam, lParam).
void SendItemMessage(Window dialog, int id, uint32_t message, uintptr_t wParam,
                     intptr_t lParam);
// DestroyWindow(window).
void DestroyDialogWindow(Window window);
// PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE) while it delivers a message,
// DispatchMessageA each one. No TranslateMessage; never waits.
void DispatchQueuedMessages();
// PostQuitMessage(code).
void PostQuit(int code);
// GetMessageA(&msg, NULL, 0, 0) until WM_QUIT, TranslateMessage and
// DispatchMessageA each other message. Returns the quit message's wParam.
int RunMessageLoopUntilQuit();
// MessageBoxA(owner, text, caption, type). The answer is not reported.
void ShowMessageBox(Window owner, const char* text, const char* caption,
                    uint32_t type);
// ShellExecuteA(parent, "open", path, NULL, NULL, SW_SHOWNORMAL).
void OpenWithShell(Window parent, const char* path);

// ---- ANSI strings ----------------------------------------------------------

// wsprintfA(out, format, ...). out must hold the result (at most 1024 bytes).
int FormatText(char* out, const char* format, ...);
// lstrcpyA(to, from).
void CopyText(char* to, const char* from);
// lstrcatA(to, from).
void AppendText(char* to, const char* from);
// lstrlenA(text).
uint32_t TextLength(const char* text);

}  // namespace platform

#endif
