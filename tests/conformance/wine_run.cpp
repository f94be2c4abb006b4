// Running conformance.exe under Wine.
#include "conformance/wine_run.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace conformance {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Display(): the X display the prefix fixture started ("" without one).
std::string Display() {
  std::ifstream in(BuildRoot() + "/e2e.env");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DISPLAY=", 0) == 0) return line.substr(8);
  return std::string();
}

}  // namespace

std::string BuildRoot() { return CONFORMANCE_BUILD_ROOT; }

std::string WindowsPath(const std::string& hostPath) {
  std::string path = "Z:" + fs::absolute(hostPath).lexically_normal().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool RunWine(const std::string& arch, const std::vector<std::string>& arguments, std::string* log) {
  std::string exe = arch == "win64" ? CONFORMANCE_EXE_WIN64 : CONFORMANCE_EXE_WIN32;
  std::string output = BuildRoot() + "/conformance-runs/wine-" + arch + ".log";
  fs::create_directories(BuildRoot() + "/conformance-runs");
  // The ANSI code page follows the locale: 932 under ja_JP.
  std::string command = "env WINEPREFIX=" + Quoted(BuildRoot() + "/wineprefix") +
                        " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8" +
                        " DISPLAY=" + Quoted(Display()) + " wine " + Quoted(exe);
  for (const std::string& a : arguments) command += " " + Quoted(a);
  command += " </dev/null >" + Quoted(output) + " 2>&1";
  int status = system(command.c_str());
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  *log = command + "\n" + text.str();
  return status == 0;
}

}  // namespace conformance
