// Argument parsing, the build steps in order, the atomic write of the
// result and the closing summary. The summary and listings go to stdout;
// refusals, warnings and progress to stderr.
#include "cli/cli.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "pack/builder.h"
#include "scan/inputs.h"
#include "list/list.h"
#include "winnames/names.h"
#include "pack/output.h"
#include "plan/planner.h"
#include "pack/stub_lookup.h"
#include "plan/target_limits.h"
#include "plan/time_zone.h"
#include "scan/tree_scan.h"
#include "check/verifier.h"

#ifndef MKUPDATE_VERSION
#define MKUPDATE_VERSION "0"
#endif

namespace mkupdate {
namespace {

const char* const USAGE =
    "usage: mkupdate OLD NEW -o UPDATE.EXE [options]\n"
    "       mkupdate --from OLD1 --from OLD2 ... NEW -o UPDATE.EXE [options]\n"
    "       mkupdate --list UPDATE.EXE [--json]\n"
    "OLD and NEW are two folders, or two files (the record takes NEW's name).\n"
    "options (the README explains each):\n"
    "  -o, --output PATH     the update executable to write\n"
    "  --stub STUB           win32 (default), win64 (as installed) or a path\n"
    "  --time-zone ZONE      the users' zone for the record times (e.g. Asia/Tokyo)\n"
    "  --exclude PATTERN     leave out matching files and folders (glob); repeatable\n"
    "  --description TEXT    the line shown for each file (UTF-8; default English)\n"
    "  --no-backup           delete old files instead of keeping them as NAME.OLD\n"
    "  --lenient             pass over files whose content is not the expected one\n"
    "  --one-shot            one strict record per file: smaller, but not resumable\n"
    "  --open DOC            open DOC (a file of NEW) at the end\n"
    "  --allow-empty-new     let an empty NEW delete every file of OLD\n"
    "  --product-folder N    warn of paths needing a product folder below N (38)\n"
    "  --format-version N    format version 0-104 (104; up to 100: no folders)\n"
    "  --from DIR            an old version to update from; repeat for several\n"
    "  --smallest            the smallest container (slower, more chunks)\n"
    "  --threads N           threads for diff and verification (default: all)\n"
    "  --list UPDATE.EXE     print the records of an existing update executable\n"
    "  --json                with --list: the listing as one JSON object\n"
    "  --dry-run             print the records that would be made; write nothing\n"
    "  --quiet               no progress, no summary; refusals and warnings remain\n"
    "  --version             print the version\n"
    "  -h, --help            print this help\n"
    "The summary goes to stdout; refusals, warnings and progress (on a terminal) to\n"
    "stderr. Exit status: 0 done, 1 an input was refused or the update could not\n"
    "be written (--list: the file is damaged), 2 the command line is wrong.\n"
    "example:\n"
    "  mkupdate app-1.0 app-1.1 -o app-update.exe --time-zone Asia/Tokyo \\\n"
    "      --description \"App 1.0 -> 1.1\"\n";

struct CliOptions {
  std::vector<std::string> positional;
  std::vector<std::string> from;
  std::vector<std::string> excludes;  // glob patterns
  std::string output;
  std::string stub;         // "", "win32", "win64" or a path
  std::string timeZone;     // with timeZoneGiven; else the machine's zone
  std::string description;  // UTF-8
  std::string openDocument; // UTF-8
  bool descriptionGiven = false, timeZoneGiven = false;
  bool noBackup = false, lenient = false, oneShot = false, smallest = false, quiet = false;
  bool dryRun = false, json = false;
  bool list = false;  // --list: the one path given is the update executable to read
  bool allowEmptyNew = false;
  size_t productFolder = DEFAULT_PRODUCT_FOLDER;
  bool help = false, version = false;
  uint32_t formatVersion = DEFAULT_FORMAT_VERSION;
  unsigned threads = 0;
};

// Refuse(text, code): prints the refusal; the exit code.
int Refuse(const std::string& text, int code) {
  fprintf(stderr, "mkupdate: %s\n", text.c_str());
  return code;
}

// The most threads --threads takes.
const unsigned long MAX_THREADS = 1024;
// Longer numbers are refused before strtoul could overflow.
const size_t MAX_NUMBER_DIGITS = 9;

// ParseNumber(text, max, value): a decimal number of at most max.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  if (text.empty() || text.size() > MAX_NUMBER_DIGITS) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = strtoul(text.c_str(), nullptr, 10);
  return *value <= max;
}

// NumberValue(option, text, min, max, what, n, error): the option's value
// as a number from min to max; false with "OPTION: not a WHAT from MIN to
// MAX: TEXT".
bool NumberValue(const std::string& option, const std::string& text, unsigned long min,
                 unsigned long max, const char* what, unsigned long* n, std::string* error) {
  if (ParseNumber(text, max, n) && *n >= min) return true;
  *error = option + ": not a " + what + " from " + std::to_string(min) + " to " +
           std::to_string(max) + ": " + text;
  return false;
}

// CheckCommand(options, error): whether the options and the paths make one
// whole command (help and version always do); false with the reason.
bool CheckCommand(const CliOptions& o, std::string* error) {
  if (o.help || o.version) return true;
  if (o.json && !o.list) {
    *error = "--json goes with --list: mkupdate --list UPDATE.EXE --json";
    return false;
  }
  if (o.list) {
    if (!o.from.empty() || !o.output.empty()) {
      *error = std::string("--list reads one update executable and makes nothing; leave out ") +
               (o.output.empty() ? "--from" : "-o");
      return false;
    }
    if (o.positional.size() != 1) {
      *error = o.positional.empty()
                   ? std::string("--list needs the update executable to read")
                   : "--list reads one update executable, but " +
                         std::to_string(o.positional.size()) + " paths are given";
      *error += ": mkupdate --list UPDATE.EXE [--json]";
      return false;
    }
    return true;
  }
  size_t wanted = o.from.empty() ? 2 : 1;
  if (o.positional.size() < wanted || o.positional.size() > 2) {
    *error = o.from.empty() ? "give an old and a new folder (or file)"
                            : "give the new folder (or file) after the --from folders";
    return false;
  }
  if (o.output.empty() && !o.dryRun) {
    *error = "give the output file with -o";
    return false;
  }
  return true;
}

// The options without a value, each setting one field.
const struct {
  const char* name;
  bool CliOptions::*field;
} SWITCHES[] = {
    {"--no-backup", &CliOptions::noBackup},
    {"--lenient", &CliOptions::lenient},
    {"--one-shot", &CliOptions::oneShot},
    {"--allow-empty-new", &CliOptions::allowEmptyNew},
    {"--smallest", &CliOptions::smallest},
    {"--quiet", &CliOptions::quiet},
    {"--list", &CliOptions::list},
    {"--json", &CliOptions::json},
    {"--dry-run", &CliOptions::dryRun},
    {"--help", &CliOptions::help},
    {"-h", &CliOptions::help},
    {"--version", &CliOptions::version},
};

// SetSwitch(argument, options): sets the field when argument is a switch;
// whether it was one.
bool SetSwitch(const std::string& argument, CliOptions* o) {
  for (const auto& s : SWITCHES) {
    if (argument == s.name) {
      o->*s.field = true;
      return true;
    }
  }
  return false;
}

// ParseArguments(argc, argv, options, error): the command line; false with
// the reason.
bool ParseArguments(int argc, char** argv, CliOptions* o, std::string* error) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (SetSwitch(a, o)) {
      continue;
    } else if (a == "-o" || a == "--output") {
      if (!value(&o->output)) return false;
    } else if (a == "--stub") {
      if (!value(&o->stub)) return false;
      if (o->stub.empty()) {
        *error = "--stub needs win32, win64 or a path";
        return false;
      }
    } else if (a == "--time-zone") {
      if (!value(&o->timeZone)) return false;
      o->timeZoneGiven = true;
    } else if (a == "--description") {
      if (!value(&o->description)) return false;
      o->descriptionGiven = true;
    } else if (a == "--open") {
      if (!value(&o->openDocument)) return false;
      if (o->openDocument.empty()) {
        *error = "--open needs a document name";
        return false;
      }
    } else if (a == "--exclude") {
      if (!value(&v)) return false;
      if (v.empty()) {
        *error = "--exclude needs a pattern";
        return false;
      }
      o->excludes.push_back(v);
    } else if (a == "--from") {
      if (!value(&v)) return false;
      o->from.push_back(v);
    } else if (a == "--format-version") {
      unsigned long n = 0;
      if (!value(&v) || !NumberValue(a, v, 0, MAX_FORMAT_VERSION, "version", &n, error)) {
        return false;
      }
      o->formatVersion = (uint32_t)n;
    } else if (a == "--threads") {
      unsigned long n = 0;
      if (!value(&v) || !NumberValue(a, v, 1, MAX_THREADS, "count", &n, error)) return false;
      o->threads = (unsigned)n;
    } else if (a == "--product-folder") {
      unsigned long n = 0;
      if (!value(&v) ||
          !NumberValue(a, v, SHORTEST_PRODUCT_FOLDER, WINDOWS_MAX_PATH, "length", &n, error)) {
        return false;
      }
      o->productFolder = n;
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    } else {
      o->positional.push_back(a);
    }
  }
  return CheckCommand(*o, error);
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

