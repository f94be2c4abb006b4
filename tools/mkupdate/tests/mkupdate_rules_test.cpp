// Windows' name rules, backups that never replace a product file, the path
// and memory limits, as the maker applies them to real trees.
#include <gtest/gtest.h>

#include "pack/builder.h"
#include "plan/planner.h"
#include "plan/record_paths.h"
#include "plan/target_limits.h"
#include "test_files.h"
#include "test_plans.h"
#include "winnames/fold.h"
#include "winnames/names.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using testing_plans::PlanLines;
using testing_plans::Scan;

// Cp932(utf8): the name in code page 932; fails the test when it has none.
std::string Cp932(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(host::ToCp932(utf8, &out)) << utf8;
  return out;
}

TEST(NameRulesTest, CaseFoldsAsWindowsFoldsIt) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  } pairs[] = {
      {"readme.txt", "README.TXT", true},
      {"\xEF\xBD\x81" "bc.txt", "\xEF\xBC\xA1" "bc.txt", true},  // full-width a, A
      {"\xCF\x89" "mega.txt", "\xCE\xA9" "mega.txt", true},      // Greek omega
      {"\xD0\xB4.txt", "\xD0\x94.txt", true},                    // Cyrillic de
      {"\xD1\x91.txt", "\xD0\x81.txt", true},                    // Cyrillic io
      {"\xE8\xA1\xA8" "a.txt", "\xE8\xA1\xA8" "A.txt", true},    // 表 (second byte 0x5C)
      {"a.txt", "\xEF\xBD\x81.txt", false},                      // ASCII a, full-width a
      {"\xE3\x82\xA2.txt", "\xEF\xBD\xB1.txt", false},           // katakana a, half-width
      // ヂ is 0x83 0x61: its second byte is no letter "a"; ア is 0x83 0x41.
      {"\xE3\x83\x82.txt", "\xE3\x82\xA2.txt", false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(host::FoldCase(Cp932(p.a)) == host::FoldCase(Cp932(p.b)), p.same) << p.a << " / " << p.b;
  }
}

TEST(NameRulesTest, DeviceNamesAndUnusableNamesAreNamedAsSuch) {
  struct Case {
    const char* name;
    const char* problem;  // part of the reason; "" when usable
  } cases[] = {
      {"CON", "device"},       {"con", "device"},        {"NUL.txt", "device"},
      {"AUX.dat", "device"},   {"COM1", "device"},       {"lpt9.tar.gz", "device"},
      {"PRN .txt", "device"},  {"COM0", ""},             {"COM10", ""},
      {"CONSOLE.txt", ""},     {"NULL", ""},             {"a:b", "no :"},
      {"end.", "dot or a space"}, {"..", "name no file"}, {"\x01x", "control"},
      {"LPT", ""},
      // The console and the clock: any case, any extension.
      {"CONIN$", "device"},    {"conout$.txt", "device"}, {"Clock$", "device"},
      {"CONOUT$ .log", "device"}, {"CONIN", ""},          {"CONOUT$X", ""},
      {"CLOCK", ""},           {"LPT0.txt", ""},
  };
  for (const Case& c : cases) {
    std::string problem = host::NameProblem(c.name);
    if (c.problem[0] == 0) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

TEST(NameRulesTest, NamesThatShiftJisChangesAreRefusedNamingTheCharacter) {
  struct Case {
    const char* utf8;
    const char* named;  // part of the problem; "" when the name comes back unchanged
  } cases[] = {
      {"\xE2\x80\xBE.txt", "U+203E"},            // overline, arrives as "~"
      {"a\xE3\x80\x9C" "b.txt", "U+301C"},       // wave dash, arrives as U+FF5E
      {"\xE2\x88\x92" "1.txt", "U+2212"},        // minus sign, arrives as U+FF0D
      {"x\xE2\x80\x94.txt", "U+2014"},           // em dash, arrives as U+2015
      {"\xF0\x9F\x98\x80.txt", "lacks"},         // no code at all
      {"\xEF\xBD\x9E.txt", ""},                  // full-width tilde stays
      {"\xE8\xA1\xA8\xE3\x82\xBD.txt", ""},      // 表ソ
      {"\xEF\xBD\xB1.txt", ""},                  // half-width katakana
  };
  for (const Case& c : cases) {
    std::string cp932, problem;
    bool ok = host::ToCp932Exact(c.utf8, &cp932, &problem);
    EXPECT_EQ(ok, c.named[0] == 0) << c.utf8 << ": " << problem;
    if (!ok) {
      EXPECT_NE(problem.find(c.named), std::string::npos) << c.utf8 << ": " << problem;
    }
  }
}

TEST(NameRulesTest, SplitPathSkipsBackslashBytesOfDoubleByteCharacters) {
  std::string path = Cp932("\xE8\xA1\xA8\\\xE3\x82\xBD.txt");  // 表\ソ.txt, both 0x5C-ended
  std::vector<std::string> parts = host::SplitPath(path);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], Cp932("\xE8\xA1\xA8"));
  EXPECT_EQ(parts[1], Cp932("\xE3\x82\xBD.txt"));
}

