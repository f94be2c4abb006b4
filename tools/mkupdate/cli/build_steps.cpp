// The build steps in order; refusals, warnings and progress go to stderr.
#include "cli/build_steps.h"

#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "check/verifier.h"
#include "cli/exit_codes.h"
#include "cli/summary.h"
#include "cli/warnings.h"
#include "common/limits.h"
#include "jobs/job_pool.h"
#include "pack/builder.h"
#include "pack/output.h"
#include "pack/stub_lookup.h"
#include "plan/file_facts.h"
#include "plan/planner.h"
#include "plan/target_limits.h"
#include "plan/time_zone.h"
#include "scan/inputs.h"
#include "scan/tree_scan.h"
#include "scan/update_name.h"
#include "winnames/names.h"

namespace mkupdate {
namespace {

// Refuse(text, code): prints the refusal; the exit code.
int Refuse(const std::string& text, int code) {
  fprintf(stderr, "mkupdate: %s\n", text.c_str());
  return code;
}

// StageClock: with --verbose, each stage of the build named with its wall
// time on stderr, as it ends.
class StageClock {
 public:
  explicit StageClock(bool on) : on_(on), since_(std::chrono::steady_clock::now()) {}
  // Done(stage, detail): the stage since the last one ended.
  void Done(const char* stage, const std::string& detail = std::string()) {
    auto now = std::chrono::steady_clock::now();
    if (on_) {
      fprintf(stderr, "mkupdate: stage %s %.2f s%s\n", stage,
              std::chrono::duration<double>(now - since_).count(), detail.c_str());
    }
    since_ = now;
  }

