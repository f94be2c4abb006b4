// The case-insensitive resolution of host paths, by the folded names of
// winnames/fold.h, through the folders' kept listings (folder_listings.h).
#include "platform/posix/case_lookup.h"

#include <sys/stat.h>

#include "platform/posix/folder_listings.h"
#include "winnames/fold.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

using host_detail::FindInFolder;

namespace host {

std::string ResolveCase(const std::string& hostPath) {
  if (hostPath.empty() || Exists(hostPath)) return hostPath;
  std::string resolved;
  size_t at = 0;
  if (hostPath[0] == '/') {
    resolved = "/";
    at = 1;
  }
  while (at <= hostPath.size()) {
    size_t slash = hostPath.find('/', at);
    if (slash == std::string::npos) slash = hostPath.size();
    std::string name = hostPath.substr(at, slash - at);
    std::string folder = resolved;
    bool root = folder.empty() || folder == "/";
    std::string candidate = root ? folder + name : folder + "/" + name;
    if (!name.empty() && !Exists(candidate)) {
      std::string found;
      // Nothing of that name here: the rest cannot exist either.
      if (!FindInFolder(folder, name, &found)) return candidate + hostPath.substr(slash);
      candidate = root ? folder + found : folder + "/" + found;
    }
    resolved = candidate;
    at = slash + 1;
  }
  return resolved;
}

}  // namespace host
