// Scanning folders with POSIX calls, in sorted order so that messages and
// plans are the same on every run.
#include "scan/tree_scan.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/limits.h"
#include "plan/record_paths.h"
#include "scan/exclude.h"
#include "winnames/fold.h"
#include "winnames/names.h"

namespace mkupdate {
namespace {

// NameError(shownPath, character): why the file at shownPath cannot get a
// record: character (described by ToCp932Exact) in its name or a folder's.
std::string NameError(const std::string& shownPath, const std::string& character) {
  return "cannot convert the name to code page 932: " + shownPath +
         (character.empty() ? "" : " holds " + character) +
         "; it needs a record (rename it, or leave it out with --exclude)";
}

// ConvertName(utf8, shownPath, cp932, unconvertible, error): the name in
// code page 932. A name without that form, or one that would not come back
// unchanged from it (Windows would show another name), is kept as its UTF-8
// bytes and unconvertible set to its first such character; false with a
// message naming shownPath when the name cannot be a Windows name.
bool ConvertName(const std::string& utf8, const std::string& shownPath,
                 std::string* cp932, std::string* unconvertible, std::string* error) {
  unconvertible->clear();
  if (!host::ToCp932Exact(utf8, cp932, unconvertible)) *cp932 = utf8;
  std::string problem = host::NameProblem(*cp932);
  if (!problem.empty()) {
    *error = "not a usable Windows file name: " + shownPath + ": " + problem + "; rename it";
    return false;
  }
  return true;
}

// FileOf(hostPath, shownPath, dir, name, st): the tree's entry for a regular
// file found at hostPath.
TreeFile FileOf(const std::string& hostPath, const std::string& shownPath,
                const std::string& dir, const std::string& name, const struct stat& st) {
  TreeFile file;
  file.hostPath = hostPath;
  file.shownPath = shownPath;
  file.dir = dir;
  file.name = name;
  file.size = (uint64_t)st.st_size;
  file.mtime = (int64_t)st.st_mtime;
  return file;
}

// ListFolder(hostPath, names, error): the entry names of a folder, sorted.
bool ListFolder(const std::string& hostPath, std::vector<std::string>* names,
                std::string* error) {
  DIR* dir = opendir(hostPath.c_str());
  if (!dir) {
    *error = "cannot read the folder " + hostPath + ": " + SystemError(errno);
    return false;
  }
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

// ScanLevel(tree, hostDir, shownDir, cp932Dir, dirUnconvertible, excludes,
// folded, error): the files and folders of one level and, recursively, below
// it. dirUnconvertible is the first character without a code page 932 code
// in the folder's path, "" when none. folded maps each folded path seen in
// this tree to its shown form, for the case check.
bool ScanLevel(Tree* tree, const std::string& hostDir, const std::string& shownDir,
               const std::string& cp932Dir, const std::string& dirUnconvertible,
               const std::vector<std::string>& excludes,
               std::map<std::string, std::string>* folded, std::string* error) {
  std::vector<std::string> names;
  if (!ListFolder(hostDir, &names, error)) return false;
  for (const std::string& name : names) {
    std::string hostPath = hostDir + "/" + name;
    std::string shown = shownDir.empty() ? name : shownDir + "/" + name;
    if (!excludes.empty() && IsExcluded(excludes, shown, IsFolder(hostPath))) {
      // Still on the user's disk: no backup may take its name.
      std::string cp932;
      if (host::ToCp932(name, &cp932)) tree->excluded[host::FoldCase(JoinPath(cp932Dir, cp932))] = shown;
      continue;
    }
    std::string cp932, unconvertible;
    if (!ConvertName(name, shown, &cp932, &unconvertible, error)) return false;
    if (!dirUnconvertible.empty()) unconvertible = dirUnconvertible;
    std::string rel = JoinPath(cp932Dir, cp932);
    std::string key = host::FoldCase(rel);
    auto seen = folded->find(key);
    if (seen != folded->end()) {
      *error = "two names differ only in case (Windows takes them for one): " +
               seen->second + " and " + shown;
      return false;
    }
    (*folded)[key] = shown;
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) {
      *error = "cannot look at " + hostPath + ": " + SystemError(errno);
      return false;
    }
    // A link could bring in content from outside the tree; the update
    // executable would write a plain file there anyway.
    if (S_ISLNK(st.st_mode)) {
      *error = "a symbolic link in the tree: " + hostPath +
               "; replace it with the file or folder it points to";
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      tree->folders.insert(key);
      tree->shownFolders[key] = shown;
      if (!ScanLevel(tree, hostPath, shown, rel, unconvertible, excludes, folded, error)) {
        return false;
      }
    } else if (S_ISREG(st.st_mode)) {
      tree->files[rel] = FileOf(hostPath, shown, cp932Dir, cp932, st);
      if (!unconvertible.empty()) tree->files[rel].nameError = NameError(shown, unconvertible);
    } else {
      *error = "neither a file nor a folder: " + hostPath + "; remove it from the tree";
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsFolder(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an entry of an unknown kind";
}

int OpenRegularFile(const std::string& path, struct stat* st, const char** kind) {
  *kind = nullptr;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    *kind = KindOf(st->st_mode);
    close(fd);
    return -1;
  }
  return fd;
}

std::string BaseName(const std::string& hostPath) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ScanFolder(const std::string& root, Tree* tree, std::string* error,
                const std::vector<std::string>& excludes) {
  tree->root = root;
  tree->files.clear();
  tree->folders.clear();
  tree->shownFolders.clear();
  tree->excluded.clear();
  tree->folders.insert("");
  std::map<std::string, std::string> folded;
  return ScanLevel(tree, root, "", "", "", excludes, &folded, error);
}

bool ScanSingleFile(const std::string& hostPath, const std::string& name,
                    Tree* tree, std::string* error) {
  tree->root = hostPath;
  tree->files.clear();
  tree->folders.clear();
  tree->folders.insert("");
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file: " + hostPath;
    return false;
  }
  std::string cp932;
  std::string unconvertible;
  if (!ConvertName(name, name, &cp932, &unconvertible, error)) return false;
  // The one file of the tree always needs a record.
  if (!unconvertible.empty()) {
    *error = NameError(name, unconvertible);
    return false;
  }
  tree->files[cp932] = FileOf(hostPath, name, "", cp932, st);
  return true;
}

}  // namespace mkupdate