 private:
  bool on_;
  std::chrono::steady_clock::time_point since_;
};

// MemoryBudget(o): the budget of the diffs and checksums at once.
uint64_t MemoryBudget(const CliOptions& o) {
  return o.memoryMiB ? o.memoryMiB << 20 : DefaultMemoryBudget();
}

// WrongKind(path, wanted): why path is not what the command needs there:
// it does not exist, or it is something else ("PATH is a FIFO, " wanted).
std::string WrongKind(const std::string& path, const char* wanted) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "no such file or folder: " + path;
  return path + " is " + (S_ISREG(st.st_mode) ? "a file" : KindOf(st.st_mode)) + ", " + wanted;
}

// ScanInputs(o, olds, neu, error): the trees; folders with folders, files
// with files (named by the new file's name).
bool ScanInputs(const CliOptions& o, std::vector<Tree>* olds, Tree* neu,
                std::string* error) {
  std::vector<std::string> oldPaths;
  if (o.positional.size() == 2) oldPaths.push_back(o.positional[0]);
  oldPaths.insert(oldPaths.end(), o.from.begin(), o.from.end());
  const std::string& newPath = o.positional.back();
  bool folders = IsFolder(newPath);
  if (!folders && !IsRegularFile(newPath)) {
    *error = WrongKind(newPath, "neither a folder nor a regular file; give two folders or two files");
    return false;
  }
  for (const std::string& p : oldPaths) {
    if (folders ? !IsFolder(p) : !IsRegularFile(p)) {
      *error = WrongKind(p, folders ? "not a folder (the new side is a folder)"
                                    : "not a file (the new side is a file)");
      return false;
    }
  }
  if (folders) {
    if (!ScanFolder(newPath, neu, error, o.excludes)) return false;
  } else if (!ScanSingleFile(newPath, BaseName(newPath), neu, error)) {
    return false;
  }
  for (const std::string& p : oldPaths) {
    olds->push_back(Tree());
    bool ok = folders ? ScanFolder(p, &olds->back(), error, o.excludes)
                      : ScanSingleFile(p, BaseName(newPath), &olds->back(), error);
    if (!ok) return false;
  }
  return true;
}

// TimedFiles(plan): the last-write time of each file that gets a record
// time, once per file.
std::vector<int64_t> TimedFiles(const Plan& plan) {
  std::map<std::string, int64_t> times;
  for (const PlannedRecord& r : plan.records) {
    if (r.kind == KIND_CONTENT || r.kind == KIND_CREATE || r.kind == KIND_TOUCH)
      times[r.shownPath] = r.mtime;
  }
  std::vector<int64_t> mtimes;
  for (const auto& t : times) mtimes.push_back(t.second);
  return mtimes;
}

// Verify(exe, containerStart, plan, olds, neu, resumable, threads, quiet,
// error): the update executable's own engine applies exe to a copy of every
// old tree (and, in the resumable form, of the new tree), and each must end
// as the new tree.
bool Verify(const writer::Bytes& exe, size_t containerStart, const Plan& plan,
            const std::vector<Tree>& olds, const Tree& neu, bool resumable, unsigned threads,
            bool quiet, std::string* error) {
  std::vector<std::string> report;
  bool makersOwn = false;
  if (!VerifyUpdate(exe, containerStart, plan, olds, neu, resumable, threads, &report, error,
                    &makersOwn)) {
    *error = (makersOwn ? "the check could not run, nothing written: "
                        : "verification failed, nothing written: ") + *error;
    return false;
  }
  if (!quiet) {
    for (const std::string& line : report) printf("%s\n", line.c_str());
  }
  return true;
}

// What the steps hand on.
struct Inputs {
  std::string stubPath;
  writer::Bytes stub;
  StubKind stubKind;
  std::vector<Tree> olds;
  Tree neu;
};

// PlanOptionsOf(o): what the planner takes of the command line.
PlanOptions PlanOptionsOf(const CliOptions& o) {
  PlanOptions plan;
  plan.formatVersion = o.formatVersion;
  plan.multiVersion = !o.from.empty();
  plan.noBackup = o.noBackup;
  plan.lenient = o.lenient;
  plan.oneShot = o.oneShot;
  plan.allowEmptyNew = o.allowEmptyNew;
  return plan;
}

// ReadInputs(o, plan, in, error): the description in code page 932, the
// stub, the trees, and the inputs checked against the output and each
// other (plan gets the document's path).
bool ReadInputs(const CliOptions& o, PlanOptions* plan, Inputs* in, std::string* error) {
  std::string problem;
  if (o.descriptionGiven && !host::ToCp932(o.description, &plan->description)) {
    host::ToCp932Exact(o.description, &plan->description, &problem);
    *error = "--description: the text holds " + problem +
             "; the line is shown in Shift-JIS: write it without that character";
    return false;
  }
  if (!ResolveStub(o.stub, &in->stubPath, error) ||
      !ReadStub(in->stubPath, &in->stub, &in->stubKind, error) ||
      !ScanInputs(o, &in->olds, &in->neu, error))
    return false;
  std::vector<std::string> inputs = o.from;
  inputs.insert(inputs.end(), o.positional.begin(), o.positional.end());
  inputs.push_back(in->stubPath);
  return CheckInputs(o.output, inputs, o.openDocument, in->neu, &plan->openDocument, error) &&
         (o.output.empty() || CheckUpdateName(o.output, in->olds, in->neu, error));
}

// PlanUpdate(o, plan, in, planned, error): the records within the target's
// limits; the warnings and the records made without backup on stderr.
bool PlanUpdate(const CliOptions& o, const PlanOptions& plan, const Inputs& in, Plan* planned,
                StageClock* clock, std::string* error) {
  LearnFileFacts(in.olds, in.neu, o.threads, MemoryBudget(o));
  clock->Done("checksums");
  if (!MakePlan(in.olds, in.neu, plan, planned, error) ||
      !CheckLimits(*planned, o.productFolder, in.stub.size(), in.stubKind, &planned->warnings,
                   error))
    return false;
  std::string shift = TimeShiftWarning(TimedFiles(*planned), (int64_t)time(nullptr));
  if (!shift.empty()) planned->warnings.push_back(shift);
  std::string name = UpdateNameWarning(in.neu);
  if (!name.empty()) planned->warnings.push_back(name);
  PrintWarnings(planned->warnings, "mkupdate: warning: ", o.verbose);
  PrintWarnings(planned->noBackups, "mkupdate: ", o.verbose);
  clock->Done("plan");
  return true;
}

// PackUpdate(o, planned, in, exe, containerSize, stats, error): the
// container built, with progress on a terminal, and packed behind the stub.
bool PackUpdate(const CliOptions& o, const Plan& planned, const Inputs& in, writer::Bytes* exe,
                size_t* containerSize, BuildStats* stats, StageClock* clock,
                std::string* error) {
  BuildOptions build;
  build.formatVersion = o.formatVersion;
  build.diff.smallest = o.smallest;
  build.diff.threads = o.threads;
  build.memoryBudget = MemoryBudget(o);
  build.verbose = o.verbose;
  // A progress display is for a person watching a terminal.
  build.quiet = o.quiet || !isatty(STDERR_FILENO);
  writer::Bytes container;
  if (!BuildContainer(planned, build, &container, stats, error)) return false;
  char detail[96];
  snprintf(detail, sizeof detail, " (summed over the files: index %.2f s, search %.2f s)",
           stats->indexSeconds, stats->searchSeconds);
  clock->Done("diff", detail);
  try {
    *exe = writer::PackAligned(in.stub, container);
  } catch (const std::bad_alloc&) {
    *error = MemoryRefusal("packing the container (" + std::to_string(container.size()) +
                               " bytes) behind the stub",
                           2 * container.size() + in.stub.size());
    return false;
  }
  *containerSize = container.size();
  clock->Done("pack");
  return true;
}

// Guarded(stage, step, error): the step's result; a failed allocation in it
// is the stage's refusal (the stages that hold files name the file and the
// memory it needed themselves).
template <typename Step>
bool Guarded(const std::string& stage, Step step, std::string* error) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    *error = MemoryRefusal(stage, 0);
    return false;
  }
}

}  // namespace

