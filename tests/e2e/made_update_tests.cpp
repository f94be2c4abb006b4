// An update made by the real mkupdate from a fixture product, applied by the
// real update.exe (32 and 64 bit) under Wine: Japanese names (one whose
// first character ends in the byte 0x5C), a subfolder, an empty new file,
// a new and a removed file, a product file named like a backup, two
// changed files that share a backup name, new folders three deep (one of
// them named with that 0x5C byte) and a removed folder holding another.
// The folder must then hold exactly the new version, its folders and the
// backups the maker promised.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_only/writer.h"
#include "harness.h"
#include "host_programs.h"
#include "support/boxes.h"
#include "ui/messages.h"

namespace {

namespace fs = std::filesystem;
using writer::Bytes;

using e2e::NEW_TIME;
using e2e::OLD_TIME;

// Names in UTF-8: 日本語.txt, データ/設定.ini, sub/表示.TXT (表 is 0x95 0x5C
// in code page 932), 新規.txt.
const std::string JAPANESE = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
const std::string DATA_DIR = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";
const std::string SETTINGS = "\xe8\xa8\xad\xe5\xae\x9a";
const std::string SHOW = "\xe8\xa1\xa8\xe7\xa4\xba";
const std::string ADDED = "\xe6\x96\xb0\xe8\xa6\x8f";

// One file of the product: its bytes in each version (absent: not there)
// and its time in the new one.
struct ProductFile {
  std::string path;  // UTF-8, '/' between folders
  bool inOld, inNew;
  std::string old, neu;
  int64_t newTime;
};

std::vector<ProductFile> TheProduct() {
  std::string big(5000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + i % 23);
  return {
      {"readme.txt", true, true, "version 1\r\n", "version 2\r\n", NEW_TIME},
      // A product file with the backup name of readme.txt: never replaced.
      {"readme.OLD", true, true, "notes kept by the product", "notes kept by the product",
       OLD_TIME},
      {JAPANESE + ".txt", true, true, "\xe5\x8f\xa4\xe3\x81\x84", "\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84",
       NEW_TIME + 1},
      {DATA_DIR + "/" + SETTINGS + ".ini", true, true, big, big.substr(0, 2000) + "x" + big.substr(2000),
       NEW_TIME + 2},
      {"sub/" + SHOW + ".TXT", true, true, "show 1", "show 2", NEW_TIME + 3},
      {"sub/empty.dat", false, true, "", "", NEW_TIME + 4},
      {ADDED + ".txt", false, true, "", "added", NEW_TIME + 5},
      {"gone.dat", true, false, "removed", "", 0},
      {"same.dat", true, true, "unchanged", "unchanged", OLD_TIME},
      // Two changed files whose backups would both be d.OLD.
      {"d.txt", true, true, "d text 1", "d text 2", NEW_TIME + 6},
      {"d.bin", true, true, "d bin 1", "d bin 2", NEW_TIME + 7},
      // The backup name ends the name at its first dot: a.OLD.
      {"a.b.txt", true, true, "ab 1", "ab 2", NEW_TIME + 8},
      // New folders, first in path order, one named 表示; a removed folder with
      // one inside.
      {"Plugins/" + SHOW + "/deep/new.dll", false, true, "", "plugin", NEW_TIME + 9},
      {"Plugins/readme.txt", false, true, "", "about plugins", NEW_TIME + 10},
      {"legacy/old.dll", true, false, "legacy code", "", 0},
      {"legacy/lib/older.dll", true, false, "older code", "", 0},
  };
}

// FolderOf(path): the folder part of a relative path, "" at the top.
std::string FolderOf(const std::string& path) {
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// TheNewFolders(): every folder a file of the new version lies in.
std::set<std::string> TheNewFolders() {
  std::set<std::string> folders;
  for (const ProductFile& f : TheProduct()) {
    if (!f.inNew) continue;
    for (std::string dir = FolderOf(f.path); !dir.empty(); dir = FolderOf(dir)) folders.insert(dir);
  }
  return folders;
}

// FoldersBelow(root): every folder below root by its relative path.
std::set<std::string> FoldersBelow(const std::string& root) {
  std::set<std::string> folders;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) folders.insert(fs::relative(e.path(), root).string());
  }
  return folders;
}

// The backups the maker promises for this product: the first dot of the
// name decides (a.b.txt keeps a.OLD); readme.txt keeps none (readme.OLD is a product file), and
// of d.bin and d.txt only d.bin, the first in the container, keeps d.OLD.
std::map<std::string, std::string> TheBackups() {
  return {
      {JAPANESE + ".OLD", "\xe5\x8f\xa4\xe3\x81\x84"},
      {DATA_DIR + "/" + SETTINGS + ".OLD", TheProduct()[3].old},
      {"sub/" + SHOW + ".OLD", "show 1"},
      {"d.OLD", "d bin 1"},
      {"a.OLD", "ab 1"},
  };
}

