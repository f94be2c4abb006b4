// Files of the POSIX body: CreateFileA's access and share modes between the
// handles of this process, reading and writing, deletion, renaming without
// replacement, look-ups, and file times (their arithmetic: calendar.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/posix/calendar.h"
#include "platform/posix/case_lookup.h"
#include "platform/posix/devices.h"
#include "platform/posix/folder_listings.h"
#include "platform/posix/host_control.h"
#include "platform/posix/posix_internal.h"

using namespace host_detail;

namespace {

// Handles are numbers that are never reused, so a closed or made-up handle is
// recognised instead of reaching another file.
const intptr_t FIRST_HANDLE_VALUE = 0x1000;
const intptr_t HANDLE_VALUE_STEP = 4;

const mode_t NEW_FILE_MODE = 0666;  // before the umask

const uint32_t ATTRIBUTE_READONLY = 0x01;
const uint32_t ATTRIBUTE_ARCHIVE = 0x20;

struct OpenHandle {
  int fd;
  uint32_t access;
  uint32_t share;
  dev_t device;
  ino_t inode;
  bool isDevice;  // opened on a device name: no file behind it
};

struct FileState {
  std::map<intptr_t, OpenHandle> open;
  intptr_t nextValue = FIRST_HANDLE_VALUE;
  bool flushesWritten = true;
};

FileState& State() {
  static FileState state;
  return state;
}

// Lookup(file): the open handle, or null (last error 6) for anything else.
OpenHandle* Lookup(platform::File file) {
  std::map<intptr_t, OpenHandle>& open = State().open;
  std::map<intptr_t, OpenHandle>::iterator it = open.find((intptr_t)file);
  if (it == open.end()) {
    SetLastErrorCode(ERROR_INVALID_HANDLE_CODE);
    return nullptr;
  }
  return &it->second;
}

// ParentExists(hostPath): whether the folder a missing entry would be in is
// there; Windows tells a missing file (2) from a missing path (3).
bool ParentExists(const std::string& hostPath) {
  std::string::size_type slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current directory
  std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat info;
  return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// SetPathError(err, hostPath): the last error for a failed call on a path.
void SetPathError(int err, const std::string& hostPath) {
  uint32_t error = ErrorFromErrno(err);
  if (err == ENOENT && !ParentExists(hostPath)) error = ERROR_PATH_NOT_FOUND_CODE;
  SetLastErrorCode(error);
}

// Held(device, inode): whether a handle of this process is open on the file;
// none of ours allows deletion (FILE_SHARE_DELETE is never given).
bool Held(dev_t device, ino_t inode) {
  for (const auto& entry : State().open) {
    if (entry.second.device == device && entry.second.inode == inode) return true;
  }
  return false;
}

// SharingConflicts(info, access, share): the Win32 rule, both ways: every
// existing handle must share what the new one asks for, and the new one must
// share what every existing handle holds.
bool SharingConflicts(const struct stat& info, uint32_t access, uint32_t share) {
  for (const auto& entry : State().open) {
    const OpenHandle& held = entry.second;
    if (held.device != info.st_dev || held.inode != info.st_ino) continue;
    bool newReadRefused = (access & platform::ACCESS_READ) && !(held.share & platform::SHARE_READ);
    bool newWriteRefused = (access & platform::ACCESS_WRITE) && !(held.share & platform::SHARE_WRITE);
    bool heldReadRefused = (held.access & platform::ACCESS_READ) && !(share & platform::SHARE_READ);
    bool heldWriteRefused = (held.access & platform::ACCESS_WRITE) && !(share & platform::SHARE_WRITE);
    if (newReadRefused || newWriteRefused || heldReadRefused || heldWriteRefused) return true;
  }
  return false;
}

int OpenFlagsFor(uint32_t access, uint32_t disposition) {
  bool reads = (access & platform::ACCESS_READ) != 0;
  bool writes = (access & platform::ACCESS_WRITE) != 0;
  int flags = O_CLOEXEC;
  if (reads && writes) {
    flags |= O_RDWR;
  } else if (writes) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (disposition == platform::DISPOSITION_CREATE_ALWAYS) flags |= O_CREAT;
  return flags;
}

platform::File AddHandle(int fd, uint32_t access, uint32_t share, const struct stat& info,
                         bool isDevice = false) {
  FileState& s = State();
  intptr_t value = s.nextValue;
  s.nextValue += HANDLE_VALUE_STEP;
  s.open[value] = OpenHandle{fd, access, share, info.st_dev, info.st_ino, isDevice};
  return (platform::File)value;
}

// OpenDevice(device, access, share, disposition): a handle on a device name.
// The console is refused (the update executable has none); the others take
// writes and read nothing, and are never shared out.
platform::File OpenDevice(DeviceKind device, uint32_t access, uint32_t share, uint32_t disposition) {
  if (device == DEVICE_CONSOLE) {
    SetLastErrorCode(ERROR_INVALID_HANDLE_CODE);
    return PLATFORM_INVALID_FILE;
  }
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    SetLastErrorCode(ErrorFromErrno(errno));
    if (fd >= 0) close(fd);
    return PLATFORM_INVALID_FILE;
  }
  // A port exists already, so CREATE_ALWAYS reports it as Windows does.
  bool existed = device == DEVICE_PORT && disposition == platform::DISPOSITION_CREATE_ALWAYS;
  SetLastErrorCode(existed ? ERROR_ALREADY_EXISTS_CODE : ERROR_SUCCESS_CODE);
  return AddHandle(fd, access, share, info, true);
}

// RenameInPlace(hostPath, spelled): a move onto the entry itself (the
// spelled host path names it, perhaps in another case) succeeds, and the
// entry takes that spelling.
bool RenameInPlace(const std::string& hostPath, const std::string& spelled) {
  std::string::size_type slash = spelled.find_last_of('/');
  std::string::size_type folderEnd = hostPath.find_last_of('/');
  std::string name = slash == std::string::npos ? spelled : spelled.substr(slash + 1);
  std::string renamed = folderEnd == std::string::npos ? name : hostPath.substr(0, folderEnd + 1) + name;
  if (renamed == hostPath) return true;
  if (rename(hostPath.c_str(), renamed.c_str()) != 0) {
    SetPathError(errno, hostPath);
    return false;
  }
  NoteEntryRemoved(hostPath);
  NoteEntryAdded(renamed);
  return true;
}

}  // namespace

