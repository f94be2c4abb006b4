// The real update.exe (32 bit) under Wine, made by the real mkupdate in its
// default form (and with --no-backup), killed from outside at chosen
// moments of its run and then run again: the second run must end with the
// success box and leave exactly the new version.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host_only/writer.h"
#include "harness.h"
#include "host_programs.h"

namespace {

namespace fs = std::filesystem;
using writer::Bytes;

using e2e::NEW_TIME;
using e2e::OLD_TIME;

// One file of the product; empty bytes: absent from that version.
struct ProductFile {
  std::string name;
  Bytes old, neu;
  int64_t newTime;
};

// TheProduct(): two large changed files (long enough that each record's
// chunks take a while under Wine), a new one, a removed one, and a new one
// two folders deep that no old folder holds.
std::vector<ProductFile> TheProduct() {
  Bytes a = e2e::RandomBytes(600000, 21), b = e2e::RandomBytes(400000, 22);
  return {
      {"A.DAT", a, e2e::Edited(a, 23), NEW_TIME},
      {"B.DAT", b, e2e::Edited(b, 24), NEW_TIME + 10},
      {"N.DAT", Bytes(), e2e::RandomBytes(30000, 25), NEW_TIME + 20},
      {"R.DAT", e2e::RandomBytes(3000, 26), Bytes(), 0},
      {"ADDED/DEEP/N2.DAT", Bytes(), e2e::RandomBytes(20000, 27), NEW_TIME + 30},
  };
}

// TopName(name): the entry of the product folder that name lies in.
std::string TopName(const std::string& name) { return name.substr(0, name.find('/')); }

bool Changed(const ProductFile& f) { return !f.old.empty() && !f.neu.empty(); }

std::string BackupOf(const std::string& name) { return name.substr(0, name.find('.')) + ".OLD"; }

// WriteVersion(root, files, neu): one version of the product below root.
void WriteVersion(const std::string& root, const std::vector<ProductFile>& files, bool neu) {
  fs::create_directories(root);
  for (const ProductFile& f : files) {
    const Bytes& bytes = neu ? f.neu : f.old;
    if (bytes.empty()) continue;
    fs::create_directories(fs::path(root + "/" + f.name).parent_path());
    ASSERT_TRUE(e2e::WriteBytes(root + "/" + f.name, bytes));
    ASSERT_TRUE(e2e::SetLastWriteUtc(root + "/" + f.name, neu ? f.newTime : OLD_TIME));
  }
}

// MakeUpdate(work, files, options): the update executable mkupdate makes
// from the two versions, as work/update.exe.
std::string MakeUpdate(const std::string& work, const std::vector<ProductFile>& files,
                       const std::string& options) {
  WriteVersion(work + "/old", files, false);
  WriteVersion(work + "/new", files, true);
  std::string exe = work + "/update.exe";
  std::string log;
  EXPECT_TRUE(e2e::MakeUpdate(E2E_UPDATE_WIN32, work + "/old", work + "/new", exe,
                              "--time-zone UTC " + options, &log))
      << log;
  return exe;
}

// DescribeFolder(folder): what a killed run left, for the test's output.
std::string DescribeFolder(const std::string& folder, const std::vector<ProductFile>& files) {
  std::string out;
  for (const ProductFile& f : files) {
    std::string path = folder + "/" + f.name;
    Bytes there = e2e::ReadBytes(path);
    const char* state = !e2e::Exists(path) ? "missing" : there == f.neu ? "new" : there == f.old ? "old" : "other";
    out += f.name + " " + state + ", ";
  }
  out += e2e::Exists(folder + "/UPDATE.TMP") ? "UPDATE.TMP there" : "no UPDATE.TMP";
  return out;
}

// ExpectNewVersion(folder, files, backups): exactly the new version, with
// each changed file's backup when backups are kept.
void ExpectNewVersion(const std::string& folder, const std::vector<ProductFile>& files, bool backups) {
  std::set<std::string> expected = {"update.exe", "driver.jsonl"};
  for (const ProductFile& f : files) {
    std::string path = folder + "/" + f.name;
    if (f.neu.empty()) {
      EXPECT_FALSE(e2e::Exists(path)) << f.name;
    } else {
      EXPECT_TRUE(e2e::ReadBytes(path) == f.neu) << f.name << " is not the new version";
      EXPECT_EQ(f.newTime, e2e::LastWriteUtc(path)) << f.name;
      expected.insert(TopName(f.name));
    }
    if (Changed(f) && backups) {
      EXPECT_TRUE(e2e::ReadBytes(folder + "/" + BackupOf(f.name)) == f.old) << BackupOf(f.name);
      expected.insert(BackupOf(f.name));
    }
  }
  EXPECT_FALSE(e2e::Exists(folder + "/UPDATE.TMP"));
  EXPECT_FALSE(e2e::Exists(folder + "/ADDED/DEEP/UPDATE.TMP"));
  std::set<std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name != "wine.log") entries.insert(name);
  }
  EXPECT_EQ(expected, entries) << "other entries in " << folder;
}

