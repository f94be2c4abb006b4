// Running conformance.exe under Wine, in the prefix of the end-to-end
// tests (its fixture makes it and keeps its wineserver for the run).
#ifndef UPDATE_TESTS_CONFORMANCE_WINE_RUN_H
#define UPDATE_TESTS_CONFORMANCE_WINE_RUN_H

#include <string>
#include <vector>

namespace conformance {

// BuildRoot(): the host build folder.
std::string BuildRoot();

// WindowsPath(hostPath): the absolute path as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& hostPath);

// RunWine(arch, arguments, log): conformance.exe of arch ("win32",
// "win64") with the arguments; whether it ran and exited with 0. log gets
// the command and its output.
bool RunWine(const std::string& arch, const std::vector<std::string>& arguments, std::string* log);

}  // namespace conformance

#endif
