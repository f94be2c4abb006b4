// The folders of a scratch run: the start's folders that hold files, made
// before the run, and the comparison of the folders the run leaves with the
// target's.
#ifndef MKUPDATE_CHECK_FOLDERS_H
#define MKUPDATE_CHECK_FOLDERS_H

#include <map>
#include <set>
#include <string>

#include "check/scratch.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// NotePreparedFolders(s): the folders that stand before the run.
bool NotePreparedFolders(Scratch* s);

// CompareFolders(s): the folders left in the scratch folder are the
// target's: each that holds a file of it and each of those before the run
// that it keeps. A folder that held no file before the run may stay, as no
// record removes it; no other may be left. Empty folders of the target
// that the start lacks are made by no record, and are not asked for.
bool CompareFolders(Scratch* s);

// CheckNothingMade(s): the scratch folder holds only the packed file, as
// before the run; false, naming the first other entry, otherwise.
bool CheckNothingMade(Scratch* s);

}  // namespace mkupdate

#endif
