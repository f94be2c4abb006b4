// Making the scratch folders and copying the old files in.
#include "check/scratch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/limits.h"
#include "container/format.h"
#include "host_only/file_io.h"
#include "jobs/job_pool.h"
#include "plan/record_paths.h"
#include "platform/posix/case_lookup.h"
#include "winnames/fold.h"

namespace fs = std::filesystem;

namespace mkupdate {
namespace {

const char* const SCRATCH_PATTERN = "mkupdate-check-XXXXXX";
const char* const PACKED_FILE = "update.bin";
const char* const MODULE_NAME = "update.exe";
// The scratch folders: rwxr-xr-x.
const mode_t SCRATCH_FOLDER_MODE = 0755;
// The bytes a run's copies (or comparisons) hold at once; a larger file
// goes alone.
const uint64_t FILE_WORK_BUDGET = 1ull << 30;

// One old file to copy in, to its place in the scratch folder.
struct Copy {
  const TreeFile* file;
  std::string to;
};

// MakeFolders(s, rel, folder): the folders of the host relative path rel
// below the product folder, each found case-insensitively or made; folder
// gets the last. False, with the outcome's error, when one cannot be made.
bool MakeFolders(const Scratch& s, const std::string& rel, std::string* folder) {
  std::string at = s.product;
  size_t from = 0;
  while (from < rel.size()) {
    size_t slash = rel.find('/', from);
    if (slash == std::string::npos) slash = rel.size();
    std::string next = host::ResolveCase(at + "/" + rel.substr(from, slash - from));
    struct stat info;
    if (lstat(next.c_str(), &info) != 0 && mkdir(next.c_str(), SCRATCH_FOLDER_MODE) != 0)
      return FailWith(s.outcome, "cannot make the scratch folder " + next, errno);
    at = next;
    from = slash + 1;
  }
  *folder = at;
  return true;
}

// PlaceCopy(s, file, copies): the folders of an old file's place in the
// scratch folder made, and its copy, at its own spelling, to be made.
bool PlaceCopy(Scratch* s, const TreeFile& file, std::vector<Copy>* copies) {
  std::string rel = HostRel(JoinPath(file.dir, file.name));
  size_t slash = rel.rfind('/');
  std::string folder = s->product;
  if (slash != std::string::npos && !MakeFolders(*s, rel.substr(0, slash), &folder)) return false;
  copies->push_back(Copy{&file, folder + "/" + (slash == std::string::npos ? rel : rel.substr(slash + 1))});
  return true;
}

// CopyIn(copy, outcome): the copy of an old file, with its times. Touches
// nothing shared, so that copies run side by side.
bool CopyIn(const Copy& copy, CheckOutcome* outcome) {
  writer::Bytes bytes;
  struct stat info;
  const std::string& from = copy.file->hostPath;
  if (!host_only::ReadWholeFile(from, &bytes) || stat(from.c_str(), &info) != 0) {
    FailWith(outcome, "cannot read " + from, errno);
    return Fail(outcome, outcome->error + "; make it readable, or leave it out with --exclude");
  }
  if (!host_only::WriteWholeFile(copy.to, bytes))
    return FailWith(outcome, "cannot write the scratch copy " + copy.to, errno);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (utimensat(AT_FDCWD, copy.to.c_str(), times, 0) != 0)
    return Fail(outcome, "cannot set the time of the scratch copy " + copy.to);
  return true;
}

// CopyAllIn(s, copies): every copy made, the largest first, side by side.
bool CopyAllIn(Scratch* s, const std::vector<Copy>& copies) {
  std::vector<uint64_t> sizes;
  for (const Copy& c : copies) sizes.push_back(c.file->size);
  if (!EachFile(s, sizes, [&](size_t i, CheckOutcome* o) { return CopyIn(copies[i], o); }))
    return false;
  s->outcome->copied += (uint32_t)copies.size();
  return true;
}

// Prepare(s, rel, copies): what the old version has at rel (a file, to be
// copied, or a folder, made) is put in the scratch folder once.
bool Prepare(Scratch* s, const std::string& rel, std::vector<Copy>* copies) {
  std::string key = Key(rel);
  if (!s->copied.insert(key).second) return true;
  auto file = s->startFiles.find(key);
  if (file != s->startFiles.end()) return PlaceCopy(s, *file->second, copies);
  std::string folder;
  return !s->startFolders.count(key) || MakeFolders(*s, HostRel(rel), &folder);
}

// PrepareScratch(s, container): the start's folders that hold files, and
// every path the records can touch.
bool PrepareScratch(Scratch* s, const WalkedContainer& container) {
  std::vector<Copy> copies;
  for (const auto& folder : s->startSkeleton) {
    std::string made;
    if (!MakeFolders(*s, HostRel(folder.second), &made)) return false;
  }
  for (const WalkedRecord& r : container.records) {
    if (r.kind == BODY_DOCUMENT) continue;
    if (!r.dir.empty() && r.dir[0] == WINDOWS_DIR_MARK)
      return Fail(s->outcome, HostRel(r.rel) + ": a record for the Windows directory");
    std::string folder;
    if (s->startFolders.count(Key(r.dir)) && !MakeFolders(*s, HostRel(r.dir), &folder))
      return false;
    if (!Prepare(s, r.rel, &copies) || !Prepare(s, JoinPath(r.dir, BackupName(r.name)), &copies) ||
        !Prepare(s, JoinPath(r.dir, TEMP_FILE_NAME), &copies))
      return false;
  }
  return CopyAllIn(s, copies);
}

// ModuleName(container): a name for the packed file that no record uses.
std::string ModuleName(const WalkedContainer& container) {
  std::set<std::string> used;
  for (const WalkedRecord& r : container.records) used.insert(Key(r.rel));
  std::string name = MODULE_NAME;
  for (int k = 1; used.count(host::FoldName(name)); k++) {
    name = "update-" + std::to_string(k) + ".exe";
  }
  return name;
}

}  // namespace

bool EachFile(Scratch* s, const std::vector<uint64_t>& sizes, const FileWork& work) {
  std::vector<CheckOutcome> outcomes(sizes.size());
  std::vector<char> ok(sizes.size(), 1);
  std::vector<Job> jobs;
  for (size_t i = 0; i < sizes.size(); i++) jobs.push_back(Job{i, sizes[i]});
  // Every file is done whatever the others give, so that the failure
  // reported is the first in order, for any number of threads.
  RunJobs(jobs, s->threads, FILE_WORK_BUDGET, [&](size_t i, uint64_t*) {
    ok[i] = work(i, &outcomes[i]);
    return true;
  });
  for (size_t i = 0; i < sizes.size(); i++) {
    if (ok[i]) continue;
    s->outcome->error = outcomes[i].error;
    s->outcome->makersOwn = outcomes[i].makersOwn;
    return false;
  }
  return true;
}

bool Fail(CheckOutcome* outcome, const std::string& text) {
  outcome->error = text;
  return false;
}

bool FailWith(CheckOutcome* outcome, const std::string& what, int err) {
  outcome->makersOwn = IsDescriptorLimit(err);
  return Fail(outcome, what + ": " + SystemError(err));
}

bool MakeScratchBase(const writer::Bytes& exe, std::string* base, std::string* packed,
                     std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + SCRATCH_PATTERN;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    int err = errno;
    std::string folder = tmp && *tmp ? "TMPDIR " + std::string(tmp) : "/tmp (TMPDIR is not set)";
    *error = "the maker cannot make its scratch folder for the check in " + folder + ": " +
             SystemError(err) +
             "; set TMPDIR to a writable folder with room for a copy of each old version's "
             "changed files";
    return false;
  }
  char* absolute = realpath(name.data(), nullptr);
  *base = absolute ? absolute : name.data();
  free(absolute);
  *packed = *base + "/" + PACKED_FILE;
  // A file size limit must make the write fail, not end the maker.
  struct sigaction ignore, previous;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  bool ok = host_only::WriteWholeFile(*packed, exe);
  int err = errno;
  sigaction(SIGXFSZ, &previous, nullptr);
  if (!ok) {
    *error = "cannot write the scratch copy " + *packed + ": " + SystemError(err) +
             " (the check's scratch folder lies in TMPDIR, or /tmp when it is not set)";
    RemoveScratchBase(*base);
  }
  return ok;
}

