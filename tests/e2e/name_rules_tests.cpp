// Names whose case alone changed between two versions, made into an update
// by the real mkupdate and applied by the real update.exe (32 and 64 bit)
// under Wine: each is one file, never a create plus a delete, and leaves the
// new content under the new spelling (full-width, Greek, Cyrillic and ASCII
// letters; changed and unchanged bytes).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "container/writer.h"
#include "harness.h"
#include "support/boxes.h"
#include "ui/messages.h"

namespace {

namespace fs = std::filesystem;
using writer::Bytes;

const std::string NORMAL_END_UTF8 = support::LookOf(BOX_SUCCESS).textUtf8;

const int64_t OLD_TIME = 1500000000;
const int64_t NEW_TIME = 1600000000;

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

void SetTime(const std::string& path, int64_t t) {
  struct timespec times[2] = {};
  times[0].tv_sec = (time_t)t;
  times[1].tv_sec = (time_t)t;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Put(path, text, time): a file with its bytes and last-write time.
void Put(const std::string& path, const std::string& text, int64_t t) {
  ASSERT_TRUE(e2e::WriteBytes(path, Bytes(text.begin(), text.end())));
  SetTime(path, t);
}

TEST(NameRules, CaseOnlyRenamesUnderWineEndAsTheNewNames) {
  for (const char* stub : {E2E_UPDATE_WIN32, E2E_UPDATE_WIN64}) {
    SCOPED_TRACE(stub);
    ASSERT_TRUE(e2e::Exists(stub)) << "build it with cmake --preset win32 / win64";
    std::string arch = std::string(stub).find("win64") != std::string::npos ? "win64" : "win32";
    std::string work = e2e::ProductFolder("NameRules_work_" + arch);
    std::string folder = e2e::ProductFolder("NameRules_" + arch);
    fs::create_directories(work + "/old");
    fs::create_directories(work + "/new");
    for (const Renamed& r : TheRenames()) {
      Put(work + "/old/" + r.oldName, r.old, OLD_TIME);
      Put(work + "/new/" + r.newName, r.neu, r.newTime);
      Put(folder + "/" + r.oldName, r.old, OLD_TIME);
    }
    std::string command = std::string("'") + E2E_MKUPDATE + "' '" + work + "/old' '" + work +
                          "/new' -o '" + folder + "/update.exe' --stub '" + stub +
                          "' --time-zone UTC > '" + work + "/mkupdate.log' 2>&1";
    int status = system(command.c_str());
    Bytes log = e2e::ReadBytes(work + "/mkupdate.log");
    ASSERT_EQ(0, status) << command << "\n" << std::string(log.begin(), log.end());

    e2e::RunOptions options;
    options.tz = "UTC0";
    e2e::RunResult result = e2e::RunInWine(folder, options);
    ASSERT_TRUE(result.ran) << e2e::Describe(result);
    ASSERT_EQ(result.boxes.size(), 1u) << e2e::Describe(result);
    EXPECT_EQ(result.boxes[0].text, NORMAL_END_UTF8) << e2e::Describe(result);

    // The new spellings with the new bytes and times; a backup (under the
    // new spelling's stem) only where the bytes changed.
    std::map<std::string, std::string> wanted;
    for (const Renamed& r : TheRenames()) {
      wanted[r.newName] = r.neu;
      if (r.old != r.neu) wanted[r.newName.substr(0, r.newName.find('.')) + ".OLD"] = r.old;
    }
    std::map<std::string, std::string> got;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "update.exe" || name == "wine.log" ||
          name == "driver.jsonl") {
        continue;
      }
      Bytes bytes = e2e::ReadBytes(entry.path().string());
      got[name] = std::string(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(got, wanted);
    for (const Renamed& r : TheRenames()) {
      EXPECT_EQ(e2e::LastWriteUtc(folder + "/" + r.newName), r.newTime) << r.newName;
    }
  }
}

}  // namespace
