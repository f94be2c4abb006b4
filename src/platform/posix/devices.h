// Device names in paths of the POSIX body: Windows takes the last name of a
// path for a device when it is CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9
// (with any extension, in any case), so no file of that name is ever made,
// found or removed in the folder.
#ifndef UPDATE_PLATFORM_POSIX_DEVICES_H
#define UPDATE_PLATFORM_POSIX_DEVICES_H

#include <string>

namespace host_detail {

enum DeviceKind {
  DEVICE_NONE,     // a name in its folder
  DEVICE_NULL,     // NUL: takes every write, reads nothing
  DEVICE_PORT,     // PRN, AUX, COMn, LPTn: present, and modelled as NUL
  DEVICE_CONSOLE,  // CON, CONIN$, CONOUT$: the update executable has no console
};

// DeviceOf(spelledHostPath): which device a path names, if any, from its
// host path as SpelledHostPath gives it (before the case is resolved).
DeviceKind DeviceOf(const std::string& spelledHostPath);

}  // namespace host_detail

#endif