// PrintSummary(stats, exeSize, containerSize, olds, neu): the closing
// lines, on stdout.
void PrintSummary(const BuildStats& stats, size_t exeSize, size_t containerSize,
                  const std::vector<Tree>& olds, const Tree& neu) {
  uint64_t oldTotal = 0, newTotal = 0;
  for (const Tree& t : olds)
    for (const auto& e : t.files) oldTotal += e.second.size;
  for (const auto& e : neu.files) newTotal += e.second.size;
  printf("records:");
  for (int k = 0; k < KIND_COUNT; k++) {
    printf(" %u %s%s", stats.records[k], KindName((RecordKind)k), k + 1 < KIND_COUNT ? "," : "\n");
  }
  printf("old bytes %llu (%zu tree%s), new bytes %llu; %llu bytes rebuilt in %llu chunks\n",
         (unsigned long long)oldTotal, olds.size(), olds.size() == 1 ? "" : "s",
         (unsigned long long)newTotal, (unsigned long long)stats.newBytes,
         (unsigned long long)stats.chunks);
  double percent = newTotal ? 100.0 * (double)containerSize / (double)newTotal : 0.0;
  printf("container %zu bytes (%.2f%% of the new bytes), update executable %zu bytes\n",
         containerSize, percent, exeSize);
}