int Build(const CliOptions& o) {
  std::string error;
  PlanOptions plan = PlanOptionsOf(o);
  Inputs in;
  StageClock clock(o.verbose);
  if (!Guarded("reading the stub and the trees", [&] { return ReadInputs(o, &plan, &in, &error); },
               &error))
    return Refuse(error, EXIT_FAILED);
  clock.Done("scan");
  Plan planned;
  if (!Guarded("planning the records",
               [&] { return PlanUpdate(o, plan, in, &planned, &clock, &error); }, &error))
    return Refuse(error, EXIT_FAILED);
  if (o.dryRun) {
    PrintPlan(planned);
    printf("record times in %s\n", DescribeTimeZone().c_str());
    return EXIT_OK;
  }
  writer::Bytes exe;
  size_t containerSize = 0;
  BuildStats stats;
  if (!PackUpdate(o, planned, in, &exe, &containerSize, &stats, &clock, &error))
    return Refuse(error, EXIT_FAILED);
  // From here the update executable is held whole (and by each check).
  size_t containerStart = exe.size() - containerSize;
  if (!CheckMemory(planned, exe.size(), in.stubKind, &error)) return Refuse(error, EXIT_FAILED);
  if (!Guarded("verifying the update executable (" + std::to_string(exe.size()) + " bytes)",
               [&] {
                 return Verify(exe, containerStart, planned, in.olds, in.neu, !plan.oneShot,
                               o.threads, o.quiet, &error);
               },
               &error)) {
    return Refuse(error, EXIT_FAILED);
  }
  clock.Done("check");
  if (!WriteOutput(o.output, exe, &error)) return Refuse(error, EXIT_FAILED);
  clock.Done("write");
  if (!o.quiet) {
    PrintSummary(stats, exe.size(), containerSize, in.olds, in.neu);
    printf("stub %s; record times in %s\n", in.stubPath.c_str(), DescribeTimeZone().c_str());
  }
  return EXIT_OK;
}

}  // namespace mkupdate
