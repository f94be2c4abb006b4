// Names whose case alone changed between two versions, made into an update
// by the real mkupdate and applied by the real update.exe (32 and 64 bit)
// under Wine: each is one file, never a create plus a delete, and leaves the
// new content under the new spelling (full-width, Greek, Cyrillic and ASCII
// letters; changed and unchanged bytes).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "host_only/writer.h"
#include "harness.h"
#include "host_programs.h"

namespace {

namespace fs = std::filesystem;
using writer::Bytes;

using e2e::NEW_TIME;
using e2e::OLD_TIME;

// One file in both versions, spelled two ways.
struct Renamed {
  std::string oldName, newName;  // UTF-8
  std::string old, neu;
  int64_t newTime;
};

std::vector<Renamed> TheRenames() {
  return {
      // ａbc.txt -> Ａbc.txt, new bytes.
      {"\xef\xbd\x81" "bc.txt", "\xef\xbc\xa1" "bc.txt", "old a", "new a", NEW_TIME},
      // ωmega.txt -> Ωmega.txt, same bytes, new time.
      {"\xcf\x89" "mega.txt", "\xce\xa9" "mega.txt", "same", "same", NEW_TIME + 1},
      // readme.txt -> README.TXT, same bytes, same time.
      {"readme.txt", "README.TXT", "same bytes", "same bytes", OLD_TIME},
      // д.txt -> Д.txt, new bytes.
      {"\xd0\xb4.txt", "\xd0\x94.txt", "one", "two", NEW_TIME + 2},
  };
}

// Put(path, text, time): a file with its bytes and last-write time.
void Put(const std::string& path, const std::string& text, int64_t t) {
  ASSERT_TRUE(e2e::WriteBytes(path, Bytes(text.begin(), text.end())));
  ASSERT_TRUE(e2e::SetLastWriteUtc(path, t));
}

TEST(NameRules, CaseOnlyRenamesUnderWineEndAsTheNewNames) {
  for (const e2e::Stub& stub : e2e::BothStubs()) {
    SCOPED_TRACE(stub.arch);
    ASSERT_TRUE(e2e::Exists(stub.path)) << "build it with cmake --preset " << stub.arch;
    std::string work = e2e::ProductFolder("NameRules_work_" + stub.arch);
    std::string folder = e2e::ProductFolder("NameRules_" + stub.arch);
    fs::create_directories(work + "/old");
    fs::create_directories(work + "/new");
    for (const Renamed& r : TheRenames()) {
      Put(work + "/old/" + r.oldName, r.old, OLD_TIME);
      Put(work + "/new/" + r.newName, r.neu, r.newTime);
      Put(folder + "/" + r.oldName, r.old, OLD_TIME);
    }
    std::string log;
    ASSERT_TRUE(e2e::MakeUpdate(stub.path, work + "/old", work + "/new", folder + "/update.exe",
                                "--time-zone UTC", &log))
        << log;

    e2e::RunOptions options;
    options.tz = "UTC0";
    e2e::RunResult result = e2e::RunInWine(folder, options);
    ASSERT_TRUE(e2e::EndedWithSuccessBox(result)) << e2e::Describe(result);

    // The new spellings with the new bytes and times; a backup (under the
    // new spelling's stem) only where the bytes changed.
    std::map<std::string, std::string> wanted;
    for (const Renamed& r : TheRenames()) {
      wanted[r.newName] = r.neu;
      if (r.old != r.neu) wanted[r.newName.substr(0, r.newName.find('.')) + ".OLD"] = r.old;
    }
    std::map<std::string, std::string> got;
    for (const auto& file : e2e::FilesBelow(folder)) {
      got[file.first] = std::string(file.second.begin(), file.second.end());
    }
    EXPECT_EQ(got, wanted);
    for (const Renamed& r : TheRenames()) {
      EXPECT_EQ(e2e::LastWriteUtc(folder + "/" + r.newName), r.newTime) << r.newName;
    }
  }
}

}  // namespace
