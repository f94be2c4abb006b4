// Tests of the POSIX body of the platform boundary: that it keeps the Win32
// semantics the update relies on, and that its recording and fault injection
// report what happened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/host_control.h"
#include "platform/posix/folder_listings.h"
#include "support/host_folder.h"
#include "winnames/fold.h"

namespace {

using platform::File;

const uint32_t R = platform::ACCESS_READ;
const uint32_t W = platform::ACCESS_WRITE;
const uint32_t SR = platform::SHARE_READ;
const uint32_t SW = platform::SHARE_WRITE;
const uint32_t SN = platform::SHARE_NONE;
const uint32_t OPEN = platform::DISPOSITION_OPEN_EXISTING;
const uint32_t CREATE = platform::DISPOSITION_CREATE_ALWAYS;
const uint32_t NORMAL = platform::ATTRIBUTE_NORMAL;

const uint32_t ERR_FILE_NOT_FOUND = 2;
const uint32_t ERR_PATH_NOT_FOUND = 3;
const uint32_t ERR_ACCESS_DENIED = 5;
const uint32_t ERR_SHARING_VIOLATION = 32;
const uint32_t ERR_INVALID_PARAMETER = 87;
const uint32_t ERR_ALREADY_EXISTS = 183;

const uint64_t UNIX_EPOCH_TICKS = 116444736000000000ULL;
const uint64_t TICKS_PER_SECOND = 10000000ULL;

uint64_t Ticks(const platform::FileTime& t) { return ((uint64_t)t.high << 32) | t.low; }

platform::FileTime FromTicks(uint64_t ticks) {
  return platform::FileTime{(uint32_t)ticks, (uint32_t)(ticks >> 32)};
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  std::ofstream(hostPath, std::ios::binary) << bytes;
}

bool HostExists(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0;
}

// Every test starts from a reset body and a fresh folder; it ends with no
// handle open and no block held.
class PlatformPosix : public support::HostFolderTest {
 protected:
  PlatformPosix() : HostFolderTest("platform-posix") {}
  void TearDown() override {
    EXPECT_EQ(host::HeldBlockCount(), 0);
    HostFolderTest::TearDown();
  }
};

// ---- Paths -----------------------------------------------------------------

TEST(PlatformPosixPaths, WindowsPathsMapToHostPaths) {
  struct Case {
    const char* windows;
    const char* hostPath;
  } cases[] = {
      {"Z:\\a\\b.txt", "/a/b.txt"},
      {"C:\\Program Files\\x", "/Program Files/x"},
      {"c:/mixed\\seps", "/mixed/seps"},
      {"Z:\\", "/"},
      {"relative\\name.dat", "relative/name.dat"},
      {"\\rooted", "/rooted"},
      // 0x5C as the second byte of a double-byte character is no separator.
      {"Z:\\d\\\x83\x5c\\\x83\x5c.TXT", "/d/\xE3\x82\xBD/\xE3\x82\xBD.TXT"},
      {"Z:\\\x83\x74\x83\x40\x83\x43\x83\x8b", "/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"},
      // Half-width katakana are single bytes in CP932.
      {"Z:\\\xCA\xDE\xB2\xC4", "/\xEF\xBE\x8A\xEF\xBE\x9E\xEF\xBD\xB2\xEF\xBE\x84"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ToHostPath(c.windows), c.hostPath) << c.windows;
  }
}

TEST(PlatformPosixPaths, HostPathsMapBackToWindowsPaths) {
  struct Case {
    const char* hostPath;
    const char* windows;
  } cases[] = {
      {"/a/b", "Z:\\a\\b"},
      {"/", "Z:\\"},
      {"rel/x", "rel\\x"},
      {"/d/\xE3\x82\xBD.TXT", "Z:\\d\\\x83\x5c.TXT"},
      // No CP932 form: the ANSI conversion's question mark.
      {"/\xF0\x9F\x98\x80", "Z:\\?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ToWindowsPath(c.hostPath), c.windows) << c.hostPath;
  }
}

TEST_F(PlatformPosix, Cp932NameIsUtf8OnDisk) {
  std::string name = "\x83\x5c\x83\x74\x83\x67.TXT";  // "ソフト.TXT"
  std::string windows = host::ToWindowsPath(dir_) + "\\" + name;
  File f = platform::OpenFileFor(windows.c_str(), W, SN, CREATE, NORMAL);
  ASSERT_NE(f, PLATFORM_INVALID_FILE);
  EXPECT_TRUE(platform::WriteBytes(f, "abc", 3));
  EXPECT_TRUE(platform::CloseFile(f));
  EXPECT_EQ(ReadHostFile(Host("\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.TXT")), "abc");
}

TEST_F(PlatformPosix, ModuleAndWindowsPathsAreCopiedLikeWin32) {
  host::SetModulePath("Z:\\opt\\app\\UPDATE.EXE");
  host::SetWindowsDir("C:\\WINDOWS");
  char buffer[64];
  platform::GetModulePath(nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Z:\\opt\\app\\UPDATE.EXE");
  platform::GetModulePath(nullptr, buffer, 7);  // truncated, still ended
  EXPECT_STREQ(buffer, "Z:\\opt");
  platform::GetWindowsFolder(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  // Too small: GetWindowsDirectoryA writes nothing.
  strcpy(buffer, "untouched");
  platform::GetWindowsFolder(buffer, 5);
  EXPECT_STREQ(buffer, "untouched");

  host::Reset();
  platform::GetWindowsFolder(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, host::DEFAULT_WINDOWS_DIR);
  char self[512];
  platform::GetModulePath(nullptr, self, sizeof self);
  char exe[512] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(host::ToHostPath(self), exe);
}

// ---- Files -----------------------------------------------------------------

TEST_F(PlatformPosix, ShareModesConflictTheWin32Way) {
  struct Case {
    uint32_t heldAccess, heldShare, newAccess, newShare;
    bool opens;
  } cases[] = {
      {W, SR, R, SR, false},            // held for writing, new does not share it
      {R, SR, R, SR, true},
      {R, SN, R, SR | SW, false},       // nothing shared
      {R, SR, W, SR | SW, false},       // writing not shared by the holder
      {R, SR | SW, W, SW, false},       // new does not share the holder's read
      {R, SR | SW, W, SR | SW, true},
      {W, SR, R, SR | SW, true},
      {R | W, SR | SW, R | W, SR | SW, true},
      {R | W, SR | SW, R, SR, false},   // holder writes, new does not share it
  };
  WriteHostFile(Host("f"), "data");
  std::string path = Win("f");
  for (const Case& c : cases) {
    File held = platform::OpenFileFor(path.c_str(), c.heldAccess, c.heldShare, OPEN, NORMAL);
    ASSERT_NE(held, PLATFORM_INVALID_FILE);
    File second = platform::OpenFileFor(path.c_str(), c.newAccess, c.newShare, OPEN, NORMAL);
    EXPECT_EQ(second != PLATFORM_INVALID_FILE, c.opens)
        << std::hex << c.heldAccess << "/" << c.heldShare << " then " << c.newAccess << "/"
        << c.newShare;
    if (second != PLATFORM_INVALID_FILE) {
      EXPECT_EQ(host::OpenFileCount(), 2);
      platform::CloseFile(second);
    } else {
      EXPECT_EQ(platform::LastErrorCode(), ERR_SHARING_VIOLATION);
      EXPECT_EQ(host::OpenFileCount(), 1);
    }
    platform::CloseFile(held);
  }
}

TEST_F(PlatformPosix, CreateAlwaysOnAHeldFileLeavesItAlone) {
  WriteHostFile(Host("f"), "keep");
  File held = platform::OpenFileFor(Win("f").c_str(), R, SR, OPEN, NORMAL);
  ASSERT_NE(held, PLATFORM_INVALID_FILE);
  EXPECT_EQ(platform::OpenFileFor(Win("f").c_str(), W, SN, CREATE, NORMAL), PLATFORM_INVALID_FILE);
  EXPECT_EQ(platform::LastErrorCode(), ERR_SHARING_VIOLATION);
  EXPECT_EQ(ReadHostFile(Host("f")), "keep");
  platform::CloseFile(held);

  File f = platform::OpenFileFor(Win("f").c_str(), W, SN, CREATE, NORMAL);
  ASSERT_NE(f, PLATFORM_INVALID_FILE);
  EXPECT_EQ(platform::LastErrorCode(), ERR_ALREADY_EXISTS);  // and truncated
  EXPECT_EQ(platform::GetFileSize32(f), 0u);
  platform::CloseFile(f);
}

TEST_F(PlatformPosix, OpenFailuresReportWin32Errors) {
  ASSERT_EQ(mkdir(Host("sub").c_str(), 0755), 0);
  struct Case {
    std::string path;
    uint32_t access, disposition, error;
  } cases[] = {
      {Win("missing"), R, OPEN, ERR_FILE_NOT_FOUND},
      {Win("nodir\\x"), R, OPEN, ERR_PATH_NOT_FOUND},
      {Win("nodir\\x"), W, CREATE, ERR_PATH_NOT_FOUND},
      {Win("sub"), R, OPEN, ERR_ACCESS_DENIED},
      {Win("sub"), W, CREATE, ERR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::OpenFileFor(c.path.c_str(), c.access, SN, c.disposition, NORMAL),
              PLATFORM_INVALID_FILE)
        << c.path;
    EXPECT_EQ(platform::LastErrorCode(), c.error) << c.path;
  }
}

TEST_F(PlatformPosix, ReadWriteAndSize) {
  File f = platform::OpenFileFor(Win("f").c_str(), W, SN, CREATE, NORMAL);
  ASSERT_NE(f, PLATFORM_INVALID_FILE);
  EXPECT_TRUE(platform::WriteBytes(f, "hello", 5));
  EXPECT_FALSE(platform::ReadBytes(f, nullptr, 0 + 1));  // not opened for reading
  EXPECT_EQ(platform::LastErrorCode(), ERR_ACCESS_DENIED);
  EXPECT_TRUE(platform::FlushBytes(f));
  EXPECT_EQ(platform::GetFileSize32(f), 5u);
  EXPECT_TRUE(platform::CloseFile(f));
  EXPECT_FALSE(platform::CloseFile(f));  // a closed handle stays closed

  File r = platform::OpenFileFor(Win("f").c_str(), R, SR, OPEN, NORMAL);
  ASSERT_NE(r, PLATFORM_INVALID_FILE);
  char buffer[8] = {};
  EXPECT_FALSE(platform::WriteBytes(r, "x", 1));
  EXPECT_TRUE(platform::ReadBytes(r, buffer, 5));
  EXPECT_STREQ(buffer, "hello");
  EXPECT_TRUE(platform::ReadBytes(r, buffer, 3));  // at the end: succeeds, reads nothing
  platform::CloseFile(r);
  EXPECT_EQ(platform::GetFileSize32(r), platform::INVALID_FILE_SIZE);
}

TEST_F(PlatformPosix, MoveNeverReplaces) {
  WriteHostFile(Host("from"), "new");
  WriteHostFile(Host("to"), "old");
  EXPECT_FALSE(platform::RenameFile(Win("from").c_str(), Win("to").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), ERR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHostFile(Host("from")), "new");
  EXPECT_EQ(ReadHostFile(Host("to")), "old");

  EXPECT_FALSE(platform::RenameFile(Win("absent").c_str(), Win("other").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), ERR_FILE_NOT_FOUND);

  File held = platform::OpenFileFor(Win("from").c_str(), R, SR | SW, OPEN, NORMAL);
  EXPECT_FALSE(platform::RenameFile(Win("from").c_str(), Win("free").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), ERR_SHARING_VIOLATION);
  platform::CloseFile(held);

  EXPECT_TRUE(platform::RenameFile(Win("from").c_str(), Win("free").c_str()));
  EXPECT_FALSE(HostExists(Host("from")));
  EXPECT_EQ(ReadHostFile(Host("free")), "new");
}

TEST_F(PlatformPosix, DeleteRefusesFoldersAndHeldFiles) {
  ASSERT_EQ(mkdir(Host("sub").c_str(), 0755), 0);
  WriteHostFile(Host("f"), "x");
  struct Case {
    std::string path;
    uint32_t error;
  } refused[] = {
      {Win("sub"), ERR_ACCESS_DENIED},
      {Win("missing"), ERR_FILE_NOT_FOUND},
      {Win("nodir\\f"), ERR_PATH_NOT_FOUND},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(platform::RemoveFile(c.path.c_str())) << c.path;
    EXPECT_EQ(platform::LastErrorCode(), c.error) << c.path;
  }
  EXPECT_TRUE(HostExists(Host("sub")));

  File held = platform::OpenFileFor(Win("f").c_str(), R, SR | SW, OPEN, NORMAL);
  EXPECT_FALSE(platform::RemoveFile(Win("f").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), ERR_SHARING_VIOLATION);
  platform::CloseFile(held);
  EXPECT_TRUE(platform::RemoveFile(Win("f").c_str()));
  EXPECT_FALSE(HostExists(Host("f")));
}

// CreateDirectoryA and RemoveDirectoryA: a name anything holds (in any
// case) cannot be made; only an empty folder can be removed, never a file.
TEST_F(PlatformPosix, FoldersAreMadeAndRemovedTheWin32Way) {
  EXPECT_TRUE(platform::MakeFolder(Win("Sub").c_str()));
  EXPECT_TRUE(HostExists(Host("Sub")));
  EXPECT_FALSE(platform::MakeFolder(Win("SUB").c_str()));  // exists, in another case
  EXPECT_EQ(platform::LastErrorCode(), 183u);
  EXPECT_TRUE(platform::MakeFolder((Win("sub") + "\\\x83\x5c").c_str()));  // a Shift-JIS name inside
  EXPECT_TRUE(HostExists(Host("Sub/\xE3\x82\xBD")));
  EXPECT_FALSE(platform::MakeFolder(Win("missing\\deeper").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), 3u);
  WriteHostFile(Host("f"), "x");
  EXPECT_FALSE(platform::MakeFolder(Win("F").c_str()));  // a file stands there
  EXPECT_EQ(platform::LastErrorCode(), 183u);

  EXPECT_FALSE(platform::RemoveFolder(Win("sub").c_str()));  // it holds a folder
  EXPECT_EQ(platform::LastErrorCode(), 145u);
  EXPECT_FALSE(platform::RemoveFolder(Win("f").c_str()));  // a file
  EXPECT_EQ(platform::LastErrorCode(), 267u);
  EXPECT_EQ(ReadHostFile(Host("f")), "x");
  EXPECT_FALSE(platform::RemoveFolder(Win("gone").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), 2u);
  EXPECT_TRUE(platform::RemoveFolder((Win("SUB") + "\\\x83\x5c").c_str()));
  EXPECT_TRUE(platform::RemoveFolder(Win("SUB").c_str()));
  EXPECT_FALSE(HostExists(Host("Sub")));
  EXPECT_EQ(host::CallCount(host::OP_MAKE_FOLDER), 5u);
  EXPECT_EQ(host::CallCount(host::OP_REMOVE_FOLDER), 5u);
}

// Made and removed folders keep the stable listings current, as the body's
// own file changes do.
TEST_F(PlatformPosix, StableFoldersFollowMadeAndRemovedFolders) {
  host::SetFoldersStable(true);
  platform::FindData found;
  EXPECT_FALSE(platform::LookUpPath(Win("Deep").c_str(), &found));  // lists the folder
  ASSERT_TRUE(platform::MakeFolder(Win("Deep").c_str()));
  EXPECT_TRUE(platform::LookUpPath(Win("DEEP").c_str(), &found));
  EXPECT_EQ(found.attributes & platform::ATTRIBUTE_DIRECTORY, platform::ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(platform::RemoveFolder(Win("deep").c_str()));
  EXPECT_FALSE(platform::LookUpPath(Win("DEEP").c_str(), &found));
  EXPECT_TRUE(platform::MakeFolder(Win("DEEP").c_str()));
  EXPECT_TRUE(HostExists(Host("DEEP")));
}

TEST_F(PlatformPosix, LookUpReportsFoldersAndFiles) {
  ASSERT_EQ(mkdir(Host("sub").c_str(), 0755), 0);
  WriteHostFile(Host("f"), "x");
  platform::FindData found = {0};
  ASSERT_TRUE(platform::LookUpPath(Win("sub").c_str(), &found));
  EXPECT_NE(found.attributes & platform::ATTRIBUTE_DIRECTORY, 0u);
  ASSERT_TRUE(platform::LookUpPath(Win("f").c_str(), &found));
  EXPECT_EQ(found.attributes & platform::ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(platform::LookUpPath(Win("missing").c_str(), &found));
  EXPECT_EQ(platform::LastErrorCode(), ERR_FILE_NOT_FOUND);
}

// Names compare as Windows compares them: case-insensitively, letters beyond
// ASCII included (full-width Latin, Greek, Cyrillic), in every operation.
TEST_F(PlatformPosix, NamesFoldLikeWindows) {
  struct Case {
    std::string onDisk;  // UTF-8, folders created as needed
    std::string askedAs; // UTF-8, '/' for the separator
  } cases[] = {
      {"readme.TXT", "README.txt"},
      {"\xef\xbc\xa1" "bc.txt", "\xef\xbd\x81" "BC.TXT"},          // Ａbc / ａBC
      {"\xce\xa9mega.txt", "\xcf\x89MEGA.txt"},                  // Ωmega / ωMEGA
      {"\xd0\x94.txt", "\xd0\xb4.TXT"},                           // Д / д
      {"Sub/\xd0\x96urnal.dat", "SUB/\xd0\xb6URNAL.DAT"},         // folder and name
  };
  for (const Case& c : cases) {
    std::string folder = c.onDisk.find('/') == std::string::npos
                             ? std::string()
                             : c.onDisk.substr(0, c.onDisk.find('/'));
    if (!folder.empty()) mkdir(Host(folder).c_str(), 0755);
    WriteHostFile(Host(c.onDisk), "old");
    WriteHostFile(Host("other"), "other");
    std::string asked = host::ToWindowsPath(Host(c.askedAs));
    EXPECT_EQ(host::ToHostPath(asked.c_str()), Host(c.onDisk)) << c.askedAs;
    platform::FindData found = {0};
    EXPECT_TRUE(platform::LookUpPath(asked.c_str(), &found)) << c.askedAs;
    // CREATE_ALWAYS writes into the file that is there; no second one.
    File out = platform::OpenFileFor(asked.c_str(), W, SN, CREATE, NORMAL);
    ASSERT_NE(out, PLATFORM_INVALID_FILE) << c.askedAs;
    EXPECT_EQ(platform::LastErrorCode(), ERR_ALREADY_EXISTS) << c.askedAs;
    EXPECT_TRUE(platform::WriteBytes(out, "new", 3));
    platform::CloseFile(out);
    EXPECT_EQ(ReadHostFile(Host(c.onDisk)), "new") << c.askedAs;
    EXPECT_FALSE(HostExists(Host(c.askedAs))) << c.askedAs;
    // A move never replaces it under another spelling.
    EXPECT_FALSE(platform::RenameFile(Win("other").c_str(), asked.c_str())) << c.askedAs;
    EXPECT_EQ(platform::LastErrorCode(), ERR_ALREADY_EXISTS) << c.askedAs;
    EXPECT_TRUE(platform::RemoveFile(asked.c_str())) << c.askedAs;
    EXPECT_FALSE(HostExists(Host(c.onDisk))) << c.askedAs;
    EXPECT_TRUE(platform::RemoveFile(Win("other").c_str()));
  }
  // Full-width and ASCII letters are different letters, not case variants.
  WriteHostFile(Host("a.txt"), "ascii");
  platform::FindData found = {0};
  EXPECT_FALSE(platform::LookUpPath(Win("\xef\xbd\x81.txt").c_str(), &found));
  EXPECT_TRUE(host::SameWindowsName("\xce\xb1\xce\xb2", "\xce\x91\xce\x92"));  // αβ / ΑΒ
  EXPECT_FALSE(host::SameWindowsName("a", "\xef\xbc\xa1"));               // a / Ａ
}

// Windows' upcase table holds only mappings that go both ways, one UTF-16
// unit to one: the conformance suite's folding comparison under Wine found
// these where the C library's towupper folds more.
TEST(PlatformPosixFold, FoldsOnlyWhereWindowsUpcaseTableDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"\xc5\xbf", "S", false},                    // U+017F long s / S
      {"\xc4\xb1", "I", false},                    // U+0131 dotless i / I
      {"\xc2\xb5", "\xce\x9c", false},             // U+00B5 micro / U+039C Mu
      {"\xcf\x82", "\xcf\x83", false},             // final sigma / sigma
      {"\xc7\x85", "\xc7\x84", false},             // U+01C5 Dz title case / DZ
      {"\xc7\x86", "\xc7\x84", true},              // U+01C6 dz / DZ
      {"\xe1\xb2\x80", "\xd0\x92", false},         // U+1C80 rounded ve / Ve
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},  // Deseret U+10428 / U+10400
      {"\xd0\xb4", "\xd0\x94", true},              // Cyrillic de / De
      {"\xef\xbd\x81", "\xef\xbc\xa1", true},      // full-width a / A
      {"\xe2\x85\xb0", "\xe2\x85\xa0", true},      // small Roman one / Roman one
  };
  for (const Case& c : cases) EXPECT_EQ(host::SameWindowsName(c.a, c.b), c.same) << c.a << " " << c.b;
}

// With stable folders each folder is listed once; the body's own changes
// keep the listing current, so look-ups by another spelling stay right.
TEST_F(PlatformPosix, StableFoldersFollowTheBodysOwnChanges) {
  WriteHostFile(Host("\xd0\x94" "ata.txt"), "old");  // Дata.txt
  host::SetFoldersStable(true);
  platform::FindData found = {0};
  std::string variant = Win("\xd0\xb4" "ATA.TXT");    // дATA.TXT
  EXPECT_TRUE(platform::LookUpPath(variant.c_str(), &found));
  // Made by the body: found by another spelling at once.
  File made = platform::OpenFileFor(Win("new.tmp").c_str(), W, SN, CREATE, NORMAL);
  ASSERT_NE(made, PLATFORM_INVALID_FILE);
  platform::CloseFile(made);
  EXPECT_TRUE(platform::LookUpPath(Win("NEW.TMP").c_str(), &found));
  // Moved away: its old name is free, under every spelling.
  EXPECT_TRUE(platform::RenameFile(variant.c_str(), Win("moved.txt").c_str()));
  EXPECT_FALSE(platform::LookUpPath(variant.c_str(), &found));
  EXPECT_EQ(ReadHostFile(Host("moved.txt")), "old");
  // A move never replaces a file of another spelling.
  EXPECT_FALSE(platform::RenameFile(Win("NEW.TMP").c_str(), Win("MOVED.TXT").c_str()));
  EXPECT_EQ(platform::LastErrorCode(), ERR_ALREADY_EXISTS);
  EXPECT_TRUE(platform::RenameFile(Win("NEW.TMP").c_str(), Win("\xd0\xb4" "ata.txt").c_str()));
  EXPECT_TRUE(HostExists(Host("\xd0\xb4" "ata.txt")));
  // Deleted: gone under every spelling.
  EXPECT_TRUE(platform::RemoveFile(Win("Moved.Txt").c_str()));
  EXPECT_FALSE(platform::LookUpPath(Win("MOVED.TXT").c_str(), &found));
  EXPECT_FALSE(HostExists(Host("moved.txt")));
  host::SetFoldersStable(false);
}

// Flushes left to the host's cache keep every check of a flush: the access
// it needs, a bad handle, its count and an injected fault.
TEST_F(PlatformPosix, FlushesLeftToTheCacheKeepTheirChecks) {
  host::SetFlushesWritten(false);
  File w = platform::OpenFileFor(Win("f").c_str(), W, SN, CREATE, NORMAL);
  ASSERT_NE(w, PLATFORM_INVALID_FILE);
  EXPECT_TRUE(platform::WriteBytes(w, "kept", 4));
  EXPECT_TRUE(platform::FlushBytes(w));
  host::FailCall(host::OP_FLUSH, 1, false, 1117);
  EXPECT_FALSE(platform::FlushBytes(w));
  EXPECT_EQ(platform::LastErrorCode(), 1117u);
  EXPECT_EQ(host::CallCount(host::OP_FLUSH), 2u);
  EXPECT_TRUE(platform::CloseFile(w));
  EXPECT_FALSE(platform::FlushBytes(w));
  File r = platform::OpenFileFor(Win("f").c_str(), R, SR, OPEN, NORMAL);
  ASSERT_NE(r, PLATFORM_INVALID_FILE);
  EXPECT_FALSE(platform::FlushBytes(r));
  EXPECT_EQ(platform::LastErrorCode(), ERR_ACCESS_DENIED);
  EXPECT_TRUE(platform::CloseFile(r));
  EXPECT_EQ(ReadHostFile(Host("f")), "kept");
}

// ---- File times ------------------------------------------------------------

TEST(PlatformPosixTimes, InvalidCalendarTimesAreRefused) {
  host::Reset();
  platform::CalendarTime invalid[] = {
      {2000, 0, 0, 1, 0, 0, 0, 0},   {2000, 13, 0, 1, 0, 0, 0, 0},
      {2000, 1, 0, 0, 0, 0, 0, 0},   {2000, 1, 0, 32, 0, 0, 0, 0},
      {2001, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0},
      {2000, 4, 0, 31, 0, 0, 0, 0},  {2000, 1, 0, 1, 24, 0, 0, 0},
      {2000, 1, 0, 1, 0, 60, 0, 0},  {2000, 1, 0, 1, 0, 0, 60, 0},
      {2000, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0},
      {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const platform::CalendarTime& t : invalid) {
    platform::FileTime out = {0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_FALSE(platform::CalendarToFileTime(&t, &out))
        << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
        << t.second << "." << t.milliseconds;
    EXPECT_EQ(platform::LastErrorCode(), ERR_INVALID_PARAMETER);
  }
}

TEST(PlatformPosixTimes, CalendarTimesBecomeTicksSince1601) {
  host::Reset();
  struct Case {
    platform::CalendarTime t;
    uint64_t ticks;
  } cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, 0},
      {{1601, 1, 0, 1, 0, 0, 0, 1}, 10000},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, UNIX_EPOCH_TICKS},   // dayOfWeek is ignored
      {{2000, 1, 6, 1, 0, 0, 0, 0}, 125911584000000000ULL},
      {{2000, 2, 0, 29, 23, 59, 59, 999}, 125911584000000000ULL + (59ULL * 86400 + 86399) * TICKS_PER_SECOND + 9990000},
      {{1969, 12, 0, 31, 23, 59, 59, 500}, UNIX_EPOCH_TICKS - 5000000},
      {{30827, 12, 0, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ULL},
  };
  for (const Case& c : cases) {
    platform::FileTime out;
    ASSERT_TRUE(platform::CalendarToFileTime(&c.t, &out)) << c.t.year;
    EXPECT_EQ(Ticks(out), c.ticks) << c.t.year << "-" << c.t.month << "-" << c.t.day;
  }
}

// TZ is process-wide: the test sets it and puts the old value back.
TEST(PlatformPosixTimes, LocalToUniversalSubtractsTheCurrentBias) {
  host::Reset();
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  struct Case {
    const char* zone;
    int64_t biasSeconds;
  } cases[] = {{"JST-9", 9 * 3600}, {"UTC0", 0}, {"EST5", -5 * 3600}};
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    uint64_t local = UNIX_EPOCH_TICKS + 86400 * TICKS_PER_SECOND;
    platform::FileTime in = FromTicks(local), out;
    ASSERT_TRUE(platform::LocalToUniversalTime(&in, &out)) << c.zone;
    EXPECT_EQ((int64_t)(local - Ticks(out)), c.biasSeconds * (int64_t)TICKS_PER_SECOND) << c.zone;
  }
  // Before 1601 in universal time there is no file time.
  setenv("TZ", "JST-9", 1);
  tzset();
  platform::FileTime early = FromTicks(3600 * TICKS_PER_SECOND), out;
  EXPECT_FALSE(platform::LocalToUniversalTime(&early, &out));
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(PlatformPosix, SetLastWriteTimeChangesOnlyTheModificationTime) {
  WriteHostFile(Host("f"), "x");
  const struct timespec access = {1000000000, 123456789};
  struct Case {
    uint64_t ticks;
    time_t seconds;
    long nanoseconds;
  } cases[] = {
      {UNIX_EPOCH_TICKS + 1234567890ULL * TICKS_PER_SECOND + 1234567, 1234567890, 123456700},
      {UNIX_EPOCH_TICKS - 5000000, -1, 500000000},  // 1969-12-31 23:59:59.5
      {UNIX_EPOCH_TICKS - 86400ULL * 365 * TICKS_PER_SECOND - 1, -31536001, 999999900},
      {UNIX_EPOCH_TICKS + 4102444800ULL * TICKS_PER_SECOND, 4102444800LL, 0},  // 2100
  };
  for (const Case& c : cases) {
    struct timespec times[2] = {access, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("f").c_str(), times, 0), 0);
    File f = platform::OpenFileFor(Win("f").c_str(), W, SN, OPEN, NORMAL);
    ASSERT_NE(f, PLATFORM_INVALID_FILE);
    platform::FileTime t = FromTicks(c.ticks);
    EXPECT_TRUE(platform::SetLastWriteTime(f, &t));
    platform::CloseFile(f);
    struct stat info;
    ASSERT_EQ(stat(Host("f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, c.seconds);
    EXPECT_EQ(info.st_mtim.tv_nsec, c.nanoseconds);
    EXPECT_EQ(info.st_atim.tv_sec, access.tv_sec);
    EXPECT_EQ(info.st_atim.tv_nsec, access.tv_nsec);
  }
  File r = platform::OpenFileFor(Win("f").c_str(), R, SR, OPEN, NORMAL);
  platform::FileTime t = FromTicks(UNIX_EPOCH_TICKS);
  EXPECT_FALSE(platform::SetLastWriteTime(r, &t));  // needs write access
  EXPECT_EQ(platform::LastErrorCode(), ERR_ACCESS_DENIED);
  platform::CloseFile(r);
}

// ---- Fault injection -------------------------------------------------------

TEST_F(PlatformPosix, FaultFiresOnceOrFromThenOn) {
  WriteHostFile(Host("f"), "abcdef");
  struct Case {
    bool persistent;
    bool expected[5];  // calls 1..5 succeed?
  } cases[] = {
      {false, {true, false, true, true, true}},
      {true, {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    host::Reset();
    File f = platform::OpenFileFor(Win("f").c_str(), R, SR, OPEN, NORMAL);
    ASSERT_NE(f, PLATFORM_INVALID_FILE);
    platform::ReadBytes(f, nullptr, 0);  // a call before the fault is armed
    host::FailCall(host::OP_READ, 2, c.persistent, 1117);
    for (int call = 0; call < 5; call++) {
      char byte;
      bool ok = platform::ReadBytes(f, &byte, 1);
      EXPECT_EQ(ok, c.expected[call]) << "call " << call + 1 << " persistent " << c.persistent;
      if (!ok) {
        EXPECT_EQ(platform::LastErrorCode(), 1117u);
      }
    }
    EXPECT_EQ(host::CallCount(host::OP_READ), 6u);
    EXPECT_EQ(host::FaultsFired(), c.persistent ? 4u : 1u);
    platform::CloseFile(f);
  }
}

TEST_F(PlatformPosix, AnyOpFaultCountsEveryOperation) {
  host::FailCall(host::OP_ANY, 3, false, 8);
  platform::Block a = platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, 4);   // 1
  platform::FindData found;
  EXPECT_FALSE(platform::LookUpPath(Win("missing").c_str(), &found));        // 2
  EXPECT_EQ(platform::LockBlock(a), nullptr);                                // 3: injected
  EXPECT_EQ(platform::LastErrorCode(), 8u);
  EXPECT_EQ(platform::LockBlock(a), (uint8_t*)a);                            // 4
  EXPECT_EQ(host::CallCount(host::OP_ANY), 4u);
  EXPECT_EQ(host::FaultsFired(), 1u);
  platform::UnlockBlock(a);
  platform::FreeBlock(a);
}

TEST_F(PlatformPosix, InjectedFailuresLookLikeWin32Failures) {
  WriteHostFile(Host("f"), "x");
  const uint32_t error = 1234;
  for (int op = 0; op < host::OP_COUNT; op++) host::FailCall(op, 1, false, error);

  EXPECT_EQ(platform::OpenFileFor(Win("f").c_str(), R, SR, OPEN, NORMAL), PLATFORM_INVALID_FILE);
  EXPECT_EQ(host::OpenFileCount(), 0);
  File f = platform::OpenFileFor(Win("f").c_str(), R | W, SN, OPEN, NORMAL);
  ASSERT_NE(f, PLATFORM_INVALID_FILE);
  EXPECT_EQ(platform::GetFileSize32(f), platform::INVALID_FILE_SIZE);
  char byte = 0;
  EXPECT_FALSE(platform::ReadBytes(f, &byte, 1));
  EXPECT_FALSE(platform::WriteBytes(f, "y", 1));
  EXPECT_FALSE(platform::FlushBytes(f));
  platform::FileTime t = FromTicks(UNIX_EPOCH_TICKS);
  EXPECT_FALSE(platform::SetLastWriteTime(f, &t));
  EXPECT_FALSE(platform::CloseFile(f));
  EXPECT_EQ(host::OpenFileCount(), 0);  // released all the same
  EXPECT_EQ(ReadHostFile(Host("f")), "x");
  EXPECT_FALSE(platform::RemoveFile(Win("f").c_str()));
  EXPECT_FALSE(platform::RenameFile(Win("f").c_str(), Win("g").c_str()));
  EXPECT_TRUE(HostExists(Host("f")));
  platform::FindData found;
  EXPECT_FALSE(platform::LookUpPath(Win("f").c_str(), &found));
  platform::CalendarTime c = {2000, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(platform::CalendarToFileTime(&c, &t));
  EXPECT_FALSE(platform::LocalToUniversalTime(&t, &t));
  EXPECT_EQ(platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, 1), nullptr);
  platform::Block block = platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, 1);
  EXPECT_EQ(platform::LockBlock(block), nullptr);
  platform::FreeBlock(block);
  EXPECT_EQ(platform::CreateDialogFromTemplate(nullptr, "PATCHDLG", nullptr, nullptr), nullptr);
  EXPECT_FALSE(host::Dialog().exists);
  host::QueueDialogMessage(platform::MSG_COMMAND, 2, 0);
  platform::DispatchQueuedMessages();
  EXPECT_EQ(host::QueuedMessageCount(), 1u);  // PeekMessage found nothing
  EXPECT_EQ(host::PumpCount(), 1u);
  platform::ShowMessageBox(nullptr, "text", "caption", platform::BOX_OK);
  EXPECT_EQ(host::Boxes().size(), 1u);  // asked for, so recorded
  EXPECT_EQ(host::QueuedMessageCount(), 1u);  // but no modal loop ran
  platform::OpenWithShell(nullptr, "Z:\\doc.txt");
  EXPECT_TRUE(host::ShellOpens().empty());
  EXPECT_FALSE(platform::MakeFolder(Win("d").c_str()));
  EXPECT_FALSE(HostExists(Host("d")));
  ASSERT_EQ(mkdir(Host("e").c_str(), 0777), 0);
  EXPECT_FALSE(platform::RemoveFolder(Win("e").c_str()));
  EXPECT_TRUE(HostExists(Host("e")));
  EXPECT_EQ(platform::LastErrorCode(), error);
  char buffer[16] = "x";
  platform::GetModulePath(nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  strcpy(buffer, "x");
  platform::GetWindowsFolder(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(host::FaultsFired(), (uint32_t)host::OP_COUNT);  // each op failed once
}

// ---- Memory ----------------------------------------------------------------

TEST_F(PlatformPosix, BlocksAreZeroedAndCounted) {
  const uint32_t sizes[] = {0, 1, 4096, 1 << 20};
  for (uint32_t size : sizes) {
    platform::Block b = platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, size);
    ASSERT_NE(b, nullptr) << size;
    uint8_t* bytes = platform::LockBlock(b);
    ASSERT_EQ(bytes, (uint8_t*)b) << size;  // a fixed block is its own address
    EXPECT_EQ(host::LockedBlockCount(), 1);
    for (uint32_t i = 0; i < size; i++) ASSERT_EQ(bytes[i], 0) << size << " at " << i;
    platform::UnlockBlock(b);
    EXPECT_EQ(host::LockedBlockCount(), 0);
    EXPECT_EQ(host::HeldBlockCount(), 1);
    platform::FreeBlock(b);
  }
  EXPECT_EQ(host::BlocksAllocated(), 4u);
  EXPECT_EQ(host::BlocksFreed(), 4u);
  EXPECT_EQ(platform::AllocBlock(0x2, 1), nullptr);  // a movable block is not offered
}

using PlatformPosixDeathTest = PlatformPosix;

TEST_F(PlatformPosixDeathTest, DoubleFreeAborts) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        platform::Block b = platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, 16);
        platform::FreeBlock(b);
        platform::Block again = platform::AllocBlock(platform::BLOCK_FIXED_ZEROED, 16);
        (void)again;
        platform::FreeBlock(b);
      },
      "double free");
  int local = 0;
  EXPECT_DEATH(platform::FreeBlock((platform::Block)&local), "unknown block");
}

// ---- Windows and messages --------------------------------------------------

intptr_t g_initSeen;
platform::Window g_initWindow;

intptr_t RecordingHandler(platform::Window dialog, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) {
  (void)wParam;
  (void)lParam;
  if (message == platform::MSG_INITDIALOG) {
    g_initSeen++;
    g_initWindow = dialog;
    // During creation the dialog already exists.
    EXPECT_TRUE(host::Dialog().exists);
  }
  return message == platform::MSG_COMMAND ? 1 : 0;
}

platform::Window OpenDialog() {
  g_initSeen = 0;
  g_initWindow = nullptr;
  return platform::CreateDialogFromTemplate(nullptr, "PATCHDLG", platform::DesktopWindow(),
                                            RecordingHandler);
}

TEST_F(PlatformPosix, ProgressBarIsModelled) {
  struct Step {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  struct Case {
    std::vector<Step> steps;
    int low, high, step, position;
  } cases[] = {
      {{}, 0, 100, 10, 0},  // a new bar's defaults
      {{{1025, 0, 0x00640000}, {1028, 1, 0}, {1026, 0, 0}, {1029, 0, 0}, {1029, 0, 0}}, 0, 100, 1, 2},
      {{{1025, 0, 0x00640000}, {1028, 1, 0}, {1026, 99, 0}, {1029, 0, 0}}, 0, 100, 1, 100},
      // Past the high end the bar starts over at the low end.
      {{{1025, 0, 0x00640000}, {1028, 1, 0}, {1026, 100, 0}, {1029, 0, 0}}, 0, 100, 1, 0},
      {{{1025, 0, 0x000A0002}, {1028, 3, 0}, {1029, 0, 0}, {1029, 0, 0}, {1029, 0, 0}}, 2, 10, 3, 2},
      {{{1025, 0, 0x00640000}, {1026, 500, 0}}, 0, 100, 10, 100},  // positions are clamped
      {{{1025, 0, 0x00320014}}, 20, 50, 10, 20},
  };
  for (const Case& c : cases) {
    platform::Window dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    for (const Step& s : c.steps) platform::SendItemMessage(dialog, 1000, s.message, s.wParam, s.lParam);
    const host::DialogModel& d = host::Dialog();
    EXPECT_EQ(d.rangeLow, c.low);
    EXPECT_EQ(d.rangeHigh, c.high);
    EXPECT_EQ(d.step, c.step);
    EXPECT_EQ(d.position, c.position);
    EXPECT_EQ(d.sent.size(), c.steps.size());
    platform::DestroyDialogWindow(dialog);
  }
}

TEST_F(PlatformPosix, DialogLifeIsRecorded) {
  platform::Window dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(g_initSeen, 1);
  EXPECT_EQ(g_initWindow, dialog);
  EXPECT_EQ(host::DialogWindow(), dialog);
  EXPECT_EQ(host::Dialog().parent, platform::DesktopWindow());
  EXPECT_EQ(host::Dialog().templateName, "PATCHDLG");
  EXPECT_FALSE(host::Dialog().visible);
  platform::ShowDialogWindow(dialog, platform::SHOW_NORMAL);
  EXPECT_TRUE(host::Dialog().visible);

  platform::SetItemText(dialog, 900, "Z:\\\x83\x5c");
  platform::SetItemText(dialog, 901, "0%");
  platform::SetItemText(dialog, 901, "1%");
  platform::SetItemText(dialog, 777, "no such control");
  platform::SetItemText(nullptr, 902, "no window");
  EXPECT_EQ(host::Dialog().texts.at(900), "Z:\\\x83\x5c");
  EXPECT_EQ(host::Dialog().texts.at(901), "1%");
  EXPECT_EQ(host::Dialog().textSets.at(901), 2);
  EXPECT_EQ(host::Dialog().texts.count(902), 0u);
  EXPECT_EQ(host::Dialog().texts.count(777), 0u);

  platform::DestroyDialogWindow(dialog);
  EXPECT_FALSE(host::Dialog().exists);
  EXPECT_EQ(host::DialogWindow(), nullptr);
  // A destroyed dialog takes nothing more.
  platform::SetItemText(dialog, 900, "late");
  platform::SendItemMessage(dialog, 1000, platform::PBM_STEPIT_MSG, 0, 0);
  platform::DestroyDialogWindow(dialog);
  EXPECT_EQ(host::Dialog().texts.at(900), "Z:\\\x83\x5c");
  EXPECT_EQ(host::Dialog().created, 1);
  EXPECT_EQ(host::Dialog().destroyed, 1);
  EXPECT_EQ(platform::CreateDialogFromTemplate(nullptr, "OTHER", nullptr, RecordingHandler),
            nullptr);
}

TEST_F(PlatformPosix, PumpsDispatchQueuedMessagesAndNeverWait) {
  platform::Window dialog = OpenDialog();
  platform::DispatchQueuedMessages();  // empty queue: returns at once
  host::QueueDialogMessage(platform::MSG_COMMAND, 2, 0);
  host::QueueDialogMessage(platform::MSG_KEYDOWN, 27, 0);
  platform::DispatchQueuedMessages();
  EXPECT_EQ(host::PumpCount(), 2u);
  EXPECT_EQ(host::QueuedMessageCount(), 0u);
  EXPECT_EQ(host::DispatchAnswers(), (std::vector<intptr_t>{1, 0}));
  platform::DestroyDialogWindow(dialog);

  platform::PostQuit(0);
  EXPECT_TRUE(host::QuitPosted());
  host::QueueDialogMessage(platform::MSG_COMMAND, 2, 0);
  EXPECT_EQ(platform::RunMessageLoopUntilQuit(), 0);
  EXPECT_EQ(host::QueuedMessageCount(), 0u);  // dispatched, to no window
  EXPECT_EQ(host::DispatchAnswers().size(), 2u);
}

host::BoxRecord g_hookBox;
size_t g_queuedInHook;

void RecordBoxHook(const host::BoxRecord& box) {
  g_hookBox = box;
  g_queuedInHook = host::QueuedMessageCount();
}

TEST_F(PlatformPosix, BoxesDisableTheirOwnerWhileUp) {
  host::SetBoxHook(RecordBoxHook);
  platform::Window dialog = OpenDialog();
  struct Case {
    platform::Window owner;
    bool enabledWhileUp;
  } cases[] = {{dialog, false}, {nullptr, true}};
  for (const Case& c : cases) {
    host::QueueDialogMessage(platform::MSG_COMMAND, 2, 0);
    platform::ShowMessageBox(c.owner, "\x90\xb3\x8f\xed\x8f\x49\x97\xb9", "cap", platform::BOX_OK);
    const host::BoxRecord& box = host::Boxes().back();
    EXPECT_EQ(box.owner, c.owner);
    EXPECT_TRUE(box.dialogExisted);
    EXPECT_EQ(box.dialogEnabled, c.enabledWhileUp);
    EXPECT_EQ(g_hookBox.dialogEnabled, c.enabledWhileUp);
    EXPECT_EQ(g_queuedInHook, 0u);  // the box's own loop dispatched the queue
    EXPECT_TRUE(host::Dialog().enabled);  // and after it the owner is enabled again
  }
  EXPECT_EQ(host::Boxes().size(), 2u);
  EXPECT_EQ(host::Boxes()[0].text, "\x90\xb3\x8f\xed\x8f\x49\x97\xb9");
  platform::DestroyDialogWindow(dialog);
  platform::ShowMessageBox(nullptr, "t", "c", platform::BOX_OK_WARNING);
  EXPECT_FALSE(host::Boxes().back().dialogExisted);
  EXPECT_EQ(host::Boxes().back().type, platform::BOX_OK_WARNING);

  platform::OpenWithShell(nullptr, "Z:\\doc\\\x83\x5c.txt");
  ASSERT_EQ(host::ShellOpens().size(), 1u);
  EXPECT_EQ(host::ShellOpens()[0].path, "Z:\\doc\\\x83\x5c.txt");
}

// Captured stderr is no terminal: the percentage shows only at quarters,
// after the record's size line.
TEST_F(PlatformPosix, NativeModePrintsProgressAndBoxes) {
  host::SetNativeMode(true);
  platform::Window dialog = OpenDialog();
  ::testing::internal::CaptureStderr();
  platform::SetItemText(dialog, 900, "Z:\\\x83\x5c.TXT");
  platform::SetItemText(dialog, 903, "");
  platform::SetItemText(dialog, 901, "0%");  // the record's "0%" comes first
  platform::SetItemText(dialog, 902, "\x83\x74\x83\x40\x83\x43\x83\x8b 5");
  char percent[8];
  for (int p = 1; p <= 100; p++) {
    platform::FormatText(percent, "%d%%", p);
    platform::SetItemText(dialog, 901, percent);
  }
  platform::ShowMessageBox(dialog, "\x90\xb3\x8f\xed\x8f\x49\x97\xb9", "Box", platform::BOX_OK);
  platform::DestroyDialogWindow(dialog);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Z:\\\xE3\x82\xBD.TXT\n"
            "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB 5\n"
            "  0%\n  25%\n  50%\n  75%\n  100%\n"
            "[box] Box: \xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86\n");
}

TEST(PlatformPosixPaths, BytesThatAreNoCp932PassUnchanged) {
  // 0x80 and 0xA0 are no characters of code page 932; a lead byte at the
  // end has no second byte.
  EXPECT_EQ(host::ToHostPath("Z:\\a\x80" "b\xA0"), "/a\x80" "b\xA0");
  EXPECT_EQ(host::ToHostPath("Z:\\a\x83"), "/a\x83");
  EXPECT_EQ(host::ToWindowsPath("/a\xFF" "b"), "Z:\\a\xFF" "b");
}

// ---- ANSI strings ----------------------------------------------------------

TEST(PlatformPosixText, FormatTextLikeWsprintf) {
  char out[1100];
  EXPECT_EQ(platform::FormatText(out, "%d%%", 45), 3);
  EXPECT_STREQ(out, "45%");
  EXPECT_EQ(platform::FormatText(out, "[%d] %u %s", -1, 4000000000u, "x"), 17);
  EXPECT_STREQ(out, "[-1] 4000000000 x");
  std::string longText(1500, 'a');
  EXPECT_EQ(platform::FormatText(out, "%s", longText.c_str()), 1023);  // the 1024-byte limit
  EXPECT_EQ(strlen(out), 1023u);
  char text[16];
  platform::CopyText(text, "ab");
  platform::AppendText(text, "\x83\x5c");
  EXPECT_STREQ(text, "ab\x83\x5c");
  EXPECT_EQ(platform::TextLength(text), 4u);
}

}  // namespace
