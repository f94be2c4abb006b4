// Running a maker-made update again. In its default form, and with
// --no-backup: ended at each platform call in turn the way a power cut or a
// killed process ends it (a forked child leaves at once, no cleanup), then
// run again, it always reaches the new version with the success box, and at
// no moment was any file's content off the disk; run again after it
// completed, it ends with the success box and changes nothing; a file the
// user changed stops it with the CRC box before that file is touched.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "pack/builder.h"
#include "plan/planner.h"
#include "support/product.h"
#include "scan/tree_scan.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::Product;
using support::RandomBytes;

// One file of the product across the two versions; empty bytes: absent.
struct ProductFile {
  std::string name;  // '/' between folders
  Bytes old, neu;
  time_t oldTime, newTime;
};

const time_t OLD_TIME = 1500000000;
const time_t NEW_TIME = 1600000000;

// Changed(bytes, seed): bytes with a changed run, a cut and a tail.
Bytes Changed(Bytes bytes, uint8_t seed) {
  for (size_t i = 200; i < 300; i++) bytes[i] ^= seed;
  bytes.erase(bytes.begin() + 1000, bytes.begin() + 1100);
  bytes.insert(bytes.end(), 300, seed);
  return bytes;
}

// TheProduct(): two changed files in the top folder, one in a sub folder,
// one new, one removed, one with only a new time, one unchanged; a new
// file two folders deep that no old folder holds (named to come first in
// the container's path order), and a removed folder holding a file and a
// folder with another.
std::vector<ProductFile> TheProduct() {
  Bytes a = RandomBytes(3000, 1), b = RandomBytes(2500, 2), c = RandomBytes(4000, 3);
  Bytes t = RandomBytes(700, 4), u = RandomBytes(500, 5);
  return {
      {"A.DAT", a, Changed(a, 0x11), OLD_TIME, NEW_TIME},
      {"B.DAT", b, Changed(b, 0x22), OLD_TIME, NEW_TIME + 2},
      {"R.DAT", RandomBytes(300, 6), Bytes(), OLD_TIME, 0},
      {"T.DAT", t, t, OLD_TIME, NEW_TIME + 4},
      {"U.DAT", u, u, OLD_TIME, OLD_TIME},
      {"SUB/C.DAT", c, Changed(c, 0x33), OLD_TIME, NEW_TIME + 6},
      {"SUB/N.DAT", Bytes(), RandomBytes(1200, 7), 0, NEW_TIME + 8},
      {"3RD/LIB/P.DAT", Bytes(), RandomBytes(900, 10), 0, NEW_TIME + 10},
      {"GONE/G.DAT", RandomBytes(400, 11), Bytes(), OLD_TIME, 0},
      {"GONE/IN/H.DAT", RandomBytes(600, 12), Bytes(), OLD_TIME, 0},
  };
}

// FolderOf(name): "" or "SUB/".
std::string FolderOf(const std::string& name) {
  size_t cut = name.rfind('/');
  return cut == std::string::npos ? "" : name.substr(0, cut + 1);
}

// BackupOf(name): the backup the update executable makes of name.
std::string BackupOf(const std::string& name) {
  return name.substr(0, name.find('.')) + ".OLD";
}

