// Record paths, code page 932 bytes throughout.
#include "plan/record_paths.h"

#include "container/format.h"

namespace mkupdate {

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "\\" + name;
}

std::string BackupName(const std::string& name) {
  // A dot is never the second byte of a double-byte character.
  size_t dot = name.find('.');
  std::string stem = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
  return stem + BACKUP_EXTENSION;
}

}  // namespace mkupdate
