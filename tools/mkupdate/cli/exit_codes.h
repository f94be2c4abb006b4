// The exit status of mkupdate.
#ifndef MKUPDATE_CLI_EXIT_CODES_H
#define MKUPDATE_CLI_EXIT_CODES_H

namespace mkupdate {

const int EXIT_OK = 0;
const int EXIT_FAILED = 1;  // an input was refused or the update could not be written
const int EXIT_USAGE = 2;   // the command line is wrong

}  // namespace mkupdate

#endif