void SetMTime(const std::string& path, time_t t) {
  struct timespec times[2] = {};
  times[0].tv_sec = t;
  times[1].tv_sec = t;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// WriteVersion(root, files, neu): one version of the product below root,
// with the folders its files lie in and no other.
void WriteVersion(const std::string& root, const std::vector<ProductFile>& files, bool neu) {
  mkdir(root.c_str(), 0777);
  for (const ProductFile& f : files) {
    const Bytes& bytes = neu ? f.neu : f.old;
    if (bytes.empty()) continue;
    std::string path = root + "/" + f.name;
    std::filesystem::create_directories(root + "/" + FolderOf(f.name));
    ASSERT_TRUE(host_only::WriteWholeFile(path, bytes)) << path;
    SetMTime(path, neu ? f.newTime : f.oldTime);
  }
}

// MakeContainer(files, noBackup, oneShot, otherOld, lenient): the maker's
// container from the two versions, in its default form unless oneShot; with
// otherOld, from its old files as a second old version too (--from); with
// --lenient's records when lenient. Made before the product that runs it:
// its scratch folder resets the host body.
Bytes MakeContainer(const std::vector<ProductFile>& files, bool noBackup, bool oneShot = false,
                    const std::vector<ProductFile>* otherOld = nullptr, bool lenient = false) {
  Product scratch;  // a temporary folder for the trees
  std::string oldRoot = scratch.HostPath("old"), newRoot = scratch.HostPath("new");
  WriteVersion(oldRoot, files, false);
  WriteVersion(newRoot, files, true);
  std::vector<mkupdate::Tree> oldTrees(otherOld ? 2 : 1);
  mkupdate::Tree newTree;
  std::string error;
  EXPECT_TRUE(mkupdate::ScanFolder(oldRoot, &oldTrees[0], &error)) << error;
  if (otherOld) {
    std::string otherRoot = scratch.HostPath("other");
    WriteVersion(otherRoot, *otherOld, false);
    EXPECT_TRUE(mkupdate::ScanFolder(otherRoot, &oldTrees[1], &error)) << error;
  }
  EXPECT_TRUE(mkupdate::ScanFolder(newRoot, &newTree, &error)) << error;
  mkupdate::PlanOptions options;
  options.noBackup = noBackup;
  options.oneShot = oneShot;
  options.multiVersion = otherOld != nullptr;
  options.lenient = lenient;
  mkupdate::Plan plan;
  EXPECT_TRUE(mkupdate::MakePlan(oldTrees, newTree, options, &plan, &error)) << error;
  mkupdate::BuildOptions build;
  build.quiet = true;
  build.diff.threads = 1;
  Bytes container;
  mkupdate::BuildStats stats;
  EXPECT_TRUE(mkupdate::BuildContainer(plan, build, &container, &stats, &error)) << error;
  return container;
}

// SetUpOld(p, files, container): the old version installed with the update.
void SetUpOld(Product* p, const std::vector<ProductFile>& files, const Bytes& container) {
  WriteVersion(p->dir, files, false);
  p->Pack(container);
}

// NothingLost(p, files, noBackup): every file's old or new content is on the
// disk: at its name, or (its name empty) as UPDATE.TMP beside it; a backup,
// where one stands, holds the old content.
::testing::AssertionResult NothingLost(const Product& p, const std::vector<ProductFile>& files,
                                       bool noBackup) {
  for (const ProductFile& f : files) {
    std::string backup = BackupOf(f.name);
    bool changed = !f.old.empty() && !f.neu.empty() && f.old != f.neu;
    if (p.Exists(backup) && !(changed && !noBackup && p.Read(backup) == f.old))
      return ::testing::AssertionFailure() << backup << " should not be there as it is";
    if (!p.Exists(f.name)) {
      if (f.old.empty() || f.neu.empty()) continue;  // not created yet, or deleted
      if (p.Read(FolderOf(f.name) + "UPDATE.TMP") == f.neu) continue;
      return ::testing::AssertionFailure() << f.name << " gone, and UPDATE.TMP lacks its new content";
    }
    Bytes there = p.Read(f.name);
    if (there != f.old && there != f.neu)
      return ::testing::AssertionFailure() << f.name << " holds neither version";
  }
  return ::testing::AssertionSuccess();
}

// InTheWindow(p, files): some changed file is missing, its new content
// waiting as UPDATE.TMP: the state only the rerun's take-up can finish.
bool InTheWindow(const Product& p, const std::vector<ProductFile>& files) {
  for (const ProductFile& f : files) {
    bool changed = !f.old.empty() && !f.neu.empty() && f.old != f.neu;
    if (changed && !p.Exists(f.name) && p.Read(FolderOf(f.name) + "UPDATE.TMP") == f.neu) return true;
  }
  return false;
}

// Entries(root): every file and folder below root by its relative path,
// folders ending in '/', update.exe not counted.
std::set<std::string> Entries(const std::string& root) {
  std::set<std::string> entries;
  std::error_code failure;
  for (auto it = std::filesystem::recursive_directory_iterator(root, failure);
       !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure)) {
    std::string rel = std::filesystem::relative(it->path(), root).string();
    if (rel == "update.exe") continue;
    entries.insert(it->is_directory() ? rel + "/" : rel);
  }
  return entries;
}