// FolderNote(r): what the record does to folders, for the plan's line.
const char* FolderNote(const PlannedRecord& r) {
  if (!(r.flags & RF_FOLDERS)) return "";
  if (r.kind == KIND_CREATE) return " (makes folders)";
  return r.kind == KIND_DELETE ? " (removes emptied folders)" : "";
}

// PrintPlan(plan): one line per planned record, on stdout: kind, old and
// new size ("-" where the record has none), whether the old file is kept,
// and the path, with what the record does to folders.
void PrintPlan(const Plan& plan) {
  printf("%-9s %10s %10s  %-9s %s\n", "kind", "old-size", "new-size", "backup", "path");
  for (const PlannedRecord& r : plan.records) {
    bool hasOld = r.kind == KIND_CONTENT || r.kind == KIND_TOUCH;
    bool hasNew = r.kind == KIND_CONTENT || r.kind == KIND_TOUCH || r.kind == KIND_CREATE;
    std::string oldSize = hasOld ? std::to_string(r.oldSize) : "-";
    std::string newSize = hasNew ? std::to_string(r.newSize) : "-";
    const char* backup = r.kind != KIND_CONTENT ? "-" : (r.flags & RF_NO_BACKUP) ? "no" : "yes";
    printf("%-9s %10s %10s  %-9s %s%s\n", KindName(r.kind), oldSize.c_str(), newSize.c_str(),
           backup, r.shownPath.c_str(), FolderNote(r));
  }
  printf("%zu record%s; dry run, nothing written\n", plan.records.size(),
         plan.records.size() == 1 ? "" : "s");
}

