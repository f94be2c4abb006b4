// Running the update executable's own engine in this process on a prepared
// scratch folder, over the POSIX body of the platform boundary.
#ifndef MKUPDATE_CHECK_ENGINE_RUN_H
#define MKUPDATE_CHECK_ENGINE_RUN_H

#include <string>

#include "check/scratch.h"
#include "platform/platform.h"

namespace mkupdate {

// RunEngine(s, base): the update executable's run, as RunEntry makes it,
// from the base folder (the engine's paths are relative to it), with the
// body's records of boxes and files reset first. False, with the outcome's
// error, when the folder cannot be entered or left.
bool RunEngine(const Scratch& s, const std::string& base);

// The run the check makes of the engine: RunEntry. SetEngineRunner(runner)
// puts another in its place in the processes that later checks start (null:
// RunEntry again), for tests of the check's own refusals: a run that shows
// no box or one too many, or leaves a handle open.
typedef int (*EngineRunner)(platform::Instance instance);
void SetEngineRunner(EngineRunner runner);

}  // namespace mkupdate

#endif