void RemoveScratchBase(const std::string& base) {
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

bool MakeScratch(const writer::Bytes& exe, const std::string& packed,
                 const WalkedContainer& container, const CheckRun& run,
                 const std::string& base, size_t index, Scratch* s) {
  // The engine runs from the base folder, with a product folder named by
  // the run's number: paths as short as no Windows folder can be, so that
  // the scratch folder never makes a path too long that fits elsewhere.
  s->product = base + "/" + std::to_string(index);
  s->productWin = std::to_string(index);
  s->windows = base + "/w" + std::to_string(index);
  s->windowsWin = "w" + std::to_string(index);
  s->module = ModuleName(container);
  ByKey(*run.start, &s->startFiles);
  ByKey(*run.target, &s->targetFiles);
  s->startSkeleton = Skeleton(*run.start);
  s->targetSkeleton = Skeleton(*run.target);
  s->startFolders = FolderKeys(*run.start);
  s->targetFolders = FolderKeys(*run.target);
  if (mkdir(s->product.c_str(), SCRATCH_FOLDER_MODE) != 0 ||
      mkdir(s->windows.c_str(), SCRATCH_FOLDER_MODE) != 0)
    return FailWith(s->outcome, "cannot make the scratch folder " + s->product, errno);
  // The packed file is no product file: a link to the one written serves.
  std::string module = s->product + "/" + s->module;
  if (link(packed.c_str(), module.c_str()) != 0 && !host_only::WriteWholeFile(module, exe))
    return Fail(s->outcome, "cannot place the update in " + s->product);
  return PrepareScratch(s, container);
}

}  // namespace mkupdate