// NewEntries(files, noBackup): what the new version holds, with a backup
// of each changed file unless noBackup: every file, and every folder that
// one lies in.
std::set<std::string> NewEntries(const std::vector<ProductFile>& files, bool noBackup) {
  std::set<std::string> entries;
  for (const ProductFile& f : files) {
    bool changed = !f.old.empty() && !f.neu.empty() && f.old != f.neu;
    if (f.neu.empty()) continue;
    entries.insert(f.name);
    if (changed && !noBackup) entries.insert(BackupOf(f.name));
    for (size_t cut = f.name.find('/'); cut != std::string::npos; cut = f.name.find('/', cut + 1))
      entries.insert(f.name.substr(0, cut + 1));
  }
  return entries;
}

// IsNewVersion(p, files, noBackup): exactly the new version, names, bytes
// and times, with a backup of each changed file unless noBackup, its
// folders and no other, and no UPDATE.TMP anywhere.
::testing::AssertionResult IsNewVersion(const Product& p, const std::vector<ProductFile>& files,
                                        bool noBackup) {
  for (const ProductFile& f : files) {
    std::string backup = BackupOf(f.name);
    bool changed = !f.old.empty() && !f.neu.empty() && f.old != f.neu;
    if (changed && !noBackup) {
      if (p.Read(backup) != f.old || p.MTime(backup) != f.oldTime)
        return ::testing::AssertionFailure() << backup << " is not the old file";
    }
    if (f.neu.empty()) continue;
    if (p.Read(f.name) != f.neu) return ::testing::AssertionFailure() << f.name << " not new";
    if (p.MTime(f.name) != f.newTime)
      return ::testing::AssertionFailure() << f.name << " time " << p.MTime(f.name)
                                           << " instead of " << f.newTime;
  }
  std::set<std::string> there = Entries(p.dir), wanted = NewEntries(files, noBackup);
  for (const std::string& e : there) {
    if (!wanted.count(e)) return ::testing::AssertionFailure() << e << " is left over";
  }
  for (const std::string& e : wanted) {
    if (!there.count(e)) return ::testing::AssertionFailure() << e << " is missing";
  }
  return ::testing::AssertionSuccess();
}

// RunCrashingAt(p, n): one run of p's update in a forked child that ends at
// its nth platform call; the child's exit code: CRASH_EXIT_CODE, or 0 when
// the run ended before its nth call. The parent's host body is untouched.
int RunCrashingAt(Product* p, uint32_t n) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    host::CrashAtCall(n);
    p->Run();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// RunCrashLoop(noBackup, crashTheRerun): every call of the first run in
// turn as the moment of the crash, each followed by a run again to its end;
// with crashTheRerun that second run is cut too, at a call that moves with
// the first one, and a third run finishes.
void RunCrashLoop(bool noBackup, bool crashTheRerun) {
  std::vector<ProductFile> files = TheProduct();
  Bytes container = MakeContainer(files, noBackup);
  ASSERT_FALSE(::testing::Test::HasFailure());
  uint32_t crashes = 0, reached = 0, window = 0, secondCrashes = 0;
  for (uint32_t n = 1;; n++) {
    SCOPED_TRACE(testing::Message() << "crash at call " << n);
    Product p;
    SetUpOld(&p, files, container);
    int code = RunCrashingAt(&p, n);
    ASSERT_TRUE(code == 0 || code == host::CRASH_EXIT_CODE) << "the run ended with " << code;
    if (code == 0) {
      // Past the last call: the uninterrupted run, which must be complete.
      EXPECT_TRUE(IsNewVersion(p, files, noBackup));
      break;
    }
    crashes++;
    EXPECT_TRUE(NothingLost(p, files, noBackup));
    if (InTheWindow(p, files)) window++;
    if (crashTheRerun) {
      uint32_t m = 1 + (n * 37) % 150;
      SCOPED_TRACE(testing::Message() << "and the run again at call " << m);
      int again = RunCrashingAt(&p, m);
      ASSERT_TRUE(again == 0 || again == host::CRASH_EXIT_CODE) << "the run ended with " << again;
      if (again == host::CRASH_EXIT_CODE) secondCrashes++;
      EXPECT_TRUE(NothingLost(p, files, noBackup));
    }
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    EXPECT_TRUE(IsNewVersion(p, files, noBackup));
    if (::testing::Test::HasFailure()) return;  // one broken moment, not all that follow
    reached++;
  }
  EXPECT_GT(crashes, 100u);
  EXPECT_EQ(crashes, reached);
  // One point per changed file lies between its old file's removal and the
  // final rename.
  EXPECT_EQ(3u, window);
  if (crashTheRerun) {
    EXPECT_GT(secondCrashes, crashes / 2);
  }
  printf("%s: %u crash points (%u with a file missing and its UPDATE.TMP waiting)%s, "
         "every run to the end reached the new version\n",
         noBackup ? "--no-backup" : "default", crashes, window,
         crashTheRerun ? (", the run again cut too at " + std::to_string(secondCrashes) + " of them").c_str() : "");
}

