// The command line: every refusal exits non-zero with its reason and leaves
// nothing at the output path; a good build writes the same bytes each run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "container/format.h"
#include "support/pe_fixture.h"
#include "test_files.h"

namespace mkupdate {
namespace {

using namespace testing_files;

// A stub without the record magic.
void PutStub(const ScratchDir& dir) { Put(dir / "stub.exe", testing_files::StubImage()); }

struct Refusal {
  const char* what;
  void (*setup)(const ScratchDir&);
  const char* args;
  const char* reason;  // part of the message
  int code;            // 2: the command line is wrong; 1: an input is refused
  const char* prefix = "";  // shell words before the maker's path (a limit)
};

// An unprivileged user for the maker when the tests run as root, whom
// permissions would not stop.
#define AS_UNPRIVILEGED \
  "$([ \"$(id -u)\" = 0 ] && echo setpriv --reuid=65534 --regid=65534 --clear-groups) "

// PutUnreadable(d): the one change, with the new file unreadable (the
// folders open to every user).
void PutUnreadable(const ScratchDir& d) {
  PutOneChange(d);
  chmod(d.path().c_str(), 0755);
  chmod((d / "new/A.DAT").c_str(), 0);
}

const Refusal REFUSALS[] = {
    {"no arguments", PutOneChange, "", "give an old and a new", 2},
    {"no output", PutOneChange, "old new --stub stub.exe", "-o", 2},
    {"option without value", PutOneChange, "old new -o up.exe --stub", "needs a value", 2},
    {"unknown option", PutOneChange, "old new -o up.exe --stub stub.exe --fast", "unknown option --fast", 2},
    {"bad version", PutOneChange, "old new -o up.exe --stub stub.exe --format-version 105", "0 to 104", 2},
    {"version not a number", PutOneChange, "old new -o up.exe --stub stub.exe --format-version x", "0 to 104", 2},
    {"unknown time zone", PutOneChange, "old new -o up.exe --stub stub.exe --time-zone Mars/Olympus",
     "no such time zone: Mars/Olympus", 2},
    {"time zone outside the database", PutOneChange,
     "old new -o up.exe --stub stub.exe --time-zone ../../../etc/passwd", "no such time zone", 2},
    {"empty time zone", PutOneChange, "old new -o up.exe --stub stub.exe --time-zone ''",
     "no such time zone: ''", 2},
    {"empty stub name", PutOneChange, "old new -o up.exe --stub ''", "--stub needs", 2},
    {"json without list", PutOneChange, "old new -o up.exe --stub stub.exe --json", "--json goes with --list", 2},
    {"list with trees", PutOneChange, "--list stub.exe old new -o up.exe", "--list reads one", 2},
    {"list without a file", PutOneChange, "--list --json", "--list needs the update executable", 2},
    {"list of two files", PutOneChange, "--list stub.exe --json stub.exe",
     "--list reads one update executable, but 2 paths are given", 2},
    {"list of a missing file", PutOneChange, "--list none.exe", "cannot read none.exe", 1},
    {"list of a FIFO",
     [](const ScratchDir& d) { mkfifo((d / "fifo").c_str(), 0644); },
     "--list fifo", "fifo is a FIFO, not a regular file", 1, "timeout 10 "},
    {"list of a folder", PutOneChange, "--list old", "old is a folder, not a regular file", 1},
    // Refused from its size: nothing is read, so a small address space does.
    {"list of a 5 GiB file", [](const ScratchDir& d) { SparseFile(d / "big.exe", 5LL << 30); },
     "--list big.exe", "big.exe: 4 GiB - 1 bytes or more; the update executable cannot load it", 1,
     SMALL_ADDRESS_SPACE},
#ifndef MKUPDATE_SANITIZED
    // Without the memory for it: refused, not aborted.
    {"list of a 3 GiB file in 1 GB", [](const ScratchDir& d) { SparseFile(d / "big.exe", 3LL << 30); },
     "--list big.exe", "big.exe: not enough memory to read its 3221225472 bytes", 1,
     SMALL_ADDRESS_SPACE},
#endif
    // The old file is refused from its size, not loaded first.
    {"old file too large for a record",
     [](const ScratchDir& d) {
       PutOneChange(d);
       SparseFile(d / "old/B.DAT", 2LL << 30);
       Put(d / "new/B.DAT", "small");
     },
     "old new -o up.exe --stub stub.exe", "B.DAT: old file larger than 2 GiB - 1 bytes", 1,
     SMALL_ADDRESS_SPACE},
    {"old file too large for a record, one-shot",
     [](const ScratchDir& d) {
       PutOneChange(d);
       SparseFile(d / "old/B.DAT", 2LL << 30);
       Put(d / "new/B.DAT", "small");
     },
     "old new --one-shot -o up.exe --stub stub.exe", "B.DAT: old file larger than 2 GiB - 1 bytes",
     1, SMALL_ADDRESS_SPACE},
    {"removed file too large for a check, one-shot",
     [](const ScratchDir& d) {
       PutOneChange(d);
       SparseFile(d / "old/B.DAT", 2LL << 30);
     },
     "old new --one-shot -o up.exe --stub stub.exe",
     "B.DAT: larger than 2 GiB - 1 bytes, more than the update executable can load", 1,
     SMALL_ADDRESS_SPACE},
    {"dry run of a refused input",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "old/A.DAT", "same");
       Put(d / "new/A.DAT", "same");
     },
     "old new --dry-run --stub stub.exe", "nothing to update", 1},
    {"missing stub", PutOneChange, "old new -o up.exe --stub nostub.exe", "cannot read the stub", 1},
    {"missing new", PutOneChange, "old none -o up.exe --stub stub.exe", "no such file or folder", 1},
    {"folder with file", PutOneChange, "old new/A.DAT -o up.exe --stub stub.exe", "not a file", 1},
    {"new file is a FIFO",
     [](const ScratchDir& d) {
       PutOneChange(d);
       mkfifo((d / "fifo").c_str(), 0644);
     },
     "old/A.DAT fifo -o up.exe --stub stub.exe", "fifo is a FIFO, neither a folder nor", 1,
     "timeout 10 "},
    {"old file is a FIFO",
     [](const ScratchDir& d) {
       PutOneChange(d);
       mkfifo((d / "fifo").c_str(), 0644);
     },
     "fifo new/A.DAT -o up.exe --stub stub.exe", "fifo is a FIFO, not a file", 1, "timeout 10 "},
    {"stub is a FIFO",
     [](const ScratchDir& d) {
       PutOneChange(d);
       mkfifo((d / "fifo").c_str(), 0644);
     },
     "old new -o up.exe --stub fifo", "the stub fifo is a FIFO, not a regular file", 1,
     "timeout 10 "},
    {"unconvertible name",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "new/\xF0\x9F\x98\x80.txt", "x");
     },
     "old new -o up.exe --stub stub.exe", "code page 932: \xF0\x9F\x98\x80.txt", 1},
    {"description naming its character", PutOneChange,
     "old new -o up.exe --stub stub.exe --description \"ok $(printf '\\342\\230\\203') ok\"",
     "--description: the text holds '\xE2\x98\x83' (U+2603), which code page 932 lacks", 1},
    {"output named like a file of the new version's top folder",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "old/Update.exe", "the product's own updater");
       Put(d / "new/Update.exe", "the product's own updater");
     },
     "old new -o update.exe --stub stub.exe",
     "-o update.exe: the update executable's name is, as Windows compares names, the file "
     "Update.exe of the top folder of new; saved beside the product under that name the update "
     "would replace that file and take itself for its old version. Choose another name", 1},
    {"output named like a removed file, trailing dot dropped",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "old/SETUP.EXE", "removed in the new version");
     },
     "old new -o setup.exe. --stub stub.exe", "the file SETUP.EXE of the top folder of old", 1},
    {"output named like a file left out",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "old/update.exe", "x");
       Put(d / "new/update.exe", "x");
     },
     "old new -o UPDATE.EXE --stub stub.exe --exclude update.exe",
     "the file update.exe (left out with --exclude, but on the users' disks)", 1},
    {"descriptors run out", PutOneChange, "old new -o up.exe --stub stub.exe",
     "no file descriptor left (EMFILE: its own limit of open files, ulimit -n 5, not a fault of "
     "the product); raise it", 1,
     // What the test's runner leaves open (a log, a lock) would count too.
     "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 5; "},
    {"missing TMPDIR", PutOneChange, "old new -o up.exe --stub stub.exe",
     "the check could not run, nothing written: the maker cannot make its scratch folder for the "
     "check in TMPDIR /nonexistent: No such file or directory; set TMPDIR", 1,
     "TMPDIR=/nonexistent "},
    {"TMPDIR is a file", PutOneChange, "old new -o up.exe --stub stub.exe",
     "in TMPDIR stub.exe: Not a directory; set TMPDIR", 1, "TMPDIR=stub.exe "},
    {"unreadable file", PutUnreadable, "old new -o up.exe --stub stub.exe",
     "cannot read new/A.DAT: Permission denied; make it readable, or leave it out with --exclude",
     1, AS_UNPRIVILEGED},