// Plan1(d, options, plan): the plan from d/old to d/new; false with the
// refusal in error.
bool Plan1(const ScratchDir& d, const PlanOptions& options, Plan* plan, std::string* error) {
  return MakePlan({Scan(d / "old")}, Scan(d / "new"), options, plan, error);
}

TEST(NameRulesTest, CaseOnlyRenameIsOneFileNeverCreateAndDelete) {
  struct Case {
    const char* oldName;
    const char* newName;
    const char* oldText;
    const char* newText;
    std::vector<std::string> want;  // in one-shot form
  } cases[] = {
      {"\xEF\xBD\x81" "bc.txt", "\xEF\xBC\xA1" "bc.txt", "old", "new", {"content 00 "}},
      {"readme.txt", "README.TXT", "same", "same", {"content 02 "}},
      // Same bytes: rebuilt all the same, so that the name gets its new case,
      // with no backup (it would repeat the bytes).
      {"\xCF\x89" "mega.txt", "\xCE\xA9" "mega.txt", "same", "same", {"content 02 "}},
      {"\xD0\xB4.txt", "\xD0\x94.txt", "one", "two", {"content 00 "}},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    Put(d / "old/" + c.oldName, c.oldText, 1600000000);
    Put(d / "new/" + c.newName, c.newText, 1600000100);
    PlanOptions options;
    options.oneShot = true;
    Plan plan;
    std::string error;
    ASSERT_TRUE(Plan1(d, options, &plan, &error)) << error;
    std::vector<std::string> want;
    for (const std::string& w : c.want) want.push_back(w + c.newName);
    EXPECT_EQ(PlanLines(plan), want) << c.newName;
    // The resumable form: a rebuild under the new spelling and its check.
    ASSERT_TRUE(Plan1(d, PlanOptions(), &plan, &error)) << error;
    std::string flags = std::string(c.oldText) == c.newText ? "03 " : "01 ";
    EXPECT_EQ(PlanLines(plan), (std::vector<std::string>{"content " + flags + c.newName,
                                                         std::string("time-only 00 ") + c.newName}))
        << c.newName;
  }
}

TEST(NameRulesTest, NewNamesThatWindowsTakesForOneAreRefusedNamingBoth) {
  ScratchDir d;
  Put(d / "old/a.txt", "a");
  Put(d / "new/\xD0\x94.txt", "upper");
  Put(d / "new/\xD0\xB4.txt", "lower");
  Tree tree;
  std::string error;
  EXPECT_FALSE(ScanFolder(d / "new", &tree, &error));
  EXPECT_NE(error.find("\xD0\x94.txt"), std::string::npos) << error;
  EXPECT_NE(error.find("\xD0\xB4.txt"), std::string::npos) << error;
}

