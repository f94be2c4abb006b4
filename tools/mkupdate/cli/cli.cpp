// The command's entry: parse, then help, version, --list or the build.
#include "cli/cli.h"

#include <stdio.h>

#include <new>
#include <string>

#include "cli/arguments.h"
#include "cli/build_steps.h"
#include "common/limits.h"
#include "list/list.h"
#include "plan/time_zone.h"

#ifndef MKUPDATE_VERSION
#define MKUPDATE_VERSION "0"
#endif

namespace mkupdate {

int RunCli(int argc, char** argv) {
  // Before any thread starts.
  FitAllocatorToAddressLimit();
  CliOptions o;
  std::string error;
  if (!ParseArguments(argc, argv, &o, &error)) {
    fprintf(stderr, "mkupdate: %s\n(mkupdate --help lists the options)\n", error.c_str());
    return EXIT_USAGE;
  }
  if (o.help) {
    fputs(USAGE, stdout);
    return EXIT_OK;
  }
  if (o.version) {
    printf("mkupdate %s\n", MKUPDATE_VERSION);
    return EXIT_OK;
  }
  if (o.list) return ListUpdate(o.positional[0], o.json);
  // Before any thread starts: every local time of the run is in this zone.
  if (o.timeZoneGiven && !UseTimeZone(o.timeZone, &error)) {
    fprintf(stderr, "mkupdate: %s\n(mkupdate --help lists the options)\n", error.c_str());
    return EXIT_USAGE;
  }
  // Files of up to 2 GiB each are held in memory whole: a machine (or a
  // limit) without the room refuses the build instead of aborting.
  try {
    return Build(o);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "mkupdate: not enough memory to hold the files being compared\n");
    return EXIT_FAILED;
  }
}

}  // namespace mkupdate
