// Folders of the POSIX body: CreateDirectoryA and RemoveDirectoryA as
// Windows has them. A name that anything has already (a file or a folder,
// in any case) cannot be made; only an empty folder can be removed, never
// a file. Names are resolved as every other call resolves them.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/case_lookup.h"
#include "platform/posix/devices.h"
#include "platform/posix/host_control.h"
#include "platform/posix/folder_listings.h"
#include "platform/posix/posix_internal.h"

using namespace host_detail;

namespace {

const mode_t NEW_FOLDER_MODE = 0777;  // before the umask

// FolderError(err): the Win32 error of a failed mkdir or rmdir; Windows
// reports a missing folder above as a missing path, and a folder that
// holds anything as not empty.
uint32_t FolderError(int err) {
  if (err == ENOENT || err == ENOTDIR) return ERROR_PATH_NOT_FOUND_CODE;
  if (err == ENOTEMPTY || err == EEXIST) return ERROR_DIR_NOT_EMPTY_CODE;
  return ErrorFromErrno(err);
}

// MissingError(hostPath): a missing folder is "not found" when the folder
// above it is there, a missing path otherwise.
uint32_t MissingError(const std::string& hostPath) {
  std::string::size_type slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND_CODE;
  struct stat info;
  std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  bool there = stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return there ? ERROR_FILE_NOT_FOUND_CODE : ERROR_PATH_NOT_FOUND_CODE;
}

}  // namespace

namespace platform {

bool MakeFolder(const char* path) {
  if (CallFails(host::OP_MAKE_FOLDER)) return false;
  // A device name makes no folder: NUL takes it without a trace (as Wine
  // does), the other devices are there already.
  std::string spelled = SpelledHostPath(path);
  DeviceKind device = DeviceOf(spelled);
  if (device != DEVICE_NONE) {
    SetLastErrorCode(device == DEVICE_NULL ? ERROR_SUCCESS_CODE : ERROR_ALREADY_EXISTS_CODE);
    return device == DEVICE_NULL;
  }
  std::string hostPath = host::ResolveCase(spelled);
  struct stat info;
  if (lstat(hostPath.c_str(), &info) == 0) {
    SetLastErrorCode(ERROR_ALREADY_EXISTS_CODE);
    return false;
  }
  if (mkdir(hostPath.c_str(), NEW_FOLDER_MODE) != 0) {
    SetLastErrorCode(errno == EEXIST ? ERROR_ALREADY_EXISTS_CODE : FolderError(errno));
    return false;
  }
  NoteEntryAdded(hostPath);
  return true;
}

bool RemoveFolder(const char* path) {
  if (CallFails(host::OP_REMOVE_FOLDER)) return false;
  std::string spelled = SpelledHostPath(path);
  if (DeviceOf(spelled) != DEVICE_NONE) {  // no folder to open
    SetLastErrorCode(ERROR_INVALID_HANDLE_CODE);
    return false;
  }
  std::string hostPath = host::ResolveCase(spelled);
  struct stat info;
  if (lstat(hostPath.c_str(), &info) != 0) {
    SetLastErrorCode(errno == ENOENT ? MissingError(hostPath) : FolderError(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {  // a file, or a link standing for one
    SetLastErrorCode(ERROR_DIRECTORY_CODE);
    return false;
  }
  if (rmdir(hostPath.c_str()) != 0) {
    SetLastErrorCode(FolderError(errno));
    return false;
  }
  NoteEntryRemoved(hostPath);
  return true;
}

}  // namespace platform
