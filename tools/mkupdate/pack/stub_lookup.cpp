// Stub lookup beside the program's own file, so that a moved prefix or build tree
// still finds its own stubs.
#include "pack/stub_lookup.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/self_path.h"

#ifndef MKUPDATE_DATA_NAME
#define MKUPDATE_DATA_NAME "kinoko-update"
#endif

namespace mkupdate {
namespace {

// The stub's file name in each folder of the lookup.
const char STUB_FILE_NAME[] = "update.exe";

// ExecutableFolder(folder): the folder of the running program, links
// resolved; false when the kernel does not say.
bool ExecutableFolder(std::string* folder) {
  std::string path;
  if (!host::ExecutablePath(&path)) return false;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  *folder = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

// IsFile(path): whether path names a regular file now.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> StubCandidates(const std::string& arch) {
  std::vector<std::string> out;
  std::string d;
  if (!ExecutableFolder(&d)) return out;
  out.push_back(d + "/../share/" MKUPDATE_DATA_NAME "/" + arch + "/" + STUB_FILE_NAME);
  out.push_back(d + "/" + arch + "/" + STUB_FILE_NAME);
  out.push_back(d + "/../" + arch + "/" + STUB_FILE_NAME);
  return out;
}

bool ResolveStub(const std::string& choice, std::string* path, std::string* error) {
  std::string arch = choice.empty() ? DEFAULT_STUB_ARCH : choice;
  if (arch != "win32" && arch != "win64") {
    *path = choice;
    return true;
  }
  std::vector<std::string> candidates = StubCandidates(arch);
  for (const std::string& c : candidates) {
    if (IsFile(c)) {
      char resolved[PATH_MAX];
      *path = realpath(c.c_str(), resolved) ? resolved : c;
      return true;
    }
  }
  *error = "no " + arch + " stub beside the maker (looked in";
  for (const std::string& c : candidates) *error += " " + c;
  *error += "); install it (cmake --install) or give --stub PATH";
  return false;
}

}  // namespace mkupdate
