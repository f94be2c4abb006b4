// Path mapping between Windows paths of code page 932 and the host's UTF-8
// paths, and the paths of the process (module, Windows directory).
//
// Name lookup stays case-sensitive: "A.TXT" and "a.txt" are two files here,
// one on Windows. The update only uses names as the records spell them.
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/host_control.h"
#include "platform/posix/posix_internal.h"

namespace {

const char* const CP932_CHARSET = "CP932";
const char* const UTF8_CHARSET = "UTF-8";
const char* const SELF_EXE_LINK = "/proc/self/exe";
const char DRIVE_ROOT_WINDOWS[] = "Z:\\";

struct PathState {
  bool moduleSet;
  std::string modulePath;   // Windows path, CP932
  std::string windowsDir;   // Windows path, CP932
};

PathState& State() {
  static PathState state = {false, std::string(), host::DEFAULT_WINDOWS_DIR};
  return state;
}

// Utf8SequenceLength(bytes, left): the length of the well-formed UTF-8
// sequence at bytes, or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t left) {
  size_t length = bytes[0] < 0x80   ? 1
                  : bytes[0] < 0xC2 ? 0
                  : bytes[0] < 0xE0 ? 2
                  : bytes[0] < 0xF0 ? 3
                  : bytes[0] < 0xF5 ? 4
                                    : 0;
  if (length == 0 || length > left) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Convert(text, from, to, replacement): text re-encoded. With a replacement
// (UTF-8 input only), a well-formed character the target lacks becomes the
// replacement; any other byte that does not convert is kept as it is.
std::string Convert(const std::string& text, const char* from, const char* to,
                    const char* replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return text;  // no converter: bytes pass unchanged
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPos = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &outPos, &outLeft);
    out.append(buffer, outPos - buffer);
    if (rc != (size_t)-1 || errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end.
    size_t skip = replacement != nullptr ? Utf8SequenceLength((unsigned char*)in, inLeft) : 0;
    if (skip > 0) {
      out += replacement;
    } else {
      out += *in;
      skip = 1;
    }
    in += skip;
    inLeft -= skip;
  }
  iconv_close(cd);
  return out;
}

// HasDrivePrefix(path): "X:" followed by a separator.
bool HasDrivePrefix(const char* path) {
  unsigned char letter = (unsigned char)path[0];
  bool isLetter = (letter | 0x20) >= 'a' && (letter | 0x20) <= 'z';
  return isLetter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// CopyTruncated(text, buffer, size): GetModuleFileNameA's way: as much as
// fits, always ended by a 0 byte.
void CopyTruncated(const std::string& text, char* buffer, uint32_t size) {
  if (size == 0) return;
  size_t count = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), count);
  buffer[count] = 0;
}

std::string SelfExecutable() {
  char target[PATH_MAX];
  ssize_t length = readlink(SELF_EXE_LINK, target, sizeof target - 1);
  if (length < 0) return SELF_EXE_LINK;
  return std::string(target, length);
}

}  // namespace

namespace host_detail {

std::string Cp932ToUtf8(const std::string& bytes) {
  return Convert(bytes, CP932_CHARSET, UTF8_CHARSET, nullptr);
}

std::string Utf8ToCp932(const std::string& text) {
  return Convert(text, UTF8_CHARSET, CP932_CHARSET, "?");
}

void ResetPaths() {
  PathState& s = State();
  s.moduleSet = false;
  s.modulePath.clear();
  s.windowsDir = host::DEFAULT_WINDOWS_DIR;
}

}  // namespace host_detail

namespace host {

std::string ToHostPath(const char* windowsPath) {
  const char* rest = windowsPath;
  std::string prefix;
  if (HasDrivePrefix(windowsPath)) {
    prefix = "/";
    rest = windowsPath + 3;
  }
  // Convert first: 0x5C is also the second byte of many double-byte
  // characters, and only the converted text tells separators apart.
  std::string path = prefix + host_detail::Cp932ToUtf8(rest);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string ToWindowsPath(const std::string& hostPath) {
  std::string rest = hostPath;
  std::string prefix;
  if (!hostPath.empty() && hostPath[0] == '/') {
    prefix = DRIVE_ROOT_WINDOWS;
    rest = hostPath.substr(1);
  }
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return prefix + host_detail::Utf8ToCp932(rest);
}

void SetModulePath(const char* windowsPath) {
  State().moduleSet = true;
  State().modulePath = windowsPath;
}

void SetWindowsDir(const char* windowsPath) {
  State().windowsDir = windowsPath;
}

}  // namespace host

namespace platform {

void GetModulePath(Instance instance, char* buffer, uint32_t size) {
  (void)instance;  // one module: the program itself
  if (host_detail::CallFails(host::OP_MODULE_PATH)) {
    if (size > 0) buffer[0] = 0;
    return;
  }
  PathState& s = State();
  if (!s.moduleSet) {
    s.modulePath = host::ToWindowsPath(SelfExecutable());
    s.moduleSet = true;
  }
  CopyTruncated(s.modulePath, buffer, size);
}

void GetWindowsFolder(char* buffer, uint32_t size) {
  if (host_detail::CallFails(host::OP_WINDOWS_FOLDER)) {
    if (size > 0) buffer[0] = 0;
    return;
  }
  // GetWindowsDirectoryA writes nothing when the buffer is too small.
  const std::string& dir = State().windowsDir;
  if (dir.size() + 1 > size) return;
  memcpy(buffer, dir.c_str(), dir.size() + 1);
}

}  // namespace platform