struct Moment {
  const char* name;
  const char* options;  // mkupdate options: the form
  e2e::KillWhen when;
};

TEST(Interrupted, KilledAtChosenMomentsThenRunAgain) {
  ASSERT_TRUE(e2e::Exists(E2E_UPDATE_WIN32)) << "build it with cmake --preset win32";
  const Moment moments[] = {
      {"UPDATE.TMP appears", "", {"UPDATE.TMP", false}},
      {"the backup appears", "", {"A.OLD", false}},
      {"the renamed file appears", "", {"A.DAT", false}},
      {"the second file's backup appears", "", {"B.OLD", false}},
      {"no backup: the old file is deleted", "--no-backup", {"A.DAT", true}},
      {"no backup: the renamed file appears", "--no-backup", {"B.DAT", false}},
      {"a new file's first folder appears", "", {"ADDED", false}},
  };
  std::vector<ProductFile> files = TheProduct();
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    std::string folder = e2e::ProductFolder(std::string("Interrupted_") + std::to_string(&m - moments));
    std::string work = folder + "-work";
    fs::remove_all(work);
    std::string exe = MakeUpdate(work, files, m.options);
    WriteVersion(folder, files, false);
    fs::copy_file(exe, folder + "/update.exe");

    e2e::RunOptions killing;
    killing.killWhen = m.when;
    e2e::RunResult first = e2e::RunInWine(folder, killing);
    ASSERT_TRUE(first.killed) << "the moment never came\n" << e2e::Describe(first);
    printf("[ killed   ] %s: %s\n", m.name, DescribeFolder(folder, files).c_str());

    e2e::RunResult second = e2e::RunInWine(folder, e2e::RunOptions());
    ASSERT_TRUE(e2e::EndedWithSuccessBox(second)) << e2e::Describe(second);
    EXPECT_EQ(0, second.exitCode) << e2e::Describe(second);
    ExpectNewVersion(folder, files, std::string(m.options).find("--no-backup") == std::string::npos);
    fs::remove_all(work);
  }
}

// The state a cut between the backup and the final rename leaves, made
// directly: A.DAT missing, its old content as A.OLD, its new content
// complete as UPDATE.TMP. The run puts UPDATE.TMP back and finishes.
TEST(Interrupted, MissingTargetWithFinishedUpdateTmpFinishes) {
  ASSERT_TRUE(e2e::Exists(E2E_UPDATE_WIN32)) << "build it with cmake --preset win32";
  std::vector<ProductFile> files = TheProduct();
  std::string folder = e2e::ProductFolder("Interrupted_window");
  std::string work = folder + "-work";
  fs::remove_all(work);
  std::string exe = MakeUpdate(work, files, "");
  WriteVersion(folder, files, false);
  fs::copy_file(exe, folder + "/update.exe");
  fs::rename(folder + "/A.DAT", folder + "/A.OLD");
  ASSERT_TRUE(e2e::WriteBytes(folder + "/UPDATE.TMP", files[0].neu));
  e2e::RunResult run = e2e::RunInWine(folder, e2e::RunOptions());
  ASSERT_TRUE(e2e::EndedWithSuccessBox(run)) << e2e::Describe(run);
  ExpectNewVersion(folder, files, true);
  fs::remove_all(work);
}

}  // namespace