TEST(CrashLoop, DefaultFormFinishesAfterACrashAtAnyCall) { RunCrashLoop(false, false); }

TEST(CrashLoop, NoBackupFormFinishesAfterACrashAtAnyCall) { RunCrashLoop(true, false); }

TEST(CrashLoop, DefaultFormFinishesAfterTwoCrashes) { RunCrashLoop(false, true); }

TEST(CrashLoop, NoBackupFormFinishesAfterTwoCrashes) { RunCrashLoop(true, true); }

TEST(SecondRun, CompletedUpdateRunAgain) {
  std::vector<ProductFile> files = TheProduct();
  struct Case {
    bool noBackup, oneShot;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "no backup " << c.noBackup << ", one-shot " << c.oneShot);
    Bytes container = MakeContainer(files, c.noBackup, c.oneShot);
    Product p;
    SetUpOld(&p, files, container);
    EXPECT_EQ(0, p.Run());
    ASSERT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    ASSERT_TRUE(IsNewVersion(p, files, c.noBackup));
    host::Reset();
    host::SetModulePath(p.WinPath("update.exe").c_str());
    EXPECT_EQ(0, p.Run());
    if (c.oneShot) {
      // The one-shot form stops at the first file it replaced before.
      EXPECT_TRUE(p.BoxesAre({{BOX_OLD_CRC_MISMATCH, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
    } else {
      EXPECT_TRUE(p.BoxesAre({{BOX_SUCCESS, ""}})) << p.DescribeBoxes();
    }
    EXPECT_TRUE(IsNewVersion(p, files, c.noBackup));
  }
}

TEST(SecondRun, FileChangedByTheUserStopsTheRunUntouched) {
  std::vector<ProductFile> files = TheProduct();
  for (bool noBackup : {false, true}) {
    SCOPED_TRACE(testing::Message() << "no backup " << noBackup);
    Bytes container = MakeContainer(files, noBackup);
    Product p;
    SetUpOld(&p, files, container);
    Bytes mine = support::BytesOf("B.DAT as the user left it");
    p.Write("B.DAT", mine);
    SetMTime(p.HostPath("B.DAT"), OLD_TIME + 1);
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_OLD_CRC_MISMATCH, p.WinPath("B.DAT")}})) << p.DescribeBoxes();
    EXPECT_EQ(mine, p.Read("B.DAT"));
    EXPECT_EQ(OLD_TIME + 1, p.MTime("B.DAT"));
    EXPECT_FALSE(p.Exists("B.OLD"));
    EXPECT_FALSE(p.Exists("UPDATE.TMP"));
    // The records before it stay applied; those after it never ran.
    EXPECT_EQ(files[0].neu, p.Read("A.DAT"));
    EXPECT_EQ(files[2].old, p.Read("R.DAT"));
  }
}

}  // namespace