// WriteVersion(root, neu): one version of the product below root.
void WriteVersion(const std::string& root, bool neu) {
  fs::create_directories(root);
  for (const ProductFile& f : TheProduct()) {
    if (!(neu ? f.inNew : f.inOld)) continue;
    fs::create_directories(root + "/" + FolderOf(f.path));
    const std::string& text = neu ? f.neu : f.old;
    ASSERT_TRUE(e2e::WriteBytes(root + "/" + f.path, Bytes(text.begin(), text.end())));
    ASSERT_TRUE(e2e::SetLastWriteUtc(root + "/" + f.path, neu ? f.newTime : OLD_TIME));
  }
}

TEST(MadeUpdate, FixtureProductUnderWineEndsAsTheNewVersion) {
  for (const e2e::Stub& stub : e2e::BothStubs()) {
    SCOPED_TRACE(stub.arch);
    ASSERT_TRUE(e2e::Exists(stub.path)) << "build it with cmake --preset " << stub.arch;
    std::string work = e2e::ProductFolder("MadeUpdate_work_" + stub.arch);
    WriteVersion(work + "/old", false);
    WriteVersion(work + "/new", true);
    std::string exe = work + "/update.exe";
    std::string log;
    ASSERT_TRUE(
        e2e::MakeUpdate(stub.path, work + "/old", work + "/new", exe, "--time-zone UTC", &log))
        << log;

    // The product folder starts as a copy of the old version.
    std::string folder = e2e::ProductFolder("MadeUpdate_" + stub.arch);
    fs::copy(work + "/old", folder,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const ProductFile& f : TheProduct()) {
      if (f.inOld) {
        ASSERT_TRUE(e2e::SetLastWriteUtc(folder + "/" + f.path, OLD_TIME));
      }
    }
    fs::copy_file(exe, folder + "/update.exe");
    e2e::RunOptions options;
    options.tz = "UTC0";
    e2e::RunResult result = e2e::RunInWine(folder, options);
    ASSERT_TRUE(e2e::EndedWithSuccessBox(result)) << e2e::Describe(result);

    // Exactly the new version, with its times, and the promised backups.
    std::map<std::string, Bytes> wanted;
    for (const ProductFile& f : TheProduct()) {
      if (f.inNew) wanted[f.path] = Bytes(f.neu.begin(), f.neu.end());
    }
    for (const auto& b : TheBackups()) wanted[b.first] = Bytes(b.second.begin(), b.second.end());
    std::map<std::string, Bytes> got = e2e::FilesBelow(folder);
    std::vector<std::string> gotNames, wantedNames;
    for (const auto& g : got) gotNames.push_back(g.first);
    for (const auto& w : wanted) wantedNames.push_back(w.first);
    EXPECT_EQ(gotNames, wantedNames);
    for (const auto& w : wanted) {
      auto g = got.find(w.first);
      if (g == got.end()) continue;
      EXPECT_TRUE(g->second == w.second) << w.first << " holds other bytes";
    }
    for (const ProductFile& f : TheProduct()) {
      if (f.inNew) {
        EXPECT_EQ(e2e::LastWriteUtc(folder + "/" + f.path), f.newTime) << f.path;
      }
    }
    // A backup keeps the old file's time.
    EXPECT_EQ(e2e::LastWriteUtc(folder + "/d.OLD"), OLD_TIME);
    // The new folders made, the removed ones gone, no other.
    EXPECT_EQ(FoldersBelow(folder), TheNewFolders());
  }
}