#ifndef MKUPDATE_SANITIZED
    // The diff's index (4 bytes per old byte) does not fit: refused, naming
    // the file and the memory it needs, not aborted.
    {"diff without the memory for it",
     [](const ScratchDir& d) {
       PutOneChange(d);
       SparseFile(d / "old/B.DAT", 200 << 20);
       SparseFile(d / "new/B.DAT", 200 << 20);
       system(("printf x | dd of='" + (d / "new/B.DAT") +
               "' bs=1 seek=100000000 conv=notrunc 2>/dev/null").c_str());
     },
     "old new -o up.exe --stub stub.exe",
     "B.DAT (old 209715200 bytes, new 209715200 bytes): not enough memory for the maker: it "
     "needs about",
     1, SMALL_ADDRESS_SPACE},
#endif
    {"unconvertible description", PutOneChange,
     "old new -o up.exe --stub stub.exe --description \"$(printf '\\360\\237\\230\\200')\"", "--description", 1},
    {"case clash",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "new/a.dat", "x");
     },
     "old new -o up.exe --stub stub.exe", "differ only in case", 1},
    {"a file where a new folder goes",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "old/NEWDIR", "a file");
       Put(d / "new/NEWDIR/X.DAT", "x");
     },
     "old new -o up.exe --stub stub.exe", "NEWDIR/X.DAT: its folder NEWDIR is a file in old", 1},
    {"folders at version 100",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "old/SUB/B.DAT", "1");
       Put(d / "new/SUB/B.DAT", "2");
     },
     "old new -o up.exe --stub stub.exe --format-version 100", "only top-level", 1},
    {"nothing changed",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "old/A.DAT", "same");
       Put(d / "new/A.DAT", "same");
     },
     "old new -o up.exe --stub stub.exe", "nothing to update", 1},
    {"stub with the magic",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "stub.exe", testing_files::StubImage() + "Diff");
     },
     "old new -o up.exe --stub stub.exe", "record magic", 1},
    {"signed stub",
     [](const ScratchDir& d) {
       PutOneChange(d);
       support::PeBytes stub = support::MinimalPe(false, 16384);
       support::AppendCertificateTable(&stub, false, 0, 1544);
       Put(d / "stub.exe", std::string(stub.begin(), stub.end()));
     },
     "old new -o up.exe --stub stub.exe", "sign the update executable after packing", 1},
    {"device name",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "new/NUL.txt", "x");
     },
     "old new -o up.exe --stub stub.exe", "NUL.txt: Windows reserves the name for a device", 1},
    {"device name as a folder",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "new/com1/x.txt", "x");
     },
     "old new -o up.exe --stub stub.exe", "com1: Windows reserves", 1},
    {"name that Shift-JIS changes",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "new/a\xE2\x80\xBE.txt", "x");
     },
     "old new -o up.exe --stub stub.exe", "U+203E), which code page 932 turns into '~' (U+007E)", 1},
    {"link out of the tree",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "secret.txt", "outside");
       symlink("../secret.txt", (d / "new/LINK.TXT").c_str());
     },
     "old new -o up.exe --stub stub.exe", "a symbolic link in the tree: new/LINK.TXT", 1},
    {"empty new version",
     [](const ScratchDir& d) {
       PutOneChange(d);
       unlink((d / "new/A.DAT").c_str());
     },
     "old new -o up.exe --stub stub.exe", "--allow-empty-new", 1},
    {"document not in the new version", PutOneChange,
     "old new -o up.exe --stub stub.exe --open README.TXT", "no such file in the new version", 1},
    {"absolute document", PutOneChange,
     "old new -o up.exe --stub stub.exe --open /etc/passwd", "not an absolute path", 1},
    {"document outside", PutOneChange,
     "old new -o up.exe --stub stub.exe --open ../../x", "\"..\" are not allowed", 1},
    {"output inside the new version", PutOneChange,
     "old new -o new/up.exe --stub stub.exe", "lies inside new", 1},
    {"output inside the old version", PutOneChange,
     "old new -o old/../old/up.exe --stub stub.exe", "lies inside old", 1},
    {"output is a FIFO",
     [](const ScratchDir& d) {
       PutOneChange(d);
       mkfifo((d / "fifo").c_str(), 0644);
     },
     "old new -o fifo --stub stub.exe", "fifo is a FIFO", 1},
    {"output is a link",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "elsewhere.exe", "x");
       symlink("elsewhere.exe", (d / "link.exe").c_str());
     },
     "old new -o link.exe --stub stub.exe", "link.exe is a symbolic link", 1},
    {"output is the new file", PutOneChange,
     "old/A.DAT new/A.DAT -o new/A.DAT --stub stub.exe", "is the input new/A.DAT", 1},
    {"output is the stub", PutOneChange, "old new -o stub.exe --stub stub.exe", "is the input stub.exe", 1},
    {"stub is text",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "stub.exe", "just some text\n");
     },
     "old new -o up.exe --stub stub.exe", "is not a Windows program", 1},
    {"stub is an endless stream", PutOneChange, "old new -o up.exe --stub /dev/zero",
     "/dev/zero is a device, not a regular file", 1},
    {"stub too large",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "stub.exe", testing_files::StubImage(0x14C, 0x0102, (16u << 20) + 1));
     },
     "old new -o up.exe --stub stub.exe", "larger than 16 MiB", 1},
    {"two old contents with one CRC",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "v1/A.DAT", "abc");
       Put(d / "v2/A.DAT", std::string("\0abc", 4));
       Put(d / "new/A.DAT", "xyz");
     },
     "--from v1 --from v2 new -o up.exe --stub stub.exe", "share one CRC-32", 1},
    {"old and new with one CRC",
     [](const ScratchDir& d) {
       PutStub(d);
       Put(d / "v1/A.DAT", "abc");
       Put(d / "v2/A.DAT", "abd");
       Put(d / "new/A.DAT", std::string("\0\0abc", 5));
     },
     "--from v1 --from v2 new -o up.exe --stub stub.exe", "same CRC-32", 1},
    {"one-shot with several old versions",
     [](const ScratchDir& d) {
       PutOneChange(d);
       Put(d / "v2/A.DAT", "another old A");
     },
     "--from old --from v2 new --one-shot -o up.exe --stub stub.exe", "--one-shot serves", 1},
};

