// Warnings on stderr: a long list of like warnings (one per file, as
// thousands of files can draw the same one) is cut to its first few and a
// count, unless --verbose asks for every line.
#ifndef MKUPDATE_CLI_WARNINGS_H
#define MKUPDATE_CLI_WARNINGS_H

#include <stddef.h>

#include <string>
#include <vector>

namespace mkupdate {

// Lines of one kind shown before the rest are counted.
const size_t WARNINGS_LISTED = 5;

// LikeKey(line): what makes warnings alike: for "PATH: WORD WORD ..." the
// first two words after the path; the whole line otherwise.
std::string LikeKey(const std::string& line);

// PrintWarnings(lines, prefix, verbose): each line after prefix
// ("mkupdate: warning: "), in order; of each kind (LikeKey) the first
// WARNINGS_LISTED, then one line with how many more there are, unless
// verbose.
void PrintWarnings(const std::vector<std::string>& lines, const char* prefix, bool verbose);

}  // namespace mkupdate

#endif