namespace host_detail {

void ResetFiles() {
  for (const auto& entry : State().open) close(entry.second.fd);
  State().open.clear();
  State().flushesWritten = true;
}

}  // namespace host_detail

namespace host {

int OpenFileCount() { return (int)State().open.size(); }

void SetFlushesWritten(bool on) { State().flushesWritten = on; }

}  // namespace host

namespace platform {

File OpenFileFor(const char* path, uint32_t access, uint32_t share,
                 uint32_t disposition, uint32_t attributes) {
  (void)attributes;  // FILE_ATTRIBUTE_NORMAL is the only one given
  if (CallFails(host::OP_OPEN_FILE)) return PLATFORM_INVALID_FILE;
  if (disposition != DISPOSITION_OPEN_EXISTING && disposition != DISPOSITION_CREATE_ALWAYS) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER_CODE);
    return PLATFORM_INVALID_FILE;
  }
  std::string spelled = SpelledHostPath(path);
  DeviceKind device = DeviceOf(spelled);
  if (device != DEVICE_NONE) return OpenDevice(device, access, share, disposition);
  std::string hostPath = host::ResolveCase(spelled);
  struct stat before;
  bool existed = stat(hostPath.c_str(), &before) == 0;
  // Not truncated yet: an existing file may be held by a handle that does
  // not share, and then it must stay as it is.
  int fd = open(hostPath.c_str(), OpenFlagsFor(access, disposition), NEW_FILE_MODE);
  if (fd < 0) {
    SetPathError(errno, hostPath);
    return PLATFORM_INVALID_FILE;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    SetLastErrorCode(ErrorFromErrno(errno));
    close(fd);
    return PLATFORM_INVALID_FILE;
  }
  if (S_ISDIR(info.st_mode)) {  // CreateFileA opens no folder without backup semantics
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    close(fd);
    return PLATFORM_INVALID_FILE;
  }
  if (SharingConflicts(info, access, share)) {
    SetLastErrorCode(ERROR_SHARING_VIOLATION_CODE);
    close(fd);
    return PLATFORM_INVALID_FILE;
  }
  if (disposition == DISPOSITION_CREATE_ALWAYS && info.st_size > 0) {
    // A read-only descriptor cannot be truncated; the path can.
    int rc = (access & ACCESS_WRITE) ? ftruncate(fd, 0) : truncate(hostPath.c_str(), 0);
    if (rc != 0) {
      SetLastErrorCode(ErrorFromErrno(errno));
      close(fd);
      return PLATFORM_INVALID_FILE;
    }
  }
  if (!existed) NoteEntryAdded(hostPath);
  // CREATE_ALWAYS over an existing file succeeds with ERROR_ALREADY_EXISTS.
  bool replaced = disposition == DISPOSITION_CREATE_ALWAYS && existed;
  SetLastErrorCode(replaced ? ERROR_ALREADY_EXISTS_CODE : ERROR_SUCCESS_CODE);
  return AddHandle(fd, access, share, info);
}