TEST(BackupRulesTest, BackupThatWouldReplaceAProductFileIsNotMade) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> old, neu;  // name, content
    std::vector<std::string> want;                              // one-shot plan
    std::vector<std::string> reasons;                           // part of each noBackups line
  } cases[] = {
      {"product ships readme.OLD",
       {{"readme.txt", "1"}, {"readme.OLD", "kept"}},
       {{"readme.txt", "2"}, {"readme.OLD", "kept"}},
       {"content 02 readme.txt"},
       {"readme.OLD (new version)"}},
      {"readme.OLD changes too",
       {{"readme.txt", "1"}, {"readme.OLD", "a"}},
       {{"readme.txt", "2"}, {"readme.OLD", "b"}},
       // readme.OLD is its own backup name as well.
       {"content 02 readme.OLD", "content 02 readme.txt"},
       {"readme.OLD (new version)", "readme.OLD (new version)"}},
      {"readme.OLD only in the old version",
       {{"readme.txt", "1"}, {"readme.old", "a"}},
       {{"readme.txt", "2"}},
       {"content 02 readme.txt", "time-only 00 readme.old", "delete 40 readme.old"},
       {"readme.old (old version)"}},
      {"two files share d.OLD",
       {{"d.txt", "1"}, {"D.bin", "1"}},
       {{"d.txt", "2"}, {"D.bin", "2"}},
       {"content 00 D.bin", "content 02 d.txt"},
       {"the backup of D.bin"}},
      {"a file that is its own backup name",
       {{"x.OLD", "1"}},
       {{"x.OLD", "2"}},
       {"content 02 x.OLD"},
       {"x.OLD (new version)"}},
      {"the first dot decides, not the last",
       {{"a.b.txt", "1"}, {"a.OLD", "x"}, {"a.b.OLD", "y"}},
       {{"a.b.txt", "2"}, {"a.OLD", "x"}, {"a.b.OLD", "y"}},
       {"content 02 a.b.txt"},
       {"a.OLD (new version)"}},
      {"no clash keeps the backup",
       {{"e.txt", "1"}, {"f.txt", "1"}},
       {{"e.txt", "2"}, {"f.txt", "2"}},
       {"content 00 e.txt", "content 00 f.txt"},
       {}},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    MakeFolder(d / "old");
    MakeFolder(d / "new");
    for (const auto& f : c.old) Put(d / "old/" + f.first, f.second);
    for (const auto& f : c.neu) Put(d / "new/" + f.first, f.second);
    PlanOptions options;
    options.oneShot = true;
    Plan plan;
    std::string error;
    ASSERT_TRUE(Plan1(d, options, &plan, &error)) << c.what << ": " << error;
    EXPECT_EQ(PlanLines(plan), c.want) << c.what;
    ASSERT_EQ(plan.noBackups.size(), c.reasons.size()) << c.what;
    for (size_t i = 0; i < c.reasons.size(); i++) {
      EXPECT_NE(plan.noBackups[i].find(c.reasons[i]), std::string::npos)
          << c.what << ": " << plan.noBackups[i];
    }
  }
}

TEST(BackupRulesTest, TheResumableFormNeverBacksUpOverAProductFileEither) {
  ScratchDir d;
  Put(d / "old/readme.txt", "1");
  Put(d / "old/readme.OLD", "kept");
  Put(d / "new/readme.txt", "2");
  Put(d / "new/readme.OLD", "kept");
  Plan plan;
  std::string error;
  ASSERT_TRUE(Plan1(d, PlanOptions(), &plan, &error)) << error;
  EXPECT_EQ(PlanLines(plan), (std::vector<std::string>{"content 03 readme.txt", "time-only 00 readme.txt"}));
}

TEST(BackupRulesTest, AFileLeftOutByExcludeIsStillNoBackupName) {
  ScratchDir d;
  Put(d / "old/readme.txt", "1");
  Put(d / "old/readme.OLD", "the user's notes");
  Put(d / "new/readme.txt", "2");
  Put(d / "new/readme.OLD", "the user's notes");
  Tree old, neu;
  std::string error;
  ASSERT_TRUE(ScanFolder(d / "old", &old, &error, {"*.OLD"})) << error;
  ASSERT_TRUE(ScanFolder(d / "new", &neu, &error, {"*.OLD"})) << error;
  PlanOptions options;
  options.oneShot = true;
  Plan plan;
  ASSERT_TRUE(MakePlan({old}, neu, options, &plan, &error)) << error;
  EXPECT_EQ(PlanLines(plan), (std::vector<std::string>{"content 02 readme.txt"}));
  ASSERT_EQ(plan.noBackups.size(), 1u);
  EXPECT_NE(plan.noBackups[0].find("left out by --exclude"), std::string::npos) << plan.noBackups[0];
}

TEST(EmptyRulesTest, AnEmptyNewFileIsOneZeroLengthLiteralChunk) {
  ScratchDir d;
  Put(d / "old/keep.txt", "k");
  Put(d / "old/shrinks.txt", "not empty yet");
  Put(d / "new/keep.txt", "k");
  Put(d / "new/shrinks.txt", "");
  Put(d / "new/empty.txt", "");
  PlanOptions options;
  options.oneShot = true;
  Plan plan;
  std::string error;
  ASSERT_TRUE(Plan1(d, options, &plan, &error)) << error;
  // The changed file, which shows the folder holds the product, goes first.
  ASSERT_EQ(PlanLines(plan), (std::vector<std::string>{"content 00 shrinks.txt", "create 20 empty.txt"}));
  BuildOptions build;
  build.quiet = true;
  writer::Bytes container;
  BuildStats stats;
  ASSERT_TRUE(BuildContainer(plan, build, &container, &stats, &error)) << error;
  EXPECT_EQ(stats.chunks, 2u);
  // Each record's body is the chunk word 0: a literal of no bytes.
  for (const char* name : {"empty.txt", "shrinks.txt"}) {
    std::string bytes(container.begin(), container.end());
    size_t at = bytes.find(std::string(name) + '\0');
    ASSERT_NE(at, std::string::npos) << name;
    at = bytes.find('\0', bytes.find('\0', at + strlen(name) + 1) + 1);  // description, folder
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_EQ(bytes.substr(at + 1, 2), std::string("\0\0", 2)) << name;
  }
}

