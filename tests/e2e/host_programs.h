// The host programs the scenarios run (the maker, openssl, osslsigncode),
// each with its output kept for the failure message, and the file times of
// the versions the maker's scenarios start from.
#ifndef UPDATE_TESTS_E2E_HOST_PROGRAMS_H
#define UPDATE_TESTS_E2E_HOST_PROGRAMS_H

#include <stdint.h>

#include <string>

namespace e2e {

// The last-write times of the two versions that the scenarios make updates
// of (seconds since 1970 UTC; the new files at NEW_TIME and a little after).
const int64_t OLD_TIME = 1500000000;
const int64_t NEW_TIME = 1600000000;

// ShellWord(text): text quoted as one word of a shell command line.
std::string ShellWord(const std::string& text);

// RunTool(command, log): runs the shell command with stdout and stderr into
// log, after the command line itself; whether it exited with 0.
bool RunTool(const std::string& command, std::string* log);

// MakeUpdate(stub, oldFolder, newFolder, out, options, log): mkupdate packs
// an update from oldFolder to newFolder behind stub into out, quietly, with
// options (more shell words, may be empty) appended.
bool MakeUpdate(const std::string& stub, const std::string& oldFolder,
                const std::string& newFolder, const std::string& out,
                const std::string& options, std::string* log);

}  // namespace e2e

#endif
