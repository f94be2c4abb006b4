// The conformance suite: each row's script runs through the POSIX body here
// and through the Win32 body in conformance.exe (32 and 64 bit) under Wine,
// each in a folder made alike; the steps' outcomes and the folders'
// contents afterwards must be equal, or the row is a named difference below.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conformance/script.h"
#include "conformance/wine_run.h"
#include "platform/posix/host_control.h"
#include "winnames/cp932.h"

namespace {

namespace fs = std::filesystem;
using conformance::Row;

// Steps and listing of one row as one text, for equal-or-not and a readable
// failure.
typedef std::map<std::string, std::string> Outcomes;

// A line where the POSIX body and the Win32 body under Wine cannot agree:
// the POSIX body follows Windows' documentation (or Windows' file system)
// where Wine does not. Everything else of the row must still be equal.
struct Difference {
  const char* row;
  const char* posix;  // a line of the POSIX body's outcome ...
  const char* wine;   // ... and the line Wine shows in its place
  const char* why;
};

const Difference DIFFERENCES[] = {
    {"move_to_other_case", "  a.txt 1", "  A.TXT 1",
     "a move to another case of the same name renames the entry in place on Windows (NTFS); Wine "
     "reports success and keeps the old spelling"},
    {"update_tmp_other_case_create_record", "  update.tmp 3", "  UPDATE.TMP 3",
     "as move_to_other_case: Windows spells the file as the move names it"},
    {"find_in_file", "find 'A.TXT\\B.TXT': fail 3", "find 'A.TXT\\B.TXT': fail 123",
     "a path through a file is a missing path on Windows (ERROR_PATH_NOT_FOUND); Wine calls it an "
     "invalid name"},
    {"stamp_on_read_handle", "stamp#0: fail 5", "stamp#0: ok",
     "SetFileTime needs a handle with FILE_WRITE_ATTRIBUTES (documented); Wine sets the time through "
     "a read-only handle"},
    {"stamp_on_read_handle", "  A.TXT 1", "  A.TXT 1 stamped", "the time Wine set anyway"},
};

// WithDifferences(row, wine, native, report): Wine's outcome with each named
// difference of the row put back as the POSIX body shows it; every named
// line must be found on its side.
std::string WithDifferences(const std::string& row, std::string wine, const std::string& native,
                            std::string* report) {
  for (const Difference& d : DIFFERENCES) {
    if (row != d.row) continue;
    std::string posixLine = std::string(d.posix) + "\n", wineLine = std::string(d.wine) + "\n";
    size_t at = wine.find(wineLine);
    if (at == std::string::npos || native.find(posixLine) == std::string::npos) {
      *report += "named difference not seen: " + std::string(d.why) + "\n";
      continue;
    }
    wine.replace(at, wineLine.size(), posixLine);
  }
  return wine;
}

// Stamped(info): whether the entry bears the time the stamp step sets.
bool Stamped(const struct stat& info) {
  const int64_t stampTicks = ((int64_t)conformance::STAMP_HIGH << 32) | conformance::STAMP_LOW;
  const int64_t epochTicks = 116444736000000000LL;
  int64_t ticks = epochTicks + (int64_t)info.st_mtim.tv_sec * 10000000 + info.st_mtim.tv_nsec / 100;
  return ticks == stampTicks;
}

// Listing(folder): every entry below folder, sorted: "name/" for a folder,
// "name size" for a file, with " read-only" and " stamped" where they apply.
std::string Listing(const std::string& folder) {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    std::string line = name;
    if (S_ISDIR(info.st_mode)) {
      line += "/";
    } else {
      line += " " + std::to_string(info.st_size);
      if (!(info.st_mode & S_IWUSR)) line += " read-only";
      if (Stamped(info)) line += " stamped";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// MakeGiven(folder, row): the row's folder as its script expects it.
void MakeGiven(const std::string& folder, const Row& row) {
  fs::create_directories(folder);
  for (const conformance::Given& given : row.given) {
    std::string name = host::Cp932ToUtf8(given.name);
    for (char& c : name)
      if (c == '\\') c = '/';
    std::string path = folder + "/" + name;
    if (given.kind == 'd') {
      fs::create_directories(path);
      continue;
    }
    std::ofstream(path, std::ios::binary) << given.content;
    if (given.kind == 'r') chmod(path.c_str(), 0444);
  }
}

// Prepare(root): every row's folder under root, made afresh.
void Prepare(const std::string& root) {
  if (fs::exists(root)) {
    // Read-only files are removed with their folders.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
      chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    fs::remove_all(root);
  }
  for (const Row& row : conformance::Rows()) MakeGiven(root + "/" + row.name, row);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// RunNative(root): every row through the POSIX body.
Outcomes RunNative(const std::string& root) {
  Prepare(root);
  Outcomes outcomes;
  for (const Row& row : conformance::Rows()) {
    host::Reset();
    std::string folder = root + "/" + row.name;
    std::vector<std::string> lines = conformance::RunRow(row, host::ToWindowsPath(folder));
    host::Reset();
    outcomes[row.name] = Joined(lines) + Listing(folder);
  }
  return outcomes;
}

// RunUnderWine(arch, root, outcomes): every row through conformance.exe;
// false (with log) when the program did not run.
bool RunUnderWine(const std::string& arch, const std::string& root, Outcomes* outcomes, std::string* log) {
  Prepare(root);
  std::string out = root + ".out";
  if (!conformance::RunWine(arch, {"scripts", conformance::WindowsPath(root), conformance::WindowsPath(out)}, log))
    return false;
  std::ifstream in(out);
  std::string line, row;
  std::map<std::string, std::string> steps;
  while (std::getline(in, line)) {
    if (line.rfind("row ", 0) == 0) {
      row = line.substr(4);
      steps[row];
    } else {
      steps[row] += line + "\n";
    }
  }
  for (const Row& r : conformance::Rows()) {
    if (!steps.count(r.name)) {
      *log += "no steps for row " + r.name + "\n";
      return false;
    }
    (*outcomes)[r.name] = steps[r.name] + Listing(root + "/" + r.name);
  }
  return true;
}

struct Runs {
  Outcomes native;
  std::map<std::string, Outcomes> wine;  // by arch
  std::map<std::string, std::string> failures;
};

const Runs& TheRuns() {
  static Runs* runs = nullptr;
  if (runs) return *runs;
  runs = new Runs;
  std::string base = conformance::BuildRoot() + "/conformance-runs";
  runs->native = RunNative(base + "/native");
  for (const char* arch : {"win32", "win64"}) {
    std::string log;
    if (!RunUnderWine(arch, base + "/" + arch, &runs->wine[arch], &log)) runs->failures[arch] = log;
  }
  return *runs;
}

struct Case {
  std::string arch;
  std::string row;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* arch : {"win32", "win64"})
    for (const Row& row : conformance::Rows()) cases.push_back({arch, row.name});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.row << " (" << c.arch << ")"; }

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, PosixBodyActsAsWin32Body) {
  const Runs& runs = TheRuns();
  const Case& c = GetParam();
  auto failed = runs.failures.find(c.arch);
  ASSERT_TRUE(failed == runs.failures.end()) << failed->second;
  const std::string& wine = runs.wine.at(c.arch).at(c.row);
  const std::string& native = runs.native.at(c.row);
  std::string report;
  std::string expected = WithDifferences(c.row, wine, native, &report);
  EXPECT_EQ(report, "");
  EXPECT_EQ(native, expected) << "POSIX body:\n" << native << "Win32 body under Wine:\n" << wine;
}

INSTANTIATE_TEST_SUITE_P(Rows, Conformance, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.row + "_" + info.param.arch;
                         });

}  // namespace