TEST(EmptyRulesTest, AnEmptyNewVersionIsRefusedUnlessAsked) {
  ScratchDir d;
  Put(d / "old/a.txt", "a");
  Put(d / "old/b.txt", "b");
  MakeFolder(d / "new");
  Plan plan;
  std::string error;
  EXPECT_FALSE(Plan1(d, PlanOptions(), &plan, &error));
  EXPECT_NE(error.find("--allow-empty-new"), std::string::npos) << error;
  PlanOptions allow;
  allow.allowEmptyNew = true;
  ASSERT_TRUE(Plan1(d, allow, &plan, &error)) << error;
  EXPECT_EQ(PlanLines(plan), (std::vector<std::string>{"create 20 a.txt", "content 03 a.txt",
                                                       "time-only 00 a.txt", "delete 40 a.txt",
                                                       "create 20 b.txt", "content 03 b.txt",
                                                       "time-only 00 b.txt", "delete 40 b.txt"}));
}

// Record(kind, flags, dir, name): a planned record with only its path.
PlannedRecord Record(RecordKind kind, uint8_t flags, const std::string& dir, const std::string& name) {
  PlannedRecord r;
  r.kind = kind;
  r.flags = flags;
  r.dir = dir;
  r.name = name;
  r.shownPath = JoinPath(dir, name);
  return r;
}

TEST(LimitRulesTest, PathsMustFitUnderTheShortestProductFolder) {
  // 240 characters of folder, then the name: the path under "C:\" is
  // 3 + 241 + the name's length.
  std::string dir(240, 'd');
  struct Case {
    const char* what;
    PlannedRecord record;
    bool refused;
    size_t longestFolder;  // for a warning at DEFAULT_PRODUCT_FOLDER; 0: none
  } cases[] = {
      {"delete, 256 characters", Record(KIND_DELETE, RF_DELETE, "", std::string(256, 'x')), false, 3},
      {"delete, 257 characters", Record(KIND_DELETE, RF_DELETE, "", std::string(257, 'x')), true, 0},
      // UPDATE.TMP (10) beside a short name decides: 241 + 10 = 251.
      {"create in a deep folder", Record(KIND_CREATE, RF_CREATE, dir, "a"), false, 8},
      {"create, UPDATE.TMP too long", Record(KIND_CREATE, RF_CREATE, dir + "ddddddd", "a"), true, 0},
      // The backup "n.OLD" is shorter than "n.longextension"; the name decides.
      {"content, long extension", Record(KIND_CONTENT, 0, dir, "n.longextension"), false, 3},
      // The backup of "abcdefghijklmn" is "abcdefghijklmn.OLD", longer.
      {"content, backup decides", Record(KIND_CONTENT, 0, dir, "abcdefghijklmn"), true, 0},
      {"content, no backup", Record(KIND_CONTENT, RF_NO_BACKUP, dir, "abcdefghijklmn"), false, 4},
      // Double-byte characters count once against 259 but twice against 511 bytes.
      // 0x88 0x88 is one double-byte character: it counts once against 259
      // characters, twice against the 511 bytes of the path buffer.
      {"double-byte, 252 characters", Record(KIND_DELETE, RF_DELETE, "", std::string(252 * 2, '\x88')), false, 7},
      {"double-byte, 510 bytes", Record(KIND_DELETE, RF_DELETE, "", std::string(255 * 2, '\x88')), true, 0},
      // The exact ends: 259 characters and 511 bytes under "C:\".
      {"double-byte, 508 bytes", Record(KIND_DELETE, RF_DELETE, "", std::string(254 * 2, '\x88')), false, 3},
      {"double-byte, 509 bytes",
       Record(KIND_DELETE, RF_DELETE, "", std::string(254 * 2, '\x88') + "x"), true, 0},
      {"create, UPDATE.TMP at 259 characters", Record(KIND_CREATE, RF_CREATE, dir + "ddddd", "a"), false, 3},
      {"create, UPDATE.TMP at 260 characters", Record(KIND_CREATE, RF_CREATE, dir + "dddddd", "a"), true, 0},
      {"content, backup at 259 characters", Record(KIND_CONTENT, 0, dir, "abcdefghijk"), false, 3},
      {"content, backup at 260 characters", Record(KIND_CONTENT, 0, dir, "abcdefghijkl"), true, 0},
      {"short", Record(KIND_CONTENT, 0, "sub", "file.txt"), false, 0},
  };
  for (const Case& c : cases) {
    Plan plan;
    plan.records.push_back(c.record);
    std::vector<std::string> warnings;
    std::string error;
    bool ok = CheckPathLimits(plan, DEFAULT_PRODUCT_FOLDER, &warnings, &error);
    EXPECT_EQ(!ok, c.refused) << c.what << ": " << error;
    if (c.refused) {
      EXPECT_NE(error.find("259 characters"), std::string::npos) << c.what << ": " << error;
      continue;
    }
    if (c.longestFolder == 0) {
      EXPECT_TRUE(warnings.empty()) << c.what << ": " << warnings[0];
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.what;
      EXPECT_NE(warnings[0].find("at most " + std::to_string(c.longestFolder) + " characters"),
                std::string::npos)
          << c.what << ": " << warnings[0];
    }
  }
}

