// Call counts, fault injection, the last error, native mode and Reset of the
// POSIX body.
#include <errno.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"
#include "platform/posix/host_control.h"
#include "platform/posix/folder_listings.h"
#include "platform/posix/posix_internal.h"

namespace {

// One armed fault: the nth call of op counted from `base` fails.
struct Fault {
  int op;            // an Op or OP_ANY
  uint32_t base;     // calls of op (or of all ops) when it was armed
  uint32_t nth;
  bool persistent;
  uint32_t error;
};

struct FaultState {
  uint32_t calls[host::OP_COUNT];
  uint32_t allCalls;
  uint32_t fired;
  std::vector<Fault> faults;
  uint32_t lastError;
  bool native;
  uint32_t crashBase;  // all calls when the crash was armed
  uint32_t crashAt;    // 0: none armed
};

FaultState& State() {
  static FaultState state = {};
  return state;
}

const char* const OP_NAMES[host::OP_COUNT] = {
    "ModulePath",        "WindowsFolder",
    "OpenFile",          "FileSize",
    "Read",              "Write",
    "Flush",             "Close",
    "Remove",            "Rename",
    "LookUp",            "CalendarToFileTime",
    "LocalToUniversal",  "SetLastWriteTime",
    "Alloc",             "Lock",
    "CreateDialog",      "PeekMessage",
    "ShowBox",           "OpenWithShell",
    "MakeFolder",        "RemoveFolder",
};

bool ValidOp(int op) { return op >= 0 && op < host::OP_COUNT; }

// FaultFires(fault, op): whether this call (already counted) is hit.
bool FaultFires(const Fault& fault, int op) {
  const FaultState& s = State();
  if (fault.op != host::OP_ANY && fault.op != op) return false;
  uint32_t count = fault.op == host::OP_ANY ? s.allCalls : s.calls[op];
  uint32_t k = count - fault.base;
  return k == fault.nth || (fault.persistent && k > fault.nth);
}

}  // namespace

namespace host_detail {

bool CallFails(int op) {
  FaultState& s = State();
  if (!ValidOp(op)) return false;
  s.calls[op]++;
  s.allCalls++;
  // A power cut or a killed process: no cleanup, nothing flushed or closed.
  if (s.crashAt != 0 && s.allCalls - s.crashBase == s.crashAt)
    _exit(host::CRASH_EXIT_CODE);
  for (const Fault& fault : s.faults) {
    if (FaultFires(fault, op)) {
      s.fired++;
      s.lastError = fault.error;
      return true;
    }
  }
  return false;
}

void SetLastErrorCode(uint32_t error) { State().lastError = error; }

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS_CODE;
    case ENOENT: return ERROR_FILE_NOT_FOUND_CODE;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND_CODE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES_CODE;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED_CODE;
    case EBADF: return ERROR_INVALID_HANDLE_CODE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY_CODE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE_CODE;
    case EBUSY: return ERROR_SHARING_VIOLATION_CODE;
    case EINVAL: return ERROR_INVALID_PARAMETER_CODE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL_CODE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY_CODE;
    case EEXIST: return ERROR_ALREADY_EXISTS_CODE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE_CODE;
    case EIO: return ERROR_IO_DEVICE_CODE;
    default: return ERROR_GEN_FAILURE_CODE;
  }
}

bool NativeMode() { return State().native; }

}  // namespace host_detail

namespace platform {

uint32_t LastErrorCode() { return State().lastError; }

}  // namespace platform

namespace host {

const char* OpName(int op) {
  if (op == OP_ANY) return "Any";
  return ValidOp(op) ? OP_NAMES[op] : "?";
}

void Reset() {
  host_detail::ResetFiles();
  host_detail::ResetBlocks();
  host_detail::ResetWindows();
  host_detail::ResetPaths();
  host_detail::ResetNameFold();
  FaultState& s = State();
  s.faults.clear();
  for (uint32_t& count : s.calls) count = 0;
  s.allCalls = 0;
  s.fired = 0;
  s.lastError = 0;
  s.native = false;
  s.crashBase = 0;
  s.crashAt = 0;
}

void FailCall(int op, uint32_t nth, bool persistent, uint32_t error) {
  FaultState& s = State();
  if (op != OP_ANY && !ValidOp(op)) return;
  uint32_t base = op == OP_ANY ? s.allCalls : s.calls[op];
  s.faults.push_back(Fault{op, base, nth, persistent, error});
}

void CrashAtCall(uint32_t nth) {
  FaultState& s = State();
  s.crashBase = s.allCalls;
  s.crashAt = nth;
}

uint32_t CallCount(int op) {
  const FaultState& s = State();
  if (op == OP_ANY) return s.allCalls;
  return ValidOp(op) ? s.calls[op] : 0;
}

uint32_t FaultsFired() { return State().fired; }

void SetNativeMode(bool on) { State().native = on; }

}  // namespace host
