// Tests of the POSIX body's kept folder listings: in a large folder, names
// found by another spelling stay right after the body's own creations,
// moves and deletions, and after whatever changes the folder from outside
// between two calls, in the same instant or in a forked process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/posix/host_control.h"
#include "platform/posix/case_lookup.h"
#include "support/host_folder.h"

namespace {

using platform::File;

const int LARGE_FOLDER_FILES = 3000;
const char* const MAX_QUEUED_EVENTS = "/proc/sys/fs/inotify/max_queued_events";
const int MOST_EVENTS_MADE = 20000;

enum Action {
  LOOK,            // nothing changes
  BODY_CREATE,     // the body makes a (Windows spelling)
  BODY_MOVE,       // the body moves a to b (Windows spellings)
  BODY_REMOVE,     // the body deletes a (Windows spelling)
  BODY_MKDIR,      // the body makes the folder a (Windows spelling)
  BODY_RMDIR,      // the body removes the empty folder a (Windows spelling)
  OUTSIDE_CREATE,  // a POSIX call makes the host entry a
  OUTSIDE_MKDIR,   // a POSIX call makes the host folder a
  OUTSIDE_RENAME,  // a POSIX call moves host entry a to b
  OUTSIDE_REMOVE,  // a POSIX call removes host entry a (a file or an empty folder)
};

struct Step {
  Action action;
  const char* a;
  const char* b;
  const char* asked;     // a name (path below the folder) asked for after the step
  const char* resolved;  // the host entry it finds, "" for none
};

void MakeHostFile(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << hostPath;
  close(fd);
}

bool HostExists(const std::string& hostPath) {
  struct stat info;
  return lstat(hostPath.c_str(), &info) == 0;
}

// A fresh folder of LARGE_FOLDER_FILES files "f00000.dat" on, made by POSIX
// calls before the body first looks into it.
class FolderListings : public support::HostFolderTest {
 protected:
  FolderListings() : HostFolderTest("folder-listings") {}
  void SetUp() override {
    HostFolderTest::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < LARGE_FOLDER_FILES; i++) {
      char name[32];
      snprintf(name, sizeof name, "f%05d.dat", i);
      MakeHostFile(Host(name));
    }
  }

  // Resolved(asked): the host entry the body takes asked for, "" for none.
  std::string Resolved(const std::string& asked) const {
    std::string hostPath = host::ToHostPath(Win(asked).c_str());
    platform::FindData found = {0};
    bool exists = platform::LookUpPath(Win(asked).c_str(), &found);
    EXPECT_EQ(exists, HostExists(hostPath)) << asked;
    if (!exists) return std::string();
    EXPECT_EQ(hostPath.compare(0, dir_.size() + 1, dir_ + "/"), 0) << hostPath;
    return hostPath.substr(dir_.size() + 1);
  }

  void Apply(const Step& step) {
    switch (step.action) {
      case LOOK:
        break;
      case BODY_CREATE: {
        File made = platform::OpenFileFor(Win(step.a).c_str(), platform::ACCESS_WRITE,
                                          platform::SHARE_NONE,
                                          platform::DISPOSITION_CREATE_ALWAYS,
                                          platform::ATTRIBUTE_NORMAL);
        ASSERT_NE(made, PLATFORM_INVALID_FILE) << step.a;
        EXPECT_TRUE(platform::CloseFile(made));
        break;
      }
      case BODY_MOVE:
        ASSERT_TRUE(platform::RenameFile(Win(step.a).c_str(), Win(step.b).c_str()))
            << step.a << " -> " << step.b;
        break;
      case BODY_REMOVE:
        ASSERT_TRUE(platform::RemoveFile(Win(step.a).c_str())) << step.a;
        break;
      case BODY_MKDIR:
        ASSERT_TRUE(platform::MakeFolder(Win(step.a).c_str())) << step.a;
        break;
      case BODY_RMDIR:
        ASSERT_TRUE(platform::RemoveFolder(Win(step.a).c_str())) << step.a;
        break;
      case OUTSIDE_CREATE:
        MakeHostFile(Host(step.a));
        break;
      case OUTSIDE_MKDIR:
        ASSERT_EQ(mkdir(Host(step.a).c_str(), 0755), 0) << step.a;
        break;
      case OUTSIDE_RENAME:
        ASSERT_EQ(rename(Host(step.a).c_str(), Host(step.b).c_str()), 0) << step.a;
        break;
      case OUTSIDE_REMOVE:
        ASSERT_EQ(remove(Host(step.a).c_str()), 0) << step.a;
        break;
    }
  }

};

