// Host programs run from the scenarios, with their output kept.
#include "host_programs.h"

#include <stdio.h>

namespace e2e {

std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool RunTool(const std::string& command, std::string* log) {
  log->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    *log = "cannot run: " + command;
    return false;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) log->append(buffer, n);
  int status = pclose(pipe);
  *log = command + "\n" + *log;
  return status == 0;
}

bool MakeUpdate(const std::string& stub, const std::string& oldFolder,
                const std::string& newFolder, const std::string& out,
                const std::string& options, std::string* log) {
  std::string command = std::string(E2E_MKUPDATE) + " --quiet --stub " + ShellWord(stub) + " " +
                        ShellWord(oldFolder) + " " + ShellWord(newFolder) + " -o " +
                        ShellWord(out);
  if (!options.empty()) command += " " + options;
  return RunTool(command, log);
}

}  // namespace e2e