namespace {

// TheRemovingProduct(): a configuration file the new version drops, named
// to come before the changed file, as a folder of another program may hold
// one of that name too.
std::vector<ProductFile> TheRemovingProduct() {
  Bytes main = RandomBytes(2000, 8);
  return {
      {"CONFIG.INI", support::BytesOf("vendor config"), Bytes(), OLD_TIME, 0},
      {"MAIN.DAT", main, Changed(main, 0x44), OLD_TIME, NEW_TIME},
  };
}

// The maker's forms a removed file is tried with.
struct Form {
  const char* what;
  bool noBackup, oneShot, lenient;
};
const Form FORMS[] = {{"default", false, false, false},
                      {"no backup", true, false, false},
                      {"one-shot", false, true, false}};

TEST(RemovedFile, EditedByTheUserStopsTheRunUntouched) {
  std::vector<ProductFile> files = TheRemovingProduct();
  // The guard of a removal stays strict under --lenient: a file the user
  // edited is never deleted.
  std::vector<Form> forms(FORMS, FORMS + 3);
  forms.push_back({"lenient", false, false, true});
  forms.push_back({"lenient, one-shot", false, true, true});
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    Bytes container = MakeContainer(files, form.noBackup, form.oneShot, nullptr, form.lenient);
    Product p;
    SetUpOld(&p, files, container);
    Bytes mine = support::BytesOf("user's own settings, edited");
    p.Write("CONFIG.INI", mine);
    SetMTime(p.HostPath("CONFIG.INI"), OLD_TIME + 1);
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_OLD_CRC_MISMATCH, p.WinPath("CONFIG.INI")}})) << p.DescribeBoxes();
    EXPECT_EQ(mine, p.Read("CONFIG.INI"));
    EXPECT_EQ(OLD_TIME + 1, p.MTime("CONFIG.INI"));
    EXPECT_FALSE(p.Exists("CONFIG.OLD"));
    EXPECT_FALSE(p.Exists("UPDATE.TMP"));
    // Every other record ran before the check.
    EXPECT_EQ(files[1].neu, p.Read("MAIN.DAT"));
  }
}

TEST(RemovedFile, RunInAnotherProgramsFolderDeletesNothing) {
  std::vector<ProductFile> files = TheRemovingProduct();
  for (const Form& form : FORMS) {
    SCOPED_TRACE(form.what);
    Bytes container = MakeContainer(files, form.noBackup, form.oneShot);
    Product p;
    Bytes theirs = support::BytesOf("another program's config"), photo = RandomBytes(900, 9);
    p.Write("CONFIG.INI", theirs);
    p.Write("PHOTO.JPG", photo);
    p.Pack(container);
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_TOUCH_OPEN, p.WinPath("MAIN.DAT")}})) << p.DescribeBoxes();
    EXPECT_EQ(theirs, p.Read("CONFIG.INI"));
    EXPECT_EQ(photo, p.Read("PHOTO.JPG"));
    EXPECT_EQ(2u, Entries(p.dir).size());
  }
}

}  // namespace

namespace {

// An older version of TheProduct for the --from form: A.DAT other still,
// SUB/C.DAT and B.DAT not there yet, and neither the folder GONE nor SUB.
std::vector<ProductFile> AnOlderProduct() {
  std::vector<ProductFile> files = TheProduct();
  std::vector<ProductFile> older;
  for (ProductFile f : files) {
    if (f.name == "B.DAT" || f.name.find('/') != std::string::npos) f.old.clear();
    if (f.name == "A.DAT") f.old = Changed(f.old, 0x55);
    older.push_back(f);
  }
  return older;
}

// An update started from a folder that holds no version of the product (a
// user's downloads) stops with the loader's box at the first file before
// anything is made there, in every form, though a new folder's file comes
// first in path order.
TEST(WrongFolder, EveryFormChangesNothingInAnEmptyFolder) {
  std::vector<ProductFile> files = TheProduct(), older = AnOlderProduct();
  struct Case {
    const char* what;
    bool noBackup, oneShot;
    const std::vector<ProductFile>* otherOld;
  } cases[] = {{"default", false, false, nullptr},
               {"no backup", true, false, nullptr},
               {"one-shot", false, true, nullptr},
               {"from two old versions", false, false, &older}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes container = MakeContainer(files, c.noBackup, c.oneShot, c.otherOld);
    Product p;
    p.Pack(container);
    EXPECT_EQ(0, p.Run());
    EXPECT_TRUE(p.BoxesAre({{BOX_LOAD_OPEN, p.WinPath("A.DAT")}})) << p.DescribeBoxes();
    EXPECT_TRUE(Entries(p.dir).empty()) << *Entries(p.dir).begin();
  }
}

}  // namespace
