// Folders of the POSIX body: CreateDirectoryA and RemoveDirectoryA as
// Windows has them. A name that anything has already (a file or a folder,
// in any case) cannot be made; only an empty folder can be removed, never
// a file. Names are resolved as every other call resolves them.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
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

}  // namespace

namespace platform {

bool MakeFolder(const char* path) {
  if (CallFails(host::OP_MAKE_FOLDER)) return false;
  std::string hostPath = host::ToHostPath(path);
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
  std::string hostPath = host::ToHostPath(path);
  struct stat info;
  if (lstat(hostPath.c_str(), &info) != 0) {
    SetLastErrorCode(errno == ENOENT ? ERROR_FILE_NOT_FOUND_CODE : FolderError(errno));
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
