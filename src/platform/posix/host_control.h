// Control of the POSIX body of the platform boundary, for tests and for the
// native host program: what was shown, what is held, and which call fails.
//
// Paths: the body takes Windows paths of ANSI (code page 932) bytes. A drive
// prefix "X:\" maps to "/" (as Wine maps Z:\), backslashes to slashes, and the
// name bytes are converted from Shift-JIS to the file system's UTF-8.
#ifndef UPDATE_PLATFORM_POSIX_HOST_CONTROL_H
#define UPDATE_PLATFORM_POSIX_HOST_CONTROL_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace host {

// Every operation of the boundary that can fail on Windows, for fault
// injection and call counts.
enum Op {
  OP_MODULE_PATH,
  OP_WINDOWS_FOLDER,
  OP_OPEN_FILE,
  OP_FILE_SIZE,
  OP_READ,
  OP_WRITE,
  OP_FLUSH,
  OP_CLOSE,
  OP_REMOVE,
  OP_RENAME,
  OP_LOOK_UP,
  OP_CALENDAR_TO_FILE_TIME,
  OP_LOCAL_TO_UNIVERSAL,
  OP_SET_LAST_WRITE_TIME,
  OP_ALLOC,
  OP_LOCK,
  OP_CREATE_DIALOG,
  OP_PEEK_MESSAGE,
  OP_SHOW_BOX,
  OP_OPEN_WITH_SHELL,
  OP_MAKE_FOLDER,
  OP_REMOVE_FOLDER,
  OP_COUNT
};
const int OP_ANY = -1;

// The default Windows directory of the host body.
const char* const DEFAULT_WINDOWS_DIR = "Z:\\tmp\\update-windows";

const char* OpName(int op);

// Reset(): forgets every record and fault, closes what is open, frees what is
// held, and restores the default paths. Tests call it first.
void Reset();

// FailCall(op, nth, persistent, error): the nth call (1-based) of op (or of
// any operation, OP_ANY) from now on fails with the given error code, and
// with persistent every later one too.
void FailCall(int op, uint32_t nth, bool persistent, uint32_t error);
// CrashAtCall(nth): when the nth call (1-based, of any operation) from now
// on arrives, the process ends at once with CRASH_EXIT_CODE (_exit: no
// cleanup, files and handles left as they are), before the call acts. For
// a forked child that stands for an interrupted run. 0 disarms.
const int CRASH_EXIT_CODE = 86;
void CrashAtCall(uint32_t nth);
// CallCount(op): calls of op (OP_ANY: of all ops) since Reset.
uint32_t CallCount(int op);
// FaultsFired(): how many calls failed by injection since Reset.
uint32_t FaultsFired();

// Paths of the process.
void SetModulePath(const char* windowsPath);
void SetWindowsDir(const char* windowsPath);
// ToHostPath("Z:\\a\\b"): "/a/b", names converted to UTF-8; each name that
// does not exist as spelled takes the spelling of an entry that differs only
// in case, as Windows finds it.
std::string ToHostPath(const char* windowsPath);
// ToWindowsPath("/a/b"): "Z:\\a\\b", names converted to code page 932.
std::string ToWindowsPath(const std::string& hostPath);

// Native mode: boxes and the window are printed to stderr in UTF-8.
void SetNativeMode(bool on);

// SetFlushesWritten(on): with off, FlushBytes keeps its checks, call count
// and faults but leaves the bytes to the host's cache: for scratch copies
// whose durability nothing depends on (the maker's check). On after Reset.
void SetFlushesWritten(bool on);

// Resources held now.
int OpenFileCount();
int HeldBlockCount();
int LockedBlockCount();
// Lifetime counts since Reset.
uint32_t BlocksAllocated();
uint32_t BlocksFreed();

// A message box as shown.
struct BoxRecord {
  platform::Window owner;      // null or the dialog
  std::string text;            // CP932 bytes, as given
  std::string caption;         // CP932 bytes, as given
  uint32_t type;
  bool dialogExisted;          // a dialog existed while the box was up
  bool dialogEnabled;          // whether it was enabled while the box was up
};
const std::vector<BoxRecord>& Boxes();
// SetBoxHook(hook): called while each box is up (after it is recorded).
void SetBoxHook(void (*hook)(const BoxRecord& box));

// A message sent to a dialog control.
struct SentMessage {
  int id;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// The modelled progress dialog.
struct DialogModel {
  bool exists;
  bool visible;
  bool enabled;
  int created;                     // successful creations since Reset
  int destroyed;
  std::string templateName;
  platform::Window parent;
  std::map<int, std::string> texts;  // control id -> CP932 text
  std::map<int, int> textSets;       // control id -> times set
  int rangeLow, rangeHigh, step, position;
  std::vector<SentMessage> sent;     // every message to a control, in order
};
const DialogModel& Dialog();
platform::Window DialogWindow();  // the dialog's handle, null if none

// Pumps: calls of DispatchQueuedMessages since Reset.
uint32_t PumpCount();
// QueueDialogMessage(...): the next pump dispatches it to the dialog's
// procedure; the procedure's answer is recorded.
void QueueDialogMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Answers of the procedure to queued messages, in order.
const std::vector<intptr_t>& DispatchAnswers();
// Messages still queued.
size_t QueuedMessageCount();

// Quit posted and the final loop's run.
bool QuitPosted();

// Shell opens as requested.
struct ShellOpen {
  platform::Window parent;
  std::string path;  // CP932 bytes
};
const std::vector<ShellOpen>& ShellOpens();

}  // namespace host

#endif
