// The scratch folders of the check: one base folder per check with the
// packed file, and in it one product folder per run holding copies of only
// the old files the records can touch.
#ifndef MKUPDATE_CHECK_SCRATCH_H
#define MKUPDATE_CHECK_SCRATCH_H

#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/container_records.h"
#include "check/outcome.h"
#include "host_only/writer.h"
#include "scan/tree_scan.h"

namespace mkupdate {

// The run in one scratch folder.
struct Scratch {
  std::string product;     // host path of the product folder
  std::string productWin;  // its Windows path for the engine: relative, short
  std::string windows;     // host path of the Windows directory
  std::string windowsWin;
  std::string module;      // file name of the packed file in product
  std::map<std::string, const TreeFile*> startFiles, targetFiles;
  // The folders that hold a file of the start (the scratch folder has each)
  // and of the target, by key, with their code page 932 paths.
  std::map<std::string, std::string> startSkeleton, targetSkeleton;
  // The keys of every folder of the start and of the target below the top.
  std::set<std::string> startFolders, targetFolders;
  std::set<std::string> preparedFolders;  // keys of the folders before the run
  std::set<std::string> copied;  // keys of the paths prepared
  unsigned threads = 1;          // for the copies in and the comparison after
  CheckOutcome* outcome;
};

// FileWork(index, outcome): one file's copy or comparison; false, with
// outcome's error, when it fails.
typedef std::function<bool(size_t index, CheckOutcome* outcome)> FileWork;

// EachFile(s, sizes, work): work for every index of sizes (the bytes its
// work holds, the largest first) on s's threads, a few files' bytes at a time. False,
// with the outcome of the failure of lowest index, as one loop in order
// would have reported it.
bool EachFile(Scratch* s, const std::vector<uint64_t>& sizes, const FileWork& work);

// Fail(outcome, text): the run did not pass, for the reason text; false.
bool Fail(CheckOutcome* outcome, const std::string& text);

// FailWith(outcome, what, err): Fail with "WHAT: " and the system's reason
// for err; a lack of file descriptors is the maker's own (makersOwn).
bool FailWith(CheckOutcome* outcome, const std::string& what, int err);

// MakeScratchBase(exe, base, packed, error): a new base folder below
// $TMPDIR (or /tmp) holding the packed file; false with error when either
// cannot be made (the folder then is gone again).
bool MakeScratchBase(const writer::Bytes& exe, std::string* base, std::string* packed,
                     std::string* error);

// RemoveScratchBase(base): the base folder and everything in it removed.
void RemoveScratchBase(const std::string& base);

// MakeScratch(exe, packed, container, run, base, index, s): the product and
// Windows folders of run number index in base, the packed file placed in
// the product folder under a name no record uses, the start tree's folders
// that hold files, and every path the records can touch prepared from it. False, with the
// outcome's error, when something cannot be made.
bool MakeScratch(const writer::Bytes& exe, const std::string& packed,
                 const WalkedContainer& container, const CheckRun& run,
                 const std::string& base, size_t index, Scratch* s);

}  // namespace mkupdate

#endif