// Each step is followed at once by a look-up, so an outside change falls in
// the same instant as the body's last change of the folder.
TEST_F(FolderListings, LookUpsFollowEveryChangeInALargeFolder) {
  const Step steps[] = {
      {LOOK, "", "", "F02999.DAT", "f02999.dat"},
      {LOOK, "", "", "f03000.dat", ""},
      {BODY_CREATE, "New.Tmp", "", "NEW.TMP", "New.Tmp"},
      {BODY_MOVE, "new.tmp", "Moved.Dat", "new.tmp", ""},
      {LOOK, "", "", "MOVED.DAT", "Moved.Dat"},
      // Another spelling of the same name is the same file: no second one.
      {BODY_CREATE, "MOVED.DAT", "", "moved.dat", "Moved.Dat"},
      {BODY_REMOVE, "moved.DAT", "", "Moved.Dat", ""},
      {OUTSIDE_CREATE, "OUTSIDE.txt", "", "outside.TXT", "OUTSIDE.txt"},
      // Two host spellings of one name: the exact one wins, else the first.
      {OUTSIDE_CREATE, "outside.txt", "", "outside.txt", "outside.txt"},
      {LOOK, "", "", "Outside.Txt", "OUTSIDE.txt"},
      {LOOK, "", "", "OUTSIDE.txt", "OUTSIDE.txt"},
      // Removing one spelling keeps the other.
      {BODY_REMOVE, "OUTSIDE.txt", "", "Outside.Txt", "outside.txt"},
      {OUTSIDE_REMOVE, "outside.txt", "", "OUTSIDE.TXT", ""},
      // Case-only renames, from outside and through the body's two moves.
      {OUTSIDE_RENAME, "f00007.dat", "F00007.DAT", "f00007.dat", "F00007.DAT"},
      {BODY_MOVE, "f00007.dat", "x.tmp", "F00007.dat", ""},
      {BODY_MOVE, "X.TMP", "F00007.Dat", "f00007.DAT", "F00007.Dat"},
      {OUTSIDE_RENAME, "F00007.Dat", "gone.dat", "f00007.dat", ""},
      {LOOK, "", "", "GONE.DAT", "gone.dat"},
      // Deleted by the body, made again by another spelling from outside.
      {BODY_REMOVE, "F00042.DAT", "", "f00042.dat", ""},
      {OUTSIDE_CREATE, "F00042.Dat", "", "f00042.dat", "F00042.Dat"},
      // Folders: looked into, then replaced from outside by another.
      {OUTSIDE_MKDIR, "Sub", "", "SUB", "Sub"},
      {OUTSIDE_CREATE, "Sub/Inner.Txt", "", "sub/inner.txt", "Sub/Inner.Txt"},
      {BODY_CREATE, "SUB/second.txt", "", "Sub/SECOND.TXT", "Sub/second.txt"},
      {BODY_REMOVE, "sub/inner.TXT", "", "Sub/Inner.Txt", ""},
      {OUTSIDE_RENAME, "Sub", "Kept", "kept/SECOND.txt", "Kept/second.txt"},
      {OUTSIDE_REMOVE, "Kept/second.txt", "", "KEPT/second.txt", ""},
      {OUTSIDE_REMOVE, "Kept", "", "kept", ""},
      {OUTSIDE_MKDIR, "SUB", "", "sub/second.txt", ""},
      {OUTSIDE_CREATE, "SUB/Second.TXT", "", "sub/second.txt", "SUB/Second.TXT"},
      // Folders the body makes and removes.
      {BODY_MKDIR, "Made", "", "MADE", "Made"},
      {BODY_MKDIR, "made/Deeper", "", "MADE/deeper", "Made/Deeper"},
      {BODY_RMDIR, "MADE/DEEPER", "", "made/deeper", ""},
      {BODY_RMDIR, "made", "", "Made", ""},
      {OUTSIDE_MKDIR, "MADE", "", "made", "MADE"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.a) + " " + step.b + " then " + step.asked);
    Apply(step);
    EXPECT_EQ(Resolved(step.asked), step.resolved);
  }
}

// A forked child lists and changes the folder through the body; the parent's
// listing, read before the fork, still sees every change after it.
TEST_F(FolderListings, AChildsChangesReachTheParentsListing) {
  ASSERT_EQ(Resolved("F00001.DAT"), "f00001.dat");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool moved = Resolved("F00002.DAT") == "f00002.dat" &&
                 platform::RenameFile(Win("F00002.DAT").c_str(), Win("Child.Dat").c_str()) &&
                 platform::RemoveFile(Win("F00001.DAT").c_str());
    _exit(moved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Resolved("f00001.DAT"), "");
  EXPECT_EQ(Resolved("f00002.DAT"), "");
  EXPECT_EQ(Resolved("CHILD.DAT"), "Child.Dat");
}

// More outside changes than the kernel queues between two look-ups: the
// listing is read again, not trusted.
TEST_F(FolderListings, AnOverflowOfChangesReadsTheFolderAgain) {
  int queued = 0;
  std::ifstream(MAX_QUEUED_EVENTS) >> queued;
  if (queued <= 0 || queued >= MOST_EVENTS_MADE) {
    GTEST_SKIP() << "the kernel queues " << queued << " events";
  }
  ASSERT_EQ(Resolved("F00001.DAT"), "f00001.dat");
  for (int i = 0; i <= queued; i++) MakeHostFile(Host("o" + std::to_string(i)));
  ASSERT_EQ(rename(Host("f00001.dat").c_str(), Host("Last.Dat").c_str()), 0);
  EXPECT_EQ(Resolved("f00001.dat"), "");
  EXPECT_EQ(Resolved("LAST.DAT"), "Last.Dat");
  EXPECT_EQ(Resolved("O" + std::to_string(queued)), "o" + std::to_string(queued));
}

}  // namespace
