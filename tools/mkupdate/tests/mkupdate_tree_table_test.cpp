// Small product trees through the whole build: scan, plan, container, and
// the one-engine check (the update executable's engine applied to a scratch
// copy of the old tree). Each row asserts either a refusal, naming what is
// wrong, or the exact record plan of an update that the engine turns into
// the new tree. Add a row for each new rule: a few files of a few bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "pack/builder.h"
#include "host_only/writer.h"
#include "winnames/cp932.h"
#include "plan/planner.h"
#include "plan/target_limits.h"
#include "test_files.h"
#include "test_plans.h"
#include "scan/tree_scan.h"
#include "check/verifier.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using testing_plans::PlanLines;

const time_t T0 = 1600000000;  // the usual last-write time of a fixture file

// One file or folder of a fixture tree; names are UTF-8 with '/'.
struct Entry {
  std::string path;
  std::string content;  // for a symbolic link: where it points
  time_t mtime = T0;
  bool folder = false;
  bool link = false;
  off_t zeros = 0;  // a file of that many zero bytes, sparse (no disk space)
};

// Entry helpers: a file, a file with its own time, an empty folder.
Entry File(const std::string& path, const std::string& content) { return Entry{path, content}; }
Entry FileAt(const std::string& path, const std::string& content, time_t mtime) {
  return Entry{path, content, mtime};
}
Entry Folder(const std::string& path) { return Entry{path, "", T0, true}; }
Entry Link(const std::string& path, const std::string& to) { return Entry{path, to, T0, false, true}; }
Entry Zeros(const std::string& path, off_t size, time_t mtime = T0) {
  return Entry{path, "", mtime, false, false, size};
}

// What to build and what must come out.
struct TreeCase {
  const char* what;
  std::vector<Entry> old, neu;
  bool oneShot = false;  // the default (resumable) form otherwise
  bool noBackup = false;
  // The exact plan, one "kind flags dir\name" line per record; empty when
  // the build is refused.
  std::vector<std::string> plan;
  // Part of the refusal (from the scan, the plan or the one-engine check);
  // empty when the build must pass.
  std::string refusal = "";
  // Further old versions: one update for all of them (--from), checked on
  // each.
  std::vector<std::vector<Entry>> moreOld = {};
};

// Place(root, entries): the fixture tree on disk.
void Place(const std::string& root, const std::vector<Entry>& entries) {
  MakeFolder(root);
  for (const Entry& e : entries) {
    if (e.folder) {
      MakeFolder(root + "/" + e.path);
    } else if (e.link) {
      ASSERT_EQ(symlink(e.content.c_str(), (root + "/" + e.path).c_str()), 0) << e.path;
    } else {
      Put(root + "/" + e.path, e.content, e.mtime);
    }
    if (e.zeros) {
      ASSERT_EQ(truncate((root + "/" + e.path).c_str(), e.zeros), 0) << e.path;
      struct utimbuf times = {e.mtime, e.mtime};
      utime((root + "/" + e.path).c_str(), &times);
    }
  }
}

// Build(c, error, plan): the build of the row up to and with the one-engine
// check; false with the refusal.
bool Build(const TreeCase& c, Plan* plan, std::string* error) {
  ScratchDir d;
  std::vector<std::vector<Entry>> versions = {c.old};
  versions.insert(versions.end(), c.moreOld.begin(), c.moreOld.end());
  std::vector<Tree> olds(versions.size());
  for (size_t k = 0; k < versions.size(); k++) {
    std::string root = d / ("old" + std::to_string(k));
    Place(root, versions[k]);
    if (!ScanFolder(root, &olds[k], error)) return false;
  }
  Place(d / "new", c.neu);
  Tree neu;
  if (!ScanFolder(d / "new", &neu, error)) return false;
  PlanOptions options;
  options.oneShot = c.oneShot;
  options.noBackup = c.noBackup;
  options.multiVersion = olds.size() > 1;
  std::vector<std::string> warnings;
  if (!MakePlan(olds, neu, options, plan, error) ||
      !CheckPathLimits(*plan, DEFAULT_PRODUCT_FOLDER, &warnings, error)) {
    return false;
  }
  BuildOptions build;
  build.quiet = true;
  writer::Bytes container;
  BuildStats stats;
  if (!BuildContainer(*plan, build, &container, &stats, error)) return false;
  size_t start = 0;
  writer::Bytes exe = testing_plans::BehindPlainStub(container, &start);
  std::vector<std::string> report;
  return VerifyUpdate(exe, start, *plan, olds, neu, !c.oneShot, 0, &report, error);
}

