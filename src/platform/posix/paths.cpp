// Path mapping between Windows paths of code page 932 and the host's UTF-8
// paths, and the paths of the process (module, Windows directory).
//
// Names are looked up as Windows looks them up: a name that does not exist
// as spelled finds an entry whose name differs only in case (case_lookup.h),
// so "a.txt" opens, replaces or blocks "A.TXT", and a move never replaces a
// file of another spelling either.
#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "winnames/cp932.h"
#include "platform/posix/host_control.h"
#include "platform/posix/self_path.h"
#include "platform/posix/case_lookup.h"
#include "platform/posix/posix_internal.h"

namespace {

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

// SelfExecutable(): this program's file, as the kernel names it (the link
// itself when it does not say); the module path unless a test sets another.
std::string SelfExecutable() {
  std::string path;
  return host::ExecutablePath(&path) ? path : SELF_EXE_LINK;
}

}  // namespace

namespace host_detail {

void ResetPaths() {
  PathState& s = State();
  s.moduleSet = false;
  s.modulePath.clear();
  s.windowsDir = host::DEFAULT_WINDOWS_DIR;
}

// Windows normalises a path before any call looks at it: runs of separators
// are one, "." names go, ".." takes the name before it away, a name before a
// separator loses one trailing period, and the last name loses its trailing
// periods and spaces unless a separator ends the path.
std::string SpelledHostPath(const char* windowsPath) {
  const char* rest = windowsPath;
  bool rooted = false;
  if (HasDrivePrefix(windowsPath)) {
    rooted = true;
    rest = windowsPath + 3;
  }
  // Convert first: 0x5C is also the second byte of many double-byte
  // characters, and only the converted text tells separators apart.
  std::string text = host::Cp932ToUtf8(rest);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (!text.empty() && text[0] == '/') rooted = true;
  bool endsInSeparator = !text.empty() && text.back() == '/';
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    std::string name = text.substr(at, slash - at);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      if (slash < text.size() && name.back() == '.') name.pop_back();
      names.push_back(name);
    }
    at = slash + 1;
  }
  if (!endsInSeparator && !names.empty()) {
    std::string& last = names.back();
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
    if (last.empty()) names.pop_back();
  }
  std::string path = rooted ? "/" : "";
  for (size_t i = 0; i < names.size(); i++) path += (i == 0 ? "" : "/") + names[i];
  if (endsInSeparator && !names.empty()) path += "/";
  return path;
}

}  // namespace host_detail

namespace host {

std::string ToHostPath(const char* windowsPath) {
  return host::ResolveCase(host_detail::SpelledHostPath(windowsPath));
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
  return prefix + host::Utf8ToCp932(rest);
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
