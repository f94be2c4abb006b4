// The boxes a run of the engine showed: which rows of the update
// executable's box table they are, what each means for the maker's report,
// and whether the run ended with exactly the box of a normal end.
#ifndef MKUPDATE_CHECK_BOXES_H
#define MKUPDATE_CHECK_BOXES_H

#include "check/container_records.h"
#include "check/scratch.h"

namespace mkupdate {

// CheckBoxes(s, container): exactly the box of a normal end was shown (the
// document box, with the document opened, when the last record opens one),
// and no file is left open, no memory held. False, with the outcome's error
// describing the first other box, otherwise.
bool CheckBoxes(const Scratch& s, const WalkedContainer& container);

// CheckStoppedAtLoader(s): exactly the loader's box "the file cannot be
// opened" was shown, and no file is left open, no memory held; false, with
// the outcome's error, otherwise.
bool CheckStoppedAtLoader(const Scratch& s);

}  // namespace mkupdate

#endif
