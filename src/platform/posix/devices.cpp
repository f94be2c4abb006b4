// Which device a Windows path names.
#include "platform/posix/devices.h"

#include "winnames/fold.h"
#include "winnames/names.h"

namespace host_detail {

DeviceKind DeviceOf(const std::string& path) {
  if (path.empty() || path.back() == '/') return DEVICE_NONE;
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::string stem = host::FoldName(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // The console's own names count as the console in a folder too (as Wine
  // takes them; Windows documents them as whole paths).
  std::string folded = host::FoldName(name);
  if (stem == "CON" || folded == "CONIN$" || folded == "CONOUT$") return DEVICE_CONSOLE;
  if (!host::IsDeviceName(name)) return DEVICE_NONE;
  return stem == "NUL" ? DEVICE_NULL : DEVICE_PORT;
}

}  // namespace host_detail
