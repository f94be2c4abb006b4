// Parsing the arguments: switches by table, options with values, numbers
// in their ranges, and the check that they make one command.
#include "cli/arguments.h"

#include <stdlib.h>

#include "container/format.h"

namespace mkupdate {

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
    "  --memory MIB          memory for the diffs at once (default: half the RAM)\n"
    "  --list UPDATE.EXE     print the records of an existing update executable\n"
    "  --json                with --list: the listing as one JSON object\n"
    "  --dry-run             print the records that would be made; write nothing\n"
    "  --quiet               no progress, no summary; refusals and warnings remain\n"
    "  --verbose             each stage's time on stderr, and every warning\n"
    "  --version             print the version\n"
    "  -h, --help            print this help\n"
    "The summary goes to stdout; refusals, warnings and progress (on a terminal) to\n"
    "stderr. Exit status: 0 done, 1 an input was refused or the update could not\n"
    "be written (--list: the file is damaged), 2 the command line is wrong.\n"
    "example:\n"
    "  mkupdate app-1.0 app-1.1 -o app-update.exe --time-zone Asia/Tokyo \\\n"
    "      --description \"App 1.0 -> 1.1\"\n";


namespace {

// The most threads --threads takes.
const unsigned long MAX_THREADS = 1024;
// The most MiB --memory takes: all that nine digits hold.
const unsigned long MAX_MEMORY_MIB = 999999999;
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
    {"--verbose", &CliOptions::verbose},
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

}  // namespace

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
    } else if (a == "--memory") {
      unsigned long n = 0;
      if (!value(&v) || !NumberValue(a, v, 1, MAX_MEMORY_MIB, "size in MiB", &n, error)) {
        return false;
      }
      o->memoryMiB = n;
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

}  // namespace mkupdate