// An update started from a folder that holds no version of the product,
// as from a user's downloads: it stops with the loader's box naming the
// first file it checks and leaves the folder as it was, without a file or
// folder of the product, though the new folders' files come first in path
// order.
TEST(MadeUpdate, StartedInAnEmptyFolderChangesNothingUnderWine) {
  for (const e2e::Stub& stub : e2e::BothStubs()) {
    SCOPED_TRACE(stub.arch);
    ASSERT_TRUE(e2e::Exists(stub.path)) << "build it with cmake --preset " << stub.arch;
    std::string work = e2e::ProductFolder("WrongFolder_work_" + stub.arch);
    WriteVersion(work + "/old", false);
    WriteVersion(work + "/new", true);
    std::string exe = work + "/update.exe", log;
    ASSERT_TRUE(
        e2e::MakeUpdate(stub.path, work + "/old", work + "/new", exe, "--time-zone UTC", &log))
        << log;
    std::string folder = e2e::ProductFolder("WrongFolder_" + stub.arch);
    fs::copy_file(exe, folder + "/update.exe");
    e2e::RunResult result = e2e::RunInWine(folder, e2e::RunOptions());
    ASSERT_TRUE(result.ran) << e2e::Describe(result);
    ASSERT_EQ(result.boxes.size(), 1u) << e2e::Describe(result);
    EXPECT_EQ(result.boxes[0].caption, e2e::Utf8FromCp932(support::LookOf(BOX_LOAD_OPEN).caption));
    // a.b.txt: the first file in path order that every old version holds.
    EXPECT_EQ(result.boxes[0].text, e2e::Utf8FromCp932(e2e::WindowsPath(folder) + "\\a.b.txt"));
    EXPECT_TRUE(e2e::FilesBelow(folder).empty()) << e2e::FilesBelow(folder).begin()->first;
    EXPECT_TRUE(FoldersBelow(folder).empty()) << *FoldersBelow(folder).begin();
  }
}

// A configuration file the new version drops, edited by the user: the
// update made by mkupdate, in its default form and with --one-shot, stops
// with the CRC box naming it, after every other file is new, and leaves it
// as the user left it.
TEST(MadeUpdate, RemovedFileEditedByTheUserStaysUnderWine) {
  const e2e::Stub stub = e2e::BothStubs()[0];  // win32
  ASSERT_TRUE(e2e::Exists(stub.path)) << "build it with cmake --preset " << stub.arch;
  const std::string vendor = "vendor config", mine = "user's own settings, edited";
  struct Form {
    const char* name;
    const char* options;
  } forms[] = {{"default", "--time-zone UTC"}, {"one-shot", "--time-zone UTC --one-shot"}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::string work = e2e::ProductFolder(std::string("RemovedEdited_work_") + form.name);
    fs::create_directories(work + "/old");
    fs::create_directories(work + "/new");
    ASSERT_TRUE(e2e::WriteBytes(work + "/old/config.ini", Bytes(vendor.begin(), vendor.end())));
    ASSERT_TRUE(e2e::WriteBytes(work + "/old/main.dat", e2e::RandomBytes(3000, 21)));
    Bytes newMain = e2e::Edited(e2e::RandomBytes(3000, 21), 22);
    ASSERT_TRUE(e2e::WriteBytes(work + "/new/main.dat", newMain));
    for (const char* path : {"/old/config.ini", "/old/main.dat"})
      ASSERT_TRUE(e2e::SetLastWriteUtc(work + path, OLD_TIME));
    ASSERT_TRUE(e2e::SetLastWriteUtc(work + "/new/main.dat", NEW_TIME));
    std::string exe = work + "/update.exe", log;
    ASSERT_TRUE(e2e::MakeUpdate(stub.path, work + "/old", work + "/new", exe, form.options, &log))
        << log;

    std::string folder = e2e::ProductFolder(std::string("RemovedEdited_") + form.name);
    fs::copy(work + "/old", folder, fs::copy_options::recursive);
    ASSERT_TRUE(e2e::WriteBytes(folder + "/config.ini", Bytes(mine.begin(), mine.end())));
    ASSERT_TRUE(e2e::SetLastWriteUtc(folder + "/config.ini", OLD_TIME + 60));
    fs::copy_file(exe, folder + "/update.exe");
    e2e::RunOptions options;
    e2e::RunResult result = e2e::RunInWine(folder, options);
    ASSERT_TRUE(result.ran) << e2e::Describe(result);
    ASSERT_EQ(result.boxes.size(), 1u) << e2e::Describe(result);
    EXPECT_EQ(result.boxes[0].caption,
              e2e::Utf8FromCp932(support::LookOf(BOX_OLD_CRC_MISMATCH).caption));
    EXPECT_EQ(result.boxes[0].text, e2e::Utf8FromCp932(e2e::WindowsPath(folder) + "\\config.ini"));
    EXPECT_TRUE(e2e::ReadBytes(folder + "/config.ini") == Bytes(mine.begin(), mine.end()));
    EXPECT_EQ(e2e::LastWriteUtc(folder + "/config.ini"), OLD_TIME + 60);
    EXPECT_TRUE(e2e::ReadBytes(folder + "/main.dat") == newMain);
    EXPECT_FALSE(e2e::Exists(folder + "/config.OLD"));
    EXPECT_FALSE(e2e::Exists(folder + "/UPDATE.TMP"));
  }
}

}  // namespace