uint32_t GetFileSize32(File file) {
  if (CallFails(host::OP_FILE_SIZE)) return INVALID_FILE_SIZE;
  OpenHandle* handle = Lookup(file);
  if (handle == nullptr) return INVALID_FILE_SIZE;
  struct stat info;
  if (fstat(handle->fd, &info) != 0) {
    SetLastErrorCode(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  // No image can hold a file of 4 GiB or more: refused like a failed size.
  if ((uint64_t)info.st_size >= 0xFFFFFFFFull) {
    SetLastErrorCode(ERROR_SUCCESS_CODE);
    return INVALID_FILE_SIZE;
  }
  return (uint32_t)info.st_size;
}

bool ReadBytes(File file, void* buffer, uint32_t count) {
  if (CallFails(host::OP_READ)) return false;
  OpenHandle* handle = Lookup(file);
  if (handle == nullptr) return false;
  if (!(handle->access & ACCESS_READ)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    return false;
  }
  uint8_t* to = (uint8_t*)buffer;
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = read(handle->fd, to + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetLastErrorCode(ErrorFromErrno(errno));
      return false;
    }
    if (got == 0) break;  // end of file: ReadFile succeeds with fewer bytes
    done += (uint32_t)got;
  }
  return true;
}

bool WriteBytes(File file, const void* bytes, uint32_t count) {
  if (CallFails(host::OP_WRITE)) return false;
  OpenHandle* handle = Lookup(file);
  if (handle == nullptr) return false;
  if (!(handle->access & ACCESS_WRITE)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    return false;
  }
  const uint8_t* from = (const uint8_t*)bytes;
  uint32_t done = 0;
  while (done < count) {
    ssize_t put = write(handle->fd, from + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      SetLastErrorCode(ErrorFromErrno(errno));
      return false;
    }
    done += (uint32_t)put;
  }
  return true;
}

bool FlushBytes(File file) {
  if (CallFails(host::OP_FLUSH)) return false;
  OpenHandle* handle = Lookup(file);
  if (handle == nullptr) return false;
  if (!(handle->access & ACCESS_WRITE)) {  // FlushFileBuffers needs write access
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    return false;
  }
  if (handle->isDevice) return true;  // nothing is kept to flush
  if (State().flushesWritten && fsync(handle->fd) != 0) {
    SetLastErrorCode(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

// An injected failure still releases the handle: nothing can be done with a
// handle whose close failed, and leak checks would otherwise blame the caller.
bool CloseFile(File file) {
  bool injected = CallFails(host::OP_CLOSE);
  // INVALID_HANDLE_VALUE is the process's own pseudo-handle: closing it has
  // no effect and succeeds.
  if (file == PLATFORM_INVALID_FILE) return !injected;
  if (State().open.count((intptr_t)file) == 0) {
    if (!injected) SetLastErrorCode(ERROR_INVALID_HANDLE_CODE);
    return false;
  }
  OpenHandle* handle = &State().open[(intptr_t)file];
  int rc = close(handle->fd);
  int err = errno;
  State().open.erase((intptr_t)file);
  if (injected) return false;
  if (rc != 0) {
    SetLastErrorCode(ErrorFromErrno(err));
    return false;
  }
  return true;
}

bool RemoveFile(const char* path) {
  if (CallFails(host::OP_REMOVE)) return false;
  std::string spelled = SpelledHostPath(path);
  DeviceKind device = DeviceOf(spelled);
  if (device != DEVICE_NONE) {  // a device is no file to delete
    SetLastErrorCode(device == DEVICE_CONSOLE ? ERROR_INVALID_HANDLE_CODE : ERROR_INVALID_PARAMETER_CODE);
    return false;
  }
  std::string hostPath = host::ResolveCase(spelled);
  struct stat info;
  if (lstat(hostPath.c_str(), &info) != 0) {
    SetPathError(errno, hostPath);
    return false;
  }
  // DeleteFileA refuses a folder and a read-only file alike.
  if (S_ISDIR(info.st_mode) || !(info.st_mode & S_IWUSR)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    return false;
  }
  if (Held(info.st_dev, info.st_ino)) {
    SetLastErrorCode(ERROR_SHARING_VIOLATION_CODE);
    return false;
  }
  if (unlink(hostPath.c_str()) != 0) {
    SetPathError(errno, hostPath);
    return false;
  }
  NoteEntryRemoved(hostPath);
  return true;
}

bool RenameFile(const char* from, const char* to) {
  if (CallFails(host::OP_RENAME)) return false;
  std::string spelledTo = SpelledHostPath(to);
  if (DeviceOf(spelledTo) != DEVICE_NONE) {  // a file cannot become a device
    SetLastErrorCode(ERROR_BAD_DEV_TYPE_CODE);
    return false;
  }
  std::string hostFrom = host::ToHostPath(from);
  std::string hostTo = host::ResolveCase(spelledTo);
  struct stat info;
  if (lstat(hostFrom.c_str(), &info) != 0) {
    SetPathError(errno, hostFrom);
    return false;
  }
  if (Held(info.st_dev, info.st_ino)) {
    SetLastErrorCode(ERROR_SHARING_VIOLATION_CODE);
    return false;
  }
  if (hostTo == hostFrom) return RenameInPlace(hostFrom, spelledTo);
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) {
    NoteEntryRemoved(hostFrom);
    NoteEntryAdded(hostTo);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    SetPathError(errno, hostTo);
    return false;
  }
  // The file system cannot rename without replacing: a hard link refuses an
  // existing target the same way (files only).
  if (S_ISDIR(info.st_mode)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    return false;
  }
  if (link(hostFrom.c_str(), hostTo.c_str()) != 0) {
    SetPathError(errno, hostTo);
    return false;
  }
  if (unlink(hostFrom.c_str()) != 0) {
    SetPathError(errno, hostFrom);
    unlink(hostTo.c_str());
    return false;
  }
  NoteEntryRemoved(hostFrom);
  NoteEntryAdded(hostTo);
  return true;
}

bool LookUpPath(const char* path, FindData* found) {
  if (CallFails(host::OP_LOOK_UP)) return false;
  std::string spelled = SpelledHostPath(path);
  std::string hostPath = host::ResolveCase(spelled);
  // FindFirstFileA takes the last name as the pattern to find: a path that
  // ends in a separator has none and finds nothing, not even its folder.
  if (!hostPath.empty() && hostPath.back() == '/') {
    SetLastErrorCode(ERROR_FILE_NOT_FOUND_CODE);
    return false;
  }
  // A device name finds the device, whatever the folder holds.
  if (DeviceOf(spelled) != DEVICE_NONE) {
    found->attributes = ATTRIBUTE_ARCHIVE;
    return true;
  }
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) {
    // FindFirstFileA reports a missing entry as "file not found" too.
    SetPathError(errno, hostPath);
    return false;
  }
  uint32_t attributes = S_ISDIR(info.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
  if (!(info.st_mode & S_IWUSR)) attributes |= ATTRIBUTE_READONLY;
  found->attributes = attributes;
  return true;
}

bool CalendarToFileTime(const CalendarTime* calendar, FileTime* out) {
  if (CallFails(host::OP_CALENDAR_TO_FILE_TIME)) return false;
  if (!ValidCalendar(*calendar)) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER_CODE);
    return false;
  }
  *out = SplitFileTime(TicksOfCalendar(*calendar));
  return true;
}

bool LocalToUniversalTime(const FileTime* local, FileTime* out) {
  if (CallFails(host::OP_LOCAL_TO_UNIVERSAL)) return false;
  // Windows shifts by the bias in force now, not by the one of that date.
  int64_t bias = BiasTicksNow();
  uint64_t ticks = JoinFileTime(*local);
  if (ticks > MAX_FILE_TIME) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER_CODE);
    return false;
  }
  int64_t universal = (int64_t)ticks - bias;
  if (universal < 0 || (uint64_t)universal > MAX_FILE_TIME) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER_CODE);
    return false;
  }
  *out = SplitFileTime((uint64_t)universal);
  return true;
}

bool SetLastWriteTime(File file, const FileTime* lastWrite) {
  if (CallFails(host::OP_SET_LAST_WRITE_TIME)) return false;
  OpenHandle* handle = Lookup(file);
  if (handle == nullptr) return false;
  if (!(handle->access & ACCESS_WRITE)) {  // FILE_WRITE_ATTRIBUTES comes with write
    SetLastErrorCode(ERROR_ACCESS_DENIED_CODE);
    return false;
  }
  if (lastWrite == nullptr || handle->isDevice) return true;  // nothing to change
  uint64_t ticks = JoinFileTime(*lastWrite);
  if (ticks > MAX_FILE_TIME) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER_CODE);
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the last-access time stays
  times[1] = UnixTimeOfTicks(ticks);
  if (futimens(handle->fd, times) != 0) {
    SetLastErrorCode(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

}  // namespace platform