TEST(LimitRulesTest, TheThirtyTwoBitStubRefusesWhatItCannotHold) {
  const uint64_t MIB = 1 << 20;
  struct Case {
    const char* what;
    RecordKind kind;
    uint64_t exe, old, neu;
    bool is32Bit, largeAddressAware, refused;
  } cases[] = {
      {"small update", KIND_CONTENT, 1 * MIB, 100 * MIB, 100 * MIB, true, false, false},
      {"768 MiB content, plain", KIND_CONTENT, 1 * MIB, 768 * MIB, 768 * MIB, true, false, true},
      {"768 MiB content, large-address-aware", KIND_CONTENT, 1 * MIB, 768 * MIB, 768 * MIB, true, true, false},
      {"768 MiB content, 64-bit", KIND_CONTENT, 1 * MIB, 768 * MIB, 768 * MIB, false, false, false},
      {"1.1 GiB create, plain", KIND_CREATE, 1126 * MIB, 0, 1126 * MIB, true, false, true},
      {"1.1 GiB create, large-address-aware", KIND_CREATE, 1126 * MIB, 0, 1126 * MIB, true, true, true},
      {"900 MiB create, large-address-aware", KIND_CREATE, 901 * MIB, 0, 900 * MIB, true, true, false},
      {"500 MiB touch, plain", KIND_TOUCH, 1 * MIB, 500 * MIB, 500 * MIB, true, false, false},
      {"delete", KIND_DELETE, 1 * MIB, 1900 * MIB, 0, true, false, false},
  };
  for (const Case& c : cases) {
    Plan plan;
    PlannedRecord r = Record(c.kind, 0, "", "big.bin");
    r.oldSize = c.old;
    r.newSize = c.neu;
    plan.records.push_back(r);
    StubKind stub;
    stub.is32Bit = c.is32Bit;
    stub.largeAddressAware = c.largeAddressAware;
    std::string error;
    EXPECT_EQ(!CheckMemory(plan, c.exe, stub, &error), c.refused) << c.what << ": " << error;
    if (c.refused) {
      EXPECT_NE(error.find("--stub win64"), std::string::npos) << error;
      EXPECT_NE(error.find("big.bin"), std::string::npos) << error;
    }
  }
}

TEST(LimitRulesTest, BeforeTheDiffACreatedFileCountsInTheExecutable) {
  const uint64_t MIB = 1 << 20;
  Plan plan;
  PlannedRecord r = Record(KIND_CREATE, RF_CREATE, "", "big.bin");
  r.newSize = 1000 * MIB;  // the executable holds it once, the read-back once more
  plan.records.push_back(r);
  StubKind stub;
  stub.is32Bit = true;
  stub.largeAddressAware = true;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(CheckLimits(plan, DEFAULT_PRODUCT_FOLDER, 20000, stub, &warnings, &error));
  EXPECT_NE(error.find("its own file 1001 MiB"), std::string::npos) << error;
  plan.records[0].newSize = 900 * MIB;
  EXPECT_TRUE(CheckLimits(plan, DEFAULT_PRODUCT_FOLDER, 20000, stub, &warnings, &error)) << error;
}

}  // namespace
}  // namespace mkupdate
