// The command line of mkupdate: its options, as parsed and checked to make
// one whole command, and the help text.
#ifndef MKUPDATE_CLI_ARGUMENTS_H
#define MKUPDATE_CLI_ARGUMENTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "plan/planner.h"
#include "plan/target_limits.h"

namespace mkupdate {

// The help text (--help).
extern const char* const USAGE;

struct CliOptions {
  std::vector<std::string> positional;
  std::vector<std::string> from;
  std::vector<std::string> excludes;  // glob patterns
  std::string output;
  std::string stub;         // "", "win32", "win64" or a path
  std::string timeZone;     // with timeZoneGiven; else the machine's zone
  std::string description;  // UTF-8
  std::string openDocument; // UTF-8
  bool descriptionGiven = false, timeZoneGiven = false;
  bool noBackup = false, lenient = false, oneShot = false, smallest = false, quiet = false;
  bool dryRun = false, json = false;
  bool list = false;  // --list: the one path given is the update executable to read
  bool allowEmptyNew = false;
  size_t productFolder = DEFAULT_PRODUCT_FOLDER;
  bool help = false, version = false;
  uint32_t formatVersion = DEFAULT_FORMAT_VERSION;
  unsigned threads = 0;
  uint64_t memoryMiB = 0;  // --memory; 0: the default budget
  bool verbose = false;    // each stage's time, and every line of a long list of warnings
};

// ParseArguments(argc, argv, options, error): the command line; false with
// the reason.
bool ParseArguments(int argc, char** argv, CliOptions* o, std::string* error);

}  // namespace mkupdate

#endif