// Verify(exe, containerStart, plan, olds, neu, resumable, threads, quiet,
// error): the update executable's own engine applies exe to a copy of every
// old tree (and, in the resumable form, of the new tree), and each must end
// as the new tree.
bool Verify(const writer::Bytes& exe, size_t containerStart, const Plan& plan,
            const std::vector<Tree>& olds, const Tree& neu, bool resumable, unsigned threads,
            bool quiet, std::string* error) {
  std::vector<std::string> report;
  if (!VerifyUpdate(exe, containerStart, plan, olds, neu, resumable, threads, &report, error))
    return false;
  if (!quiet) {
    for (const std::string& line : report) printf("%s\n", line.c_str());
  }
  return true;
}

// Build(o): the whole build; an exit code.
int Build(const CliOptions& o) {
  std::string error;
  PlanOptions plan;
  plan.formatVersion = o.formatVersion;
  plan.multiVersion = !o.from.empty();
  plan.noBackup = o.noBackup;
  plan.lenient = o.lenient;
  plan.oneShot = o.oneShot;
  plan.allowEmptyNew = o.allowEmptyNew;
  if (o.descriptionGiven && !host::ToCp932(o.description, &plan.description)) {
    return Refuse("--description: the text cannot be converted to code page 932", EXIT_FAILED);
  }
  std::string stubPath;
  if (!ResolveStub(o.stub, &stubPath, &error)) return Refuse(error, EXIT_FAILED);
  writer::Bytes stub;
  StubKind stubKind;
  if (!ReadStub(stubPath, &stub, &stubKind, &error)) return Refuse(error, EXIT_FAILED);
  std::vector<Tree> olds;
  Tree neu;
  if (!ScanInputs(o, &olds, &neu, &error)) return Refuse(error, EXIT_FAILED);
  std::vector<std::string> inputs = o.from;
  inputs.insert(inputs.end(), o.positional.begin(), o.positional.end());
  inputs.push_back(stubPath);
  if (!CheckInputs(o.output, inputs, o.openDocument, neu, &plan.openDocument, &error)) {
    return Refuse(error, EXIT_FAILED);
  }
  Plan planned;
  if (!MakePlan(olds, neu, plan, &planned, &error) ||
      !CheckLimits(planned, o.productFolder, stub.size(), stubKind, &planned.warnings, &error)) {
    return Refuse(error, EXIT_FAILED);
  }
  std::string shift = TimeShiftWarning(TimedFiles(planned), (int64_t)time(nullptr));
  if (!shift.empty()) planned.warnings.push_back(shift);
  for (const std::string& w : planned.warnings) fprintf(stderr, "mkupdate: warning: %s\n", w.c_str());
  for (const std::string& n : planned.noBackups) fprintf(stderr, "mkupdate: %s\n", n.c_str());
  if (o.dryRun) {
    PrintPlan(planned);
    printf("record times in %s\n", DescribeTimeZone().c_str());
    return EXIT_OK;
  }
  BuildOptions build;
  build.formatVersion = o.formatVersion;
  build.diff.smallest = o.smallest;
  build.diff.threads = o.threads;
  // A progress display is for a person watching a terminal.
  build.quiet = o.quiet || !isatty(STDERR_FILENO);
  writer::Bytes container;
  BuildStats stats;
  if (!BuildContainer(planned, build, &container, &stats, &error)) return Refuse(error, EXIT_FAILED);
  writer::Bytes exe = writer::PackAligned(stub, container);
  size_t containerSize = container.size();
  size_t containerStart = exe.size() - containerSize;
  // The packed file holds the container; the verifier reads that copy.
  writer::Bytes().swap(container);
  if (!CheckMemory(planned, exe.size(), stubKind, &error)) return Refuse(error, EXIT_FAILED);
  if (!Verify(exe, containerStart, planned, olds, neu, !plan.oneShot, o.threads, o.quiet,
              &error)) {
    return Refuse("verification failed, nothing written: " + error, EXIT_FAILED);
  }
  if (!WriteOutput(o.output, exe, &error)) return Refuse(error, EXIT_FAILED);
  if (!o.quiet) {
    PrintSummary(stats, exe.size(), containerSize, olds, neu);
    printf("stub %s; record times in %s\n", stubPath.c_str(), DescribeTimeZone().c_str());
  }
  return EXIT_OK;
}

}  // namespace

int RunCli(int argc, char** argv) {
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
  return Build(o);
}

}  // namespace mkupdate
