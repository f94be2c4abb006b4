// The file trees that the maker compares: every regular file below a root
// folder, or one single file, named as the update executable will name it.
#ifndef MKUPDATE_TREE_SCAN_H
#define MKUPDATE_TREE_SCAN_H

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace mkupdate {

struct TreeFile {
  std::string hostPath;  // where the maker reads it
  std::string shownPath; // the relative path as given (UTF-8), for messages
  std::string dir;       // code page 932 folder relative to the root, "A\B"; "" at the top
  std::string name;      // code page 932 file name
  uint64_t size = 0;
  int64_t mtime = 0;     // last-write time, seconds since the epoch
  // Why the path has no code page 932 form (dir and name then hold its
  // UTF-8 bytes); "" when it has one. Only a file that needs a record needs
  // the form, so the planner, not the scan, refuses it.
  std::string nameError;
};

struct Tree {
  std::string root;                       // as given on the command line
  std::map<std::string, TreeFile> files;  // by relative code page 932 path
  std::set<std::string> folders;          // folded relative folder paths; "" is the root
  std::map<std::string, std::string> shownFolders;  // folded path -> shown path of
                                                    // each folder below the root
  std::map<std::string, std::string> excluded;  // folded path -> shown path of each
                                                // entry left out by --exclude
};

// ScanFolder(root, tree, error, excludes): every regular file below root
// into tree, except the files and folders that the --exclude patterns
// excludes match (exclude.h); excluded entries are not looked at at all.
// False with a message naming the entry when a name cannot be a Windows
// name, when two names differ only in case, or when something is neither a
// file nor a folder. A name without a code page 932 form is kept, with the
// reason in TreeFile.nameError of every file at or below it.
bool ScanFolder(const std::string& root, Tree* tree, std::string* error,
                const std::vector<std::string>& excludes = std::vector<std::string>());

// ScanSingleFile(hostPath, name, tree, error): a tree of the one file
// hostPath, named name (UTF-8); false with a message when it is no regular
// file or the name is unusable.
bool ScanSingleFile(const std::string& hostPath, const std::string& name,
                    Tree* tree, std::string* error);

// BaseName(hostPath): the last component of a host path.
std::string BaseName(const std::string& hostPath);

// IsFolder(hostPath), IsRegularFile(hostPath): what the path names now.
bool IsFolder(const std::string& hostPath);
bool IsRegularFile(const std::string& hostPath);

// KindOf(mode): what an entry that is no regular file is, for messages:
// "a folder", "a symbolic link", "a FIFO", "a device", "a socket".
const char* KindOf(mode_t mode);

// OpenRegularFile(path, st, kind): path opened for reading (without waiting
// for a FIFO's writer) and its status in st. -1 when it is no regular file:
// *kind then says what it is (KindOf), or is null when it could not be
// opened or examined (errno says why).
int OpenRegularFile(const std::string& path, struct stat* st, const char** kind);

}  // namespace mkupdate

#endif
