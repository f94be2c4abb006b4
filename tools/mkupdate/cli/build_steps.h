// The build, step by step: the stub and the trees read and checked, the
// plan and its limits, the container built and packed, the update
// executable's engine run on copies, the output written, the summary.
#ifndef MKUPDATE_CLI_BUILD_STEPS_H
#define MKUPDATE_CLI_BUILD_STEPS_H

#include "cli/arguments.h"

namespace mkupdate {

// Build(o): the whole build (or the dry run) for parsed options; an exit
// code of cli.h, with the refusal on stderr.
int Build(const CliOptions& o);

}  // namespace mkupdate

#endif
