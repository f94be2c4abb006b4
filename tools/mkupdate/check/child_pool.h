// The pool of child processes the check runs in: the engine keeps its state
// in globals, so every run happens in a forked child of its own, which
// reports its outcome back through a pipe.
#ifndef MKUPDATE_CHECK_CHILD_POOL_H
#define MKUPDATE_CHECK_CHILD_POOL_H

#include <signal.h>
#include <stddef.h>

#include <functional>
#include <vector>

#include "check/outcome.h"

namespace mkupdate {

// What one child does: run number index, its outcome filled in.
typedef std::function<void(size_t index, CheckOutcome* outcome)> ChildWork;

// HoldInterruptions(previous): SIGINT, SIGTERM and SIGHUP wait, blocked,
// until ReleaseInterruptions(previous); previous gets the mask before.
void HoldInterruptions(sigset_t* previous);
void ReleaseInterruptions(const sigset_t* previous);

// RunInChildren(count, limit, unblocked, work, outcomes): work for every
// index below count, each in a child process of its own whose signal mask
// is unblocked (it ends on an interruption as the maker would), at most
// limit at a time. (*outcomes)[index] gets the child's outcome, or why no
// child could start or why it crashed.
void RunInChildren(size_t count, size_t limit, const sigset_t* unblocked,
                   const ChildWork& work, std::vector<CheckOutcome>* outcomes);

}  // namespace mkupdate

#endif
