// The command line of mkupdate.
#ifndef MKUPDATE_CLI_H
#define MKUPDATE_CLI_H

namespace mkupdate {

// Exit codes.
const int EXIT_OK = 0;
const int EXIT_FAILED = 1;  // an input was refused or the update could not be written
const int EXIT_USAGE = 2;   // the command line is wrong

// RunCli(argc, argv): parses the arguments, builds, verifies and writes the
// update executable; the summary on stdout, refusals, warnings and
// progress on stderr. Nothing is written at the output
// path unless the whole build succeeded.
int RunCli(int argc, char** argv);

}  // namespace mkupdate

#endif