TEST(CliTest, EveryRefusalExitsNonZeroAndWritesNothing) {
  for (const Refusal& r : REFUSALS) {
    ScratchDir dir;
    r.setup(dir);
    Ran ran = RunIn(dir, std::string(r.prefix) + MKUPDATE_PROGRAM + " " + r.args);
    EXPECT_EQ(ran.code, r.code) << r.what;
    // A refusal is no result: nothing on stdout.
    EXPECT_EQ(ran.out, "") << r.what;
    EXPECT_NE(ran.err.find(r.reason), std::string::npos) << r.what << ": " << ran.err;
    EXPECT_NE(access((dir / "up.exe").c_str(), F_OK), 0) << r.what;
    // No temporary file is left beside the output either.
    EXPECT_NE(system(("ls '" + dir.path() + "' | grep -q partial").c_str()), 0) << r.what;
  }
}

TEST(CliTest, TwoBuildsGiveTheSameBytes) {
  ScratchDir dir;
  PutOneChange(dir);
  Put(dir / "old/SUB/B.DAT", std::string(100000, 'b') + "tail");
  Put(dir / "new/SUB/B.DAT", std::string(50000, 'b') + "middle" + std::string(50000, 'b'));
  Put(dir / "new/SUB/C.DAT", "created");
  Put(dir / "old/D.DAT", "deleted");
  for (const char* out : {"one.exe", "two.exe"}) {
    Ran ran = RunMaker(dir, std::string("old new --quiet --stub stub.exe -o ") + out);
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  writer::Bytes a, b;
  ASSERT_TRUE(host_only::ReadWholeFile(dir / "one.exe", &a));
  ASSERT_TRUE(host_only::ReadWholeFile(dir / "two.exe", &b));
  EXPECT_GT(a.size(), 25000u);
  EXPECT_EQ(a, b);
}

// A signer pads the file to a multiple of 8 before its table; the maker's
// zero filling before the container takes that padding instead.
TEST(CliTest, OutputLengthIsAMultipleOfEight) {
  const size_t STUB_SIZES[] = {16384, 17407, 19999, 20000, 25000, 25003};
  for (size_t stubSize : STUB_SIZES) {
    for (const char* content : {"new content of A", "new content of A, longer"}) {
      SCOPED_TRACE(std::to_string(stubSize) + " " + content);
      ScratchDir dir;
      Put(dir / "stub.exe", testing_files::StubImage(0x14C, 0x0102, stubSize));
      Put(dir / "old/A.DAT", "old content of A");
      Put(dir / "new/A.DAT", content);
      Ran ran = RunMaker(dir, "old new --quiet --stub stub.exe -o up.exe");
      ASSERT_EQ(ran.code, 0) << ran.err;
      writer::Bytes exe;
      ASSERT_TRUE(host_only::ReadWholeFile(dir / "up.exe", &exe));
      EXPECT_EQ(exe.size() % 8, 0u) << exe.size();
      // The stub, then zeros only, then the first record within 8 bytes of
      // where the plain packing would put it.
      const uint8_t magic[] = {RECORD_MAGIC_0, RECORD_MAGIC_1, RECORD_MAGIC_2,
                               RECORD_MAGIC_3};
      size_t at = std::search(exe.begin(), exe.end(), magic, magic + 4) - exe.begin();
      size_t plain = std::max<size_t>(stubSize, RECORD_SCAN_START);
      EXPECT_GE(at, plain);
      EXPECT_LT(at, plain + 8);
      EXPECT_TRUE(std::all_of(exe.begin() + stubSize, exe.begin() + at,
                              [](uint8_t b) { return b == 0; }));
    }
  }
}

TEST(CliTest, SummaryNamesRecordKindsAndSizes) {
  ScratchDir dir;
  PutOneChange(dir);
  Ran ran = RunMaker(dir, "old new --stub stub.exe -o up.exe");
  ASSERT_EQ(ran.code, 0) << ran.err;
  // The summary is the result: stdout. Without a terminal no progress is
  // drawn, so stderr stays empty.
  EXPECT_NE(ran.out.find("1 content"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("% of the new bytes"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.err, "");
  Ran quiet = RunMaker(dir, "old new --quiet --stub stub.exe -o up2.exe");
  ASSERT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// Count(text, part): how often part occurs in text.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST(CliTest, ALongListOfLikeWarningsIsCountedAndVerboseListsItAll) {
  ScratchDir dir;
  PutStub(dir);
  // Eight files whose backup names are files of both versions: eight
  // records without a backup, each with its own line.
  for (int i = 1; i <= 8; i++) {
    std::string name = "F" + std::to_string(i);
    Put(dir / ("old/" + name + ".DAT"), "old " + name);
    Put(dir / ("new/" + name + ".DAT"), "new " + name);
    Put(dir / ("old/" + name + ".OLD"), "kept");
    Put(dir / ("new/" + name + ".OLD"), "kept");
  }
  Ran cut = RunMaker(dir, "old new --stub stub.exe --dry-run");
  ASSERT_EQ(cut.code, 0) << cut.err;
  EXPECT_EQ(Count(cut.err, ": no backup, its backup name"), 5u) << cut.err;
  EXPECT_NE(cut.err.find("mkupdate: ... and 3 more like these (no backup, ...; --verbose lists "
                         "every one)"),
            std::string::npos)
      << cut.err;
  EXPECT_EQ(cut.err.find("F8.DAT"), std::string::npos) << cut.err;
  Ran all = RunMaker(dir, "old new --stub stub.exe --dry-run --verbose");
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(Count(all.err, ": no backup, its backup name"), 8u) << all.err;
  EXPECT_NE(all.err.find("F8.DAT: no backup, its backup name F8.OLD is"), std::string::npos)
      << all.err;
  EXPECT_EQ(all.err.find("more like these"), std::string::npos) << all.err;
}

TEST(CliTest, AnUpdateExeInTheNewTopFolderDrawsAWarningWhateverTheOutput) {
  ScratchDir dir;
  PutOneChange(dir);
  Put(dir / "old/SUB/update.exe", "below the top: no matter");
  Put(dir / "new/SUB/update.exe", "below the top: no matter");
  Ran quiet = RunMaker(dir, "old new --stub stub.exe -o product-1.2-update.exe --quiet");
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  Put(dir / "new/UPDATE.EXE", "the product's own updater");
  Ran warned = RunMaker(dir, "old new --stub stub.exe -o product-1.3-update.exe --quiet");
  ASSERT_EQ(warned.code, 0) << warned.err;
  EXPECT_NE(warned.err.find("mkupdate: warning: the top folder of the new version holds "
                            "UPDATE.EXE: a user who saves this update as update.exe"),
            std::string::npos)
      << warned.err;
  EXPECT_NE(access((dir / "product-1.3-update.exe").c_str(), F_OK), -1);
}

// BigNewFile(d, bytes): old and new trees whose update executable is about
// bytes long (one new file of random bytes, created).
void BigNewFile(const ScratchDir& d, size_t bytes) {
  PutStub(d);
  Put(d / "old/A.DAT", "a");
  Put(d / "new/A.DAT", "a");

  system(("head -c " + std::to_string(bytes) + " /dev/urandom > '" + (d / "new/BIG.BIN") + "'").c_str());
}

TEST(CliTest, AFailedWriteLeavesNoPartialFile) {
  ScratchDir dir;
  BigNewFile(dir, 200000);
  // A file size limit of 50 blocks stops the write of some 225 kB.
  std::string command = "cd '" + dir.path() + "' && (ulimit -f 50; " MKUPDATE_PROGRAM
                        " old new --quiet --stub stub.exe -o up.exe) 2> stderr.txt";
  int status = system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  writer::Bytes err;
  host_only::ReadWholeFile(dir / "stderr.txt", &err);
  // The verification writes the update into its scratch folder first, so
  // the limit stops that write; either way nothing is left behind.
  EXPECT_NE(std::string(err.begin(), err.end()).find(": File too large"), std::string::npos)
      << std::string(err.begin(), err.end());
  EXPECT_NE(access((dir / "up.exe").c_str(), F_OK), 0);
  EXPECT_NE(system(("ls '" + dir.path() + "' | grep -q partial").c_str()), 0);
}

TEST(CliTest, AnInterruptedWriteLeavesNoPartialFile) {
  ScratchDir dir;
  BigNewFile(dir, 32u << 20);
  Ran whole = RunMaker(dir, "old new --quiet --stub stub.exe -o whole.exe");
  ASSERT_EQ(whole.code, 0) << whole.err;
  struct stat complete;
  ASSERT_EQ(stat((dir / "whole.exe").c_str(), &complete), 0);
  int caught = 0;
  for (const char* signal : {"TERM", "INT", "TERM", "INT"}) {
    // The signal goes out as soon as the partial file appears beside the
    // output; "seen" says whether it did before the build ended.
    std::string script = "cd '" + dir.path() + "' && rm -f up.exe; " MKUPDATE_PROGRAM
                         " old new --quiet --stub stub.exe -o up.exe 2>/dev/null & pid=$!; "
                         "while kill -0 $pid 2>/dev/null; do "
                         "if ls | grep -q partial; then kill -" + std::string(signal) +
                         " $pid; echo seen > seen.txt; break; fi; done; wait $pid; exit 0";
    unlink((dir / "seen.txt").c_str());
    ASSERT_EQ(system(script.c_str()), 0);
    bool seen = access((dir / "seen.txt").c_str(), F_OK) == 0;
    caught += seen;
    EXPECT_NE(system(("ls '" + dir.path() + "' | grep -q partial").c_str()), 0) << signal;
    // The signal may come after the rename: then the output is whole.
    struct stat out;
    if (stat((dir / "up.exe").c_str(), &out) == 0) {
      EXPECT_EQ(out.st_size, complete.st_size) << signal;
    }
  }
  EXPECT_GT(caught, 0) << "no run was caught while writing";
}

}  // namespace
}  // namespace mkupdate
