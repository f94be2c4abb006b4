// The command line: every refusal exits non-zero with its reason and leaves
// nothing at the output path; a good build writes the same bytes each run.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_files.h"

namespace mkupdate {
namespace {

using testing_files::Put;
using testing_files::ScratchDir;

// Outcome of one run of the program.
struct Ran {
  int code;
  std::string err;
};

// RunProgram(dir, args): runs mkupdate in dir with args (shell words).
Ran RunProgram(const ScratchDir& dir, const std::string& args) {
  std::string command = "cd '" + dir.path() + "' && " MKUPDATE_PROGRAM " " + args +
                        " 2> stderr.txt > /dev/null";
  int status = system(command.c_str());
  writer::Bytes err;
  writer::ReadWholeFile(dir / "stderr.txt", &err);
  return Ran{WEXITSTATUS(status), std::string(err.begin(), err.end())};
}

// A stub without the record magic.
void PutStub(const ScratchDir& dir) { Put(dir / "stub.exe", std::string(25000, 'S')); }

struct Refusal {
  const char* what;
  void (*setup)(const ScratchDir&);
  const char* args;
  const char* reason;  // part of the message
};

void GoodTrees(const ScratchDir& d) {
  PutStub(d);
  Put(d / "old/A.DAT", "old content of A");
  Put(d / "new/A.DAT", "new content of A");
}

const Refusal REFUSALS[] = {
    {"no arguments", GoodTrees, "", "give an old and a new"},
    {"no output", GoodTrees, "old new --stub stub.exe", "-o"},
    {"option without value", GoodTrees, "old new -o up.exe --stub", "needs a value"},
    {"unknown option", GoodTrees, "old new -o up.exe --stub stub.exe --fast", "unknown option --fast"},
    {"bad version", GoodTrees, "old new -o up.exe --stub stub.exe --format-version 105", "0 to 104"},
    {"version not a number", GoodTrees, "old new -o up.exe --stub stub.exe --format-version x", "0 to 104"},
    {"missing stub", GoodTrees, "old new -o up.exe --stub nostub.exe", "cannot read the stub"},
    {"missing new", GoodTrees, "old none -o up.exe --stub stub.exe", "no such file or folder"},
    {"folder with file", GoodTrees, "old new/A.DAT -o up.exe --stub stub.exe", "not a file"},
    {"unconvertible name",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "new/\xF0\x9F\x98\x80.txt", "x");
     },
     "old new -o up.exe --stub stub.exe", "code page 932: \xF0\x9F\x98\x80.txt"},
    {"unconvertible description", GoodTrees,
     "old new -o up.exe --stub stub.exe --description \"$(printf '\\360\\237\\230\\200')\"", "--description"},
    {"case clash",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "new/a.dat", "x");
     },
     "old new -o up.exe --stub stub.exe", "differ only in case"},
    {"new folder",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "new/NEWDIR/X.DAT", "x");
     },
     "old new -o up.exe --stub stub.exe", "cannot create folders"},
    {"empty new file",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "new/EMPTY.DAT", "");
     },
     "old new -o up.exe --stub stub.exe", "empty new file"},
    {"folders at version 100",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "old/SUB/B.DAT", "1");
       Put(d / "new/SUB/B.DAT", "2");
     },
     "old new -o up.exe --stub stub.exe --format-version 100", "only top-level"},
    {"nothing changed",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "old/A.DAT", "same");
       Put(d / "new/A.DAT", "same");
     },
     "old new -o up.exe --stub stub.exe", "nothing to update"},
    {"stub with the magic",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "stub.exe", std::string(21000, 'S') + "Diff");
     },
     "old new -o up.exe --stub stub.exe", "record magic"},
    {"two old contents with one CRC",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "v1/A.DAT", "abc");
       Put(d / "v2/A.DAT", std::string("\0abc", 4));
       Put(d / "new/A.DAT", "xyz");
     },
     "--from v1 --from v2 new -o up.exe --stub stub.exe", "share one CRC-32"},
    {"old and new with one CRC",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "v1/A.DAT", "abc");
       Put(d / "v2/A.DAT", "abd");
       Put(d / "new/A.DAT", std::string("\0\0abc", 5));
     },
     "--from v1 --from v2 new -o up.exe --stub stub.exe", "same CRC-32"},
    {"one-shot with several old versions",
     [](const ScratchDir& d) {
       GoodTrees(d);
       Put(d / "v2/A.DAT", "another old A");
     },
     "--from old --from v2 new --one-shot -o up.exe --stub stub.exe", "--one-shot serves"},
};

TEST(CliTest, EveryRefusalExitsNonZeroAndWritesNothing) {
  for (const Refusal& r : REFUSALS) {
    ScratchDir dir;
    r.setup(dir);
    Ran ran = RunProgram(dir, r.args);
    EXPECT_NE(ran.code, 0) << r.what;
    EXPECT_NE(ran.err.find(r.reason), std::string::npos) << r.what << ": " << ran.err;
    EXPECT_NE(access((dir / "up.exe").c_str(), F_OK), 0) << r.what;
    // No temporary file is left beside the output either.
    EXPECT_NE(system(("ls '" + dir.path() + "' | grep -q partial").c_str()), 0) << r.what;
  }
}

TEST(CliTest, TwoBuildsGiveTheSameBytes) {
  ScratchDir dir;
  GoodTrees(dir);
  Put(dir / "old/SUB/B.DAT", std::string(100000, 'b') + "tail");
  Put(dir / "new/SUB/B.DAT", std::string(50000, 'b') + "middle" + std::string(50000, 'b'));
  Put(dir / "new/SUB/C.DAT", "created");
  Put(dir / "old/D.DAT", "deleted");
  for (const char* out : {"one.exe", "two.exe"}) {
    Ran ran = RunProgram(dir, std::string("old new --quiet --stub stub.exe -o ") + out);
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  writer::Bytes a, b;
  ASSERT_TRUE(writer::ReadWholeFile(dir / "one.exe", &a));
  ASSERT_TRUE(writer::ReadWholeFile(dir / "two.exe", &b));
  EXPECT_GT(a.size(), 25000u);
  EXPECT_EQ(a, b);
}

TEST(CliTest, SummaryNamesRecordKindsAndSizes) {
  ScratchDir dir;
  GoodTrees(dir);
  Ran ran = RunProgram(dir, "old new --stub stub.exe -o up.exe");
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.err.find("1 content"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("% of the new bytes"), std::string::npos) << ran.err;
  Ran quiet = RunProgram(dir, "old new --quiet --stub stub.exe -o up2.exe");
  ASSERT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace mkupdate