// RunCase(c): the row's assertions.
void RunCase(const TreeCase& c) {
  Plan plan;
  std::string error;
  bool built = Build(c, &plan, &error);
  if (!c.refusal.empty()) {
    EXPECT_FALSE(built) << c.what << ": built with the plan\n  "
                        << testing::PrintToString(PlanLines(plan));
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
    if (getenv("TREE_TABLE_SHOW")) printf("%s: %s\n", c.what, error.c_str());
    return;
  }
  EXPECT_TRUE(built) << c.what << ": " << error;
  if (getenv("TREE_TABLE_SHOW")) printf("%s: %s\n", c.what, error.c_str());
  EXPECT_EQ(PlanLines(plan), c.plan) << c.what;
}

// The cases the maker once got wrong, and the ordinary ones around them.
std::vector<TreeCase> Cases() {
  const std::string fullA = "\xEF\xBC\xA1", fullSmallA = "\xEF\xBD\x81";  // Ａ ａ
  const std::string omega = "\xCE\xA9", smallOmega = "\xCF\x89";          // Ω ω
  const std::string de = "\xD0\x94", smallDe = "\xD0\xB4";                // Д д
  const std::string deep(200, 'd');  // a folder name; with a name of 56 the path is 257
  std::vector<TreeCase> cases = {
      {"a changed file, resumable: lenient content, then strict time-only",
       {File("a.txt", "one")}, {File("a.txt", "two")}, false, false,
       {"content 01 a.txt", "time-only 00 a.txt"}},
      {"a changed file, one-shot",
       {File("a.txt", "one")}, {File("a.txt", "two")}, true, false,
       {"content 00 a.txt"}},
      {"a changed file without backup",
       {File("a.txt", "one")}, {File("a.txt", "two")}, true, true,
       {"content 02 a.txt"}},
      {"new, removed and re-timed files in a subfolder: the re-timed file checked first",
       {File("sub/keep.txt", "k"), FileAt("sub/t.txt", "t", T0), File("sub/gone.txt", "g")},
       {File("sub/keep.txt", "k"), FileAt("sub/t.txt", "t", T0 + 3600), File("sub/new.txt", "n")},
       true, false,
       {"time-only 00 sub\\t.txt", "create 20 sub\\new.txt", "time-only 00 sub\\gone.txt",
        "delete 40 sub\\gone.txt"}},
      {"the backup name takes the first dot of the name",
       {File("a.b.txt", "1")}, {File("a.b.txt", "2")}, true, false,
       {"content 00 a.b.txt"}},
      {"a backup that would replace a product file is not made",
       {File("readme.txt", "1"), File("readme.OLD", "kept")},
       {File("readme.txt", "2"), File("readme.OLD", "kept")}, true, false,
       {"content 02 readme.txt"}},
      {"of two changed files sharing one backup name only the first keeps it",
       {File("d.txt", "1"), File("d.bin", "1")},
       {File("d.txt", "2"), File("d.bin", "2")}, true, false,
       {"content 00 d.bin", "content 02 d.txt"}},
      {"a backup name that is a changed product file: neither keeps a backup",
       {File("readme.txt", "1"), File("readme.OLD", "a")},
       {File("readme.txt", "2"), File("readme.OLD", "b")}, true, false,
       {"content 02 readme.OLD", "content 02 readme.txt"}},
      {"a backup name that is a file of the old version only",
       {File("readme.txt", "1"), File("readme.old", "a")}, {File("readme.txt", "2")}, true,
       false, {"content 02 readme.txt", "time-only 00 readme.old", "delete 40 readme.old"}},
      {"a removed file, resumable: after every other record, the closed chain to an empty file,"
       " then the delete",
       {File("config.ini", "vendor config"), File("main.dat", "x1")}, {File("main.dat", "x2")},
       false, false,
       {"content 01 main.dat", "time-only 00 main.dat", "create 20 config.ini",
        "content 03 config.ini", "time-only 00 config.ini", "delete 40 config.ini"}},
      {"a removed file, one-shot: after every other record, a strict check of the old content,"
       " then the delete",
       {File("config.ini", "vendor config"), File("main.dat", "x1")}, {File("main.dat", "x2")},
       true, false, {"content 00 main.dat", "time-only 00 config.ini", "delete 40 config.ini"}},
      {"a removed file with two old contents: one lenient content record each",
       {File("config.ini", "vendor config 1"), File("main.dat", "x1")}, {File("main.dat", "x2")},
       false, false,
       {"content 01 main.dat", "time-only 00 main.dat", "create 20 config.ini",
        "content 03 config.ini", "content 03 config.ini", "time-only 00 config.ini",
        "delete 40 config.ini"},
       "", {{File("config.ini", "vendor config 2"), File("main.dat", "x1")}}},
      {"a removed empty file: its content is the empty file's, a plain delete",
       {File("empty.txt", ""), File("main.dat", "x1")}, {File("main.dat", "x2")}, false, false,
       {"content 01 main.dat", "time-only 00 main.dat", "delete 40 empty.txt"}},
      {"a removed file in a folder another old version lacks: the guarded chain, its create"
       " record making the folder there, its delete removing it",
       {File("main.dat", "x1"), File("sub/x.txt", "x")}, {File("main.dat", "x2")}, false, false,
       {"content 01 main.dat", "content 01 main.dat", "time-only 00 main.dat",
        "create 30 sub\\x.txt", "content 03 sub\\x.txt", "time-only 00 sub\\x.txt",
        "delete 50 sub\\x.txt"},
       "", {{File("main.dat", "x0")}}},
      {"a backup name that is a folder of the product",
       {File("readme.txt", "1"), Folder("readme.OLD")},
       {File("readme.txt", "2"), Folder("readme.OLD")}, true, false,
       {"content 02 readme.txt"}},
      {"a backup that would replace a product file, resumable",
       {File("readme.txt", "1"), File("readme.OLD", "kept")},
       {File("readme.txt", "2"), File("readme.OLD", "kept")}, false, false,
       {"content 03 readme.txt", "time-only 00 readme.txt"}},
      {"two files sharing one backup name, resumable",
       {File("d.txt", "1"), File("D.bin", "1")},
       {File("d.txt", "2"), File("D.bin", "2")}, false, false,
       {"content 01 D.bin", "time-only 00 D.bin", "content 03 d.txt", "time-only 00 d.txt"}},
      {"an ASCII case-only rename of the same bytes is rebuilt under the new name",
       {File("readme.txt", "x")}, {File("README.TXT", "x")}, true, false,
       {"content 02 README.TXT"}},
      {"a Cyrillic case-only rename of the same bytes, resumable",
       {File(smallDe + ".txt", "x")}, {File(de + ".txt", "x")}, false, false,
       {"content 03 " + de + ".txt", "time-only 00 " + de + ".txt"}},
      {"a full-width case-only rename is one file",
       {File(fullSmallA + "bc.txt", "x")}, {File(fullA + "bc.txt", "y")}, true, false,
       {"content 00 " + fullA + "bc.txt"}},
      {"a Greek case-only rename is one file",
       {File(smallOmega + "mega.txt", "x")}, {File(omega + "mega.txt", "y")}, true, false,
       {"content 00 " + omega + "mega.txt"}},
      {"two new names that Windows takes for one are refused",
       {File("a.txt", "a")}, {File(de + ".txt", "1"), File(smallDe + ".txt", "2")}, true,
       false, {}, "\xD0\x94.txt"},
      {"a product file named like the temporary file is refused",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("update.tmp", "x")}, true, false,
       {}, "temporary file"},
      {"CON is refused", {File("a.txt", "a")}, {File("a.txt", "a"), File("CON", "x")}, true,
       false, {}, "CON: Windows reserves"},
      {"AUX with an extension is refused",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("aux.dat", "x")}, true, false,
       {}, "aux.dat: Windows reserves"},
      {"COM1 as a folder is refused",
       {File("a.txt", "a"), Folder("COM1")}, {File("a.txt", "a"), File("COM1/b.txt", "x")},
       true, false, {}, "COM1: Windows reserves"},
      {"CONOUT$ with an extension is refused",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("CONOUT$.txt", "x")}, true, false,
       {}, "CONOUT$.txt: Windows reserves"},
      {"conin$ as a folder is refused",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("conin$/b.txt", "x")}, true, false,
       {}, "conin$: Windows reserves"},
      {"CLOCK$ is refused", {File("a.txt", "a")}, {File("a.txt", "a"), File("CLOCK$", "x")},
       true, false, {}, "CLOCK$: Windows reserves"},
      // Windows takes the superscript digits for a port's number; code page
      // 932 has none, so such a name can get no record.
      {"COM with a superscript digit is refused, naming it",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("COM\xC2\xB9.txt", "x")}, true, false,
       {}, "U+00B9"},
      {"a name with U+203E is refused, naming it",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("x\xE2\x80\xBE.txt", "x")}, true,
       false, {}, "U+203E"},
      {"a name with U+301C is refused, naming it",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("x\xE3\x80\x9C.txt", "x")}, true,
       false, {}, "U+301C"},
      {"a name with U+2212 is refused, naming it",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("x\xE2\x88\x92.txt", "x")}, true,
       false, {}, "U+2212"},
      {"a name with U+2014 is refused, naming it",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("x\xE2\x80\x94.txt", "x")}, true,
       false, {}, "U+2014"},
      {"a path of 257 characters is refused",
       {File(deep + "/" + std::string(56, 'f'), "1")},
       {File(deep + "/" + std::string(56, 'f'), "2")}, true, true, {}, "259 characters"},
      {"a path of 256 characters passes",
       {File(deep + "/" + std::string(55, 'f'), "1")},
       {File(deep + "/" + std::string(55, 'f'), "2")}, true, true,
       {"content 02 " + deep + "\\" + std::string(55, 'f')}},
      {"the same path with its backup beside it is refused",
       {File(deep + "/" + std::string(55, 'f'), "1")},
       {File(deep + "/" + std::string(55, 'f'), "2")}, true, false, {}, "its backup beside it"},
      {"a device name is refused",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("NUL.txt", "x")}, true, false,
       {}, "NUL.txt"},
      {"an empty new file is one zero-length literal chunk, after a check of the unchanged file",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("empty.dat", "")}, true, false,
       {"time-only 00 a.txt", "create 20 empty.dat"}},
      {"a file emptied", {File("a.txt", "abc")}, {File("a.txt", "")}, true, false,
       {"content 00 a.txt"}},
      {"an empty new version is refused unless asked for",
       {File("a.txt", "a")}, {}, true, false, {}, "empty"},
      {"a new file in a folder the old version lacks: its create record makes the folder",
       {File("a.txt", "a")}, {File("a.txt", "a"), File("sub/b.txt", "b")}, true, false,
       {"time-only 00 a.txt", "create 30 sub\\b.txt"}},
      {"a new file three folders deep, resumable, after the changed file that shows the folder"
       " is the product",
       {File("z.txt", "1")}, {File("z.txt", "2"), File("a/b/c/n.txt", "n")}, false, false,
       {"content 01 z.txt", "time-only 00 z.txt", "create 30 a\\b\\c\\n.txt",
        "time-only 00 a\\b\\c\\n.txt"}},
      {"a new file in a folder one old version has: the bit for the other",
       {File("z.txt", "1"), File("sub/s.txt", "s")},
       {File("z.txt", "3"), File("sub/s.txt", "s"), File("sub/n.txt", "n")}, false, false,
       {"content 01 z.txt", "content 01 z.txt", "time-only 00 z.txt", "create 30 sub\\n.txt",
        "time-only 00 sub\\n.txt", "create 30 sub\\s.txt", "time-only 00 sub\\s.txt"},
       "", {{File("z.txt", "2")}}},
      {"a new file in an old folder makes none",
       {File("z.txt", "1"), File("sub/s.txt", "s")},
       {File("z.txt", "2"), File("sub/s.txt", "s"), File("sub/n.txt", "n")}, true, false,
       {"content 00 z.txt", "create 20 sub\\n.txt"}},
      {"a removed folder with a folder in it, resumable: every delete removes what it empties",
       {File("a.txt", "1"), File("gone/x.txt", "x"), File("gone/in/y.txt", "y")},
       {File("a.txt", "2")}, false, false,
       {"content 01 a.txt", "time-only 00 a.txt", "create 30 gone\\in\\y.txt",
        "content 03 gone\\in\\y.txt", "time-only 00 gone\\in\\y.txt",
        "delete 50 gone\\in\\y.txt", "create 30 gone\\x.txt", "content 03 gone\\x.txt",
        "time-only 00 gone\\x.txt", "delete 50 gone\\x.txt"}},
      {"a removed folder with a folder in it, one-shot",
       {File("a.txt", "1"), File("gone/x.txt", "x"), File("gone/in/y.txt", "y")},
       {File("a.txt", "2")}, true, false,
       {"content 00 a.txt", "time-only 00 gone\\in\\y.txt", "delete 50 gone\\in\\y.txt",
        "time-only 00 gone\\x.txt", "delete 50 gone\\x.txt"}},
      {"a removed file in a kept folder leaves it",
       {File("a.txt", "1"), File("sub/x.txt", "x"), File("sub/k.txt", "k")},
       {File("a.txt", "2"), File("sub/k.txt", "k")}, true, false,
       {"content 00 a.txt", "time-only 00 sub\\x.txt", "delete 40 sub\\x.txt"}},
      {"a folder emptied but kept in the new version stays",
       {File("a.txt", "1"), File("sub/x.txt", "x")}, {File("a.txt", "2"), Folder("sub")}, true,
       false, {"content 00 a.txt", "time-only 00 sub\\x.txt", "delete 40 sub\\x.txt"}},
      {"a Japanese folder emptied but kept, resumable: the rerun finds it",
       {File("a.txt", "1"), File("\u65e5\u672c/x.txt", "x")},
       {File("a.txt", "2"), Folder("\u65e5\u672c")}, false, false,
       {"content 01 a.txt", "time-only 00 a.txt", "create 20 \u65e5\u672c\\x.txt",
        "content 03 \u65e5\u672c\\x.txt", "time-only 00 \u65e5\u672c\\x.txt",
        "delete 40 \u65e5\u672c\\x.txt"}},
      {"a folder whose name changed in case only takes a new file, making none",
       {File("Sub/a.txt", "1")}, {File("SUB/a.txt", "2"), File("SUB/n.txt", "n")}, true, false,
       {"content 00 SUB\\a.txt", "create 20 SUB\\n.txt"}},
      {"empty folders, new and dropped: neither made nor removed",
       {File("a.txt", "1"), Folder("old empty")}, {File("a.txt", "2"), Folder("new empty")},
       true, false, {"content 00 a.txt"}},
      {"no file in every old version: the create records run first",
       {File("a.txt", "1")}, {File("b/n.txt", "n")}, false, false,
       {"create 30 b\\n.txt", "time-only 00 b\\n.txt", "create 20 a.txt", "content 03 a.txt",
        "time-only 00 a.txt", "delete 40 a.txt"}},
      {"a file where a new folder goes is refused",
       {File("a.txt", "1"), File("x", "f")}, {File("a.txt", "2"), File("x/y.txt", "y")}, true,
       false, {}, "x/y.txt: its folder x is a file in "},
      {"a new file where an old folder stands is refused",
       {File("a.txt", "a"), Folder("x.dat")}, {File("a.txt", "a"), File("x.dat", "x")}, true,
       false, {}, "x.dat"},
      {"a Cyrillic case-only rename is one file",
       {File(smallDe + ".txt", "x")}, {File(de + ".txt", "y")}, true, false,
       {"content 00 " + de + ".txt"}},
      {"a temporary file name in a subfolder is refused",
       {File("sub/a.txt", "a")}, {File("sub/a.txt", "a"), File("sub/UPDATE.TMP", "x")}, true,
       false, {}, "temporary file"},
      {"a folder renamed in case only keeps its files",
       {File("Sub/a.txt", "1"), File("Sub/b.txt", "b")},
       {File("SUB/a.txt", "2"), File("SUB/b.txt", "b")}, true, false,
       {"content 00 SUB\\a.txt"}},
      {"three old versions: a lenient content record per old content, then time-only",
       {File("a.txt", "one"), File("b.txt", "b")},
       {File("a.txt", "three"), File("b.txt", "b"), File("c.txt", "c")}, false, false,
       {"content 01 a.txt", "content 01 a.txt", "time-only 00 a.txt", "create 20 c.txt",
        "time-only 00 c.txt"},
       "",
       {{File("a.txt", "two!"), File("b.txt", "b")},
        {File("a.txt", "one"), File("b.txt", "b"), File("c.txt", "c")}}},
      // One byte more than the update executable can load.
      {"an unchanged file too large for a record needs none",
       {File("a.txt", "1"), Zeros("big.bin", 1LL << 31)},
       {File("a.txt", "2"), Zeros("big.bin", 1LL << 31)}, true, false, {"content 00 a.txt"}},
      {"a file too large for a record that changes is refused, naming --exclude",
       {File("a.txt", "1"), Zeros("big.bin", 1LL << 31)},
       {File("a.txt", "2"), Zeros("big.bin", 1LL << 31, T0 + 1)}, false, false, {},
       "big.bin: larger than 2 GiB - 1 bytes, more than the update executable can load; it can "
       "only stay as every old version has it (same bytes and time), or be left out with "
       "--exclude big.bin"},
      // Leading zero bytes leave this CRC-32 (initial value 0) as it is.
      {"an old and a new content with one CRC-32, one-shot: applied, with its backup",
       {File("c.bin", "abc"), File("z.txt", "1")},
       {File("c.bin", std::string("\0abc", 4)), File("z.txt", "2")}, true, false,
       {"content 00 c.bin", "content 00 z.txt"}},
      {"an old and a new content with one CRC-32, resumable: refused",
       {File("c.bin", "abc")}, {File("c.bin", std::string("\0abc", 4))}, false, false, {},
       "old0: differs from the new file but has the same CRC-32"},
      {"a folder of the old version that is a file in the new is refused",
       {File("a.txt", "1"), File("data/x.txt", "x")}, {File("a.txt", "2"), File("DATA", "f")},
       true, false, {}, "DATA: a folder in "},
      {"a symbolic link in the new version is refused",
       {File("a.txt", "a")}, {File("a.txt", "a"), Link("l.txt", "/etc/hostname")}, true,
       false, {}, "l.txt"},
  };
  return cases;
}

TEST(TreeTableTest, EveryRowIsRefusedOrBuildsItsExactPlan) {
  for (const TreeCase& c : Cases()) RunCase(c);
}

}  // namespace
}  // namespace mkupdate
