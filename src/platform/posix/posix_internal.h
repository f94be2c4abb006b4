// What the parts of the POSIX body share among themselves: call counting and
// fault injection, the last error, native mode, and the
// reset of each part. Not for use outside src/platform/posix.
#ifndef UPDATE_PLATFORM_POSIX_POSIX_INTERNAL_H
#define UPDATE_PLATFORM_POSIX_POSIX_INTERNAL_H

#include <stdint.h>

#include <string>

namespace host_detail {

// Win32 error numbers the body reports.
const uint32_t ERROR_SUCCESS_CODE = 0;
const uint32_t ERROR_FILE_NOT_FOUND_CODE = 2;
const uint32_t ERROR_PATH_NOT_FOUND_CODE = 3;
const uint32_t ERROR_TOO_MANY_OPEN_FILES_CODE = 4;
const uint32_t ERROR_ACCESS_DENIED_CODE = 5;
const uint32_t ERROR_INVALID_HANDLE_CODE = 6;
const uint32_t ERROR_NOT_ENOUGH_MEMORY_CODE = 8;
const uint32_t ERROR_NOT_SAME_DEVICE_CODE = 17;
const uint32_t ERROR_GEN_FAILURE_CODE = 31;
const uint32_t ERROR_SHARING_VIOLATION_CODE = 32;
const uint32_t ERROR_BAD_DEV_TYPE_CODE = 66;
const uint32_t ERROR_INVALID_PARAMETER_CODE = 87;
const uint32_t ERROR_DISK_FULL_CODE = 112;
const uint32_t ERROR_DIR_NOT_EMPTY_CODE = 145;
const uint32_t ERROR_ALREADY_EXISTS_CODE = 183;
const uint32_t ERROR_FILENAME_EXCED_RANGE_CODE = 206;
const uint32_t ERROR_DIRECTORY_CODE = 267;
const uint32_t ERROR_IO_DEVICE_CODE = 1117;
const uint32_t ERROR_RESOURCE_NAME_NOT_FOUND_CODE = 1814;

// CallFails(op): counts one call of op; true when an injected fault makes
// this call fail, with the fault's error already set as the last error.
bool CallFails(int op);
// SetLastErrorCode(error): what LastErrorCode() reports next.
void SetLastErrorCode(uint32_t error);
// ErrorFromErrno(err): the Win32 error number closest to an errno value.
uint32_t ErrorFromErrno(int err);

bool NativeMode();

// SpelledHostPath(windowsPath): the host path of a Windows path as Windows
// normalises it, each name spelled as given (ToHostPath resolves the case).
std::string SpelledHostPath(const char* windowsPath);

// Each part forgets its state and releases what it holds.
void ResetFiles();
void ResetBlocks();
void ResetWindows();
void ResetPaths();

// EndProgressLine(): ends the native progress display's open percent line,
// so that the next output starts on a line of its own.
void EndProgressLine();

}  // namespace host_detail

#endif
