// --exclude: the glob rules on relative paths, and the maker leaving the
// matched files and folders out of every tree.
#include <gtest/gtest.h>

#include "scan/exclude.h"
#include "test_files.h"

namespace mkupdate {
namespace {

using namespace testing_files;

struct GlobCase {
  const char* pattern;
  const char* path;
  bool folder;
  bool excluded;
};

const GlobCase GLOB_CASES[] = {
    // A pattern without '/' matches the name at any depth.
    {"*.pdb", "app.pdb", false, true},
    {"*.pdb", "lib/x64/app.pdb", false, true},
    {"*.pdb", "app.pdb.txt", false, false},
    {"*.PDB", "lib/app.pdb", false, true},  // either case, as on Windows
    {"cache", "a/b/cache", true, true},
    {"cache", "a/b/cache.txt", false, false},
    // A pattern with '/' matches the whole path.
    {"lib/*.dll", "lib/core.dll", false, true},
    {"lib/*.dll", "lib/x64/core.dll", false, false},  // * stays within a name
    {"lib/*.dll", "other/lib/core.dll", false, false},
    {"/lib/*.dll", "lib/core.dll", false, true},  // leading '/' dropped
    {"lib/**/*.dll", "lib/core.dll", false, true},  // **/ may be no folder
    {"lib/**/*.dll", "lib/a/b/core.dll", false, true},
    {"lib/**", "lib/a/b/core.dll", false, true},
    {"**/test", "src/a/test", true, true},
    {"**/test", "test", true, true},
    // ? [set] [!set] [range] and escapes.
    {"file?.txt", "file1.txt", false, true},
    {"file?.txt", "file10.txt", false, false},
    {"a?b", "a/b", false, false},  // ? is never '/'
    {"v[0-9].dat", "v7.dat", false, true},
    {"v[0-9].dat", "vx.dat", false, false},
    {"v[!0-9].dat", "vx.dat", false, true},
    {"v[!0-9].dat", "v7.dat", false, false},
    {"[ab]*", "beta", false, true},
    {"\\*.txt", "*.txt", false, true},
    {"\\*.txt", "a.txt", false, false},
    {"[unclosed", "[unclosed", false, true},
    // A trailing '/' matches folders only.
    {"logs/", "logs", true, true},
    {"logs/", "logs", false, false},
    // Names outside ASCII: '?' and a set take one character, letters fold
    // as Windows folds them.
    {"\xE6\x97\xA5\xE6\x9C\xAC/*", "\xE6\x97\xA5\xE6\x9C\xAC/a.txt", false, true},
    {"?.txt", "\xE6\x97\xA5.txt", false, true},                      // ?.txt, 日.txt
    {"??.txt", "\xE6\x97\xA5.txt", false, false},
    {"[\xE6\x97\xA5\xE6\x9C\xAC].txt", "\xE6\x9C\xAC.txt", false, true},  // [日本].txt, 本.txt
    {"\xEF\xBD\x81*", "\xEF\xBC\xA1" "bc.txt", false, true},         // ａ*, Ａbc.txt
    {"\xD0\xB4\xD0\xBE\xD0\xBC/", "\xD0\x94\xD0\x9E\xD0\x9C", true, true},  // дом/, ДОМ
};

TEST(ExcludeTest, GlobRulesOnRelativePaths) {
  for (const GlobCase& c : GLOB_CASES) {
    EXPECT_EQ(IsExcluded({c.pattern}, c.path, c.folder), c.excluded)
        << c.pattern << " on " << c.path << (c.folder ? " (folder)" : "");
  }
}

TEST(ExcludeTest, ExcludedFilesAndFoldersGetNoRecordAndNeedNoUsableName) {
  ScratchDir dir;
  PutOneChange(dir);
  // Changed, but left out.
  Put(dir / "old/debug/A.PDB", "old symbols");
  Put(dir / "new/debug/A.PDB", "new symbols");
  Put(dir / "old/lib/B.PDB", "old");
  Put(dir / "new/lib/B.PDB", "new");
  // Inside an excluded folder: a name code page 932 lacks and a case clash,
  // each a refusal were the folder scanned.
  Put(dir / "new/cache/\xF0\x9F\x98\x80.txt", "x");
  Put(dir / "new/cache/x.dat", "x");
  Put(dir / "new/cache/X.DAT", "y");
  Put(dir / "old/cache/keep.txt", "z");
  Ran refused = RunMaker(dir, "old new -o up.exe --stub stub.exe");
  EXPECT_EQ(refused.code, 1) << "the fixture should need the exclusions";
  Ran ran = RunMaker(dir, "old new --dry-run --stub stub.exe"
                          " --exclude '*.pdb' --exclude cache/");
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out.find("PDB"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("cache"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("A.DAT\n2 records;"), std::string::npos) << ran.out;
  Ran built = RunMaker(dir, "old new -o up.exe --stub stub.exe"
                            " --exclude '**/*.PDB' --exclude /cache");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_NE(built.out.find("records: 1 content, 0 create, 1 time-only, 0 delete"),
            std::string::npos) << built.out;
}

}  // namespace
}  // namespace mkupdate

namespace mkupdate {
namespace {

// A name and a folder that code page 932 cannot hold (Korean).
const std::string KOREAN = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // U+D55C U+AD6D U+C5B4
const std::string KOREAN_FIRST = "'\xED\x95\x9C' (U+D55C)";

struct NameCase {
  const char* what;
  const char* oldText;  // nullptr: not in the old tree
  const char* newText;  // nullptr: not in the new tree
  time_t newTime;
  bool refused;
};

const NameCase NAME_CASES[] = {
    {"same content and time", "same", "same", 1600000000, false},
    {"same content, new time", "same", "same", 1600000100, true},
    {"changed", "old", "new", 1600000000, true},
    {"created", nullptr, "new", 1600000000, true},
    {"deleted", "old", nullptr, 1600000000, true},
};

TEST(NamesTest, ANameWithoutCodePage932IsRefusedOnlyWhenItNeedsARecord) {
  // The name itself, and the name of a folder above the file.
  for (const std::string& rel : {"lib/" + KOREAN + ".txt", "lib/" + KOREAN + "/a.txt"}) {
    for (const NameCase& c : NAME_CASES) {
      ScratchDir dir;
      testing_files::PutOneChange(dir);
      // The folders exist on both sides: only the file differs.
      std::string folder = rel.substr(0, rel.rfind('/'));
      testing_files::MakeFolder(dir / ("old/" + folder));
      testing_files::MakeFolder(dir / ("new/" + folder));
      if (c.oldText) Put(dir / ("old/" + rel), c.oldText);
      if (c.newText) Put(dir / ("new/" + rel), c.newText, c.newTime);
      Ran ran = RunMaker(dir, "old new -o up.exe --stub stub.exe --quiet");
      std::string label = std::string(c.what) + " at " + rel;
      if (!c.refused) {
        EXPECT_EQ(ran.code, 0) << label << ": " << ran.err;
        continue;
      }
      EXPECT_EQ(ran.code, 1) << label;
      EXPECT_NE(ran.err.find(rel), std::string::npos) << label << ": " << ran.err;
      EXPECT_NE(ran.err.find(KOREAN_FIRST), std::string::npos) << label << ": " << ran.err;
      EXPECT_NE(access((dir / "up.exe").c_str(), F_OK), 0) << label;
    }
  }
}

}  // namespace
}  // namespace mkupdate
