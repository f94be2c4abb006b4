// The command line of mkupdate.
#ifndef MKUPDATE_CLI_H
#define MKUPDATE_CLI_H

#include "cli/exit_codes.h"

namespace mkupdate {

// RunCli(argc, argv): parses the arguments, builds, verifies and writes the
// update executable; the summary on stdout, refusals, warnings and
// progress on stderr. Nothing is written at the output
// path unless the whole build succeeded.
int RunCli(int argc, char** argv);

}  // namespace mkupdate

#endif
