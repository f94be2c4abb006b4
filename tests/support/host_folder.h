// HostFolderTest: a GoogleTest fixture for tests of the POSIX body on real
// host folders. Each test starts from a reset body and a fresh folder under
// /tmp, and ends with no handle open and the folder removed.
#ifndef TESTS_SUPPORT_HOST_FOLDER_H
#define TESTS_SUPPORT_HOST_FOLDER_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/posix/host_control.h"

namespace support {

class HostFolderTest : public ::testing::Test {
 protected:
  // prefix names the folder in /tmp ("prefix-XXXXXX").
  explicit HostFolderTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    host::Reset();
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    EXPECT_EQ(host::OpenFileCount(), 0);
    host::Reset();
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  // Host(name) and Win(name): one entry of the test folder, both ways.
  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  std::string Win(const std::string& name) const { return host::ToWindowsPath(Host(name)); }

  std::string dir_;

 private:
  std::string prefix_;
};

}  // namespace support

#endif
