// The POSIX body's name resolution where the host folder holds one name in
// two spellings ("a.txt" and "A.TXT", which Windows cannot have side by
// side): the exact spelling always wins, and removing or moving one never
// loses the other, with the folders watched and with them stable (as the
// maker's check runs).
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/case_lookup.h"
#include "platform/posix/folder_listings.h"
#include "support/product.h"

namespace {

using support::Bytes;
using support::BytesOf;
using support::Product;

// ReadVia(p, name): the bytes the body reads for the Windows name.
std::string ReadVia(const Product& p, const std::string& name) {
  std::string path = p.WinPath(name);
  platform::File f = platform::OpenFileFor(path.c_str(), platform::ACCESS_READ,
                                           platform::SHARE_READ,
                                           platform::DISPOSITION_OPEN_EXISTING, 0);
  if (f == PLATFORM_INVALID_FILE) return "<cannot open>";
  char buffer[64] = {0};
  uint32_t size = platform::GetFileSize32(f);
  bool read = size < sizeof buffer && platform::ReadBytes(f, buffer, size);
  platform::CloseFile(f);
  return read ? std::string(buffer, size) : "<cannot read>";
}

bool Found(const Product& p, const std::string& name) {
  platform::FindData data = {0};
  return platform::LookUpPath(p.WinPath(name).c_str(), &data);
}

// A product folder with both spellings, each holding its own name.
void PutBoth(Product* p, bool stable) {
  p->Write("a.txt", BytesOf("a.txt"));
  p->Write("A.TXT", BytesOf("A.TXT"));
  host::SetFoldersStable(stable);
}

class TwoSpellings : public ::testing::TestWithParam<bool> {};

TEST_P(TwoSpellings, TheExactSpellingWins) {
  Product p;
  PutBoth(&p, GetParam());
  EXPECT_EQ("a.txt", ReadVia(p, "a.txt"));
  EXPECT_EQ("A.TXT", ReadVia(p, "A.TXT"));
  EXPECT_EQ(p.HostPath("a.txt"), host::ToHostPath(p.WinPath("a.txt").c_str()));
  EXPECT_EQ(p.HostPath("A.TXT"), host::ToHostPath(p.WinPath("A.TXT").c_str()));
  // A third spelling finds one of the two, never a new file.
  std::string other = ReadVia(p, "a.TXT");
  EXPECT_TRUE(other == "a.txt" || other == "A.TXT") << other;
  // Writing through the exact spelling writes that file only.
  platform::File f = platform::OpenFileFor(p.WinPath("A.TXT").c_str(), platform::ACCESS_WRITE,
                                           platform::SHARE_NONE,
                                           platform::DISPOSITION_CREATE_ALWAYS,
                                           platform::ATTRIBUTE_NORMAL);
  ASSERT_NE(PLATFORM_INVALID_FILE, f);
  EXPECT_TRUE(platform::WriteBytes(f, "new", 3));
  EXPECT_TRUE(platform::CloseFile(f));
  EXPECT_EQ(BytesOf("new"), p.Read("A.TXT"));
  EXPECT_EQ(BytesOf("a.txt"), p.Read("a.txt"));
}

TEST_P(TwoSpellings, RemovingOneKeepsTheOther) {
  for (const char* removed : {"a.txt", "A.TXT"}) {
    SCOPED_TRACE(removed);
    Product p;
    PutBoth(&p, GetParam());
    std::string kept = std::string(removed) == "a.txt" ? "A.TXT" : "a.txt";
    ASSERT_TRUE(Found(p, removed));  // the listing is read before the removal
    EXPECT_TRUE(platform::RemoveFile(p.WinPath(removed).c_str()));
    EXPECT_FALSE(p.Exists(removed));
    ASSERT_TRUE(p.Exists(kept));
    // Both spellings now find the one that is left, as Windows would.
    EXPECT_TRUE(Found(p, kept));
    EXPECT_TRUE(Found(p, removed));
    EXPECT_EQ(kept, ReadVia(p, kept));
    EXPECT_EQ(kept, ReadVia(p, removed));
    EXPECT_EQ(p.HostPath(kept), host::ToHostPath(p.WinPath(removed).c_str()));
    // And it can be removed in turn under either spelling.
    EXPECT_TRUE(platform::RemoveFile(p.WinPath(removed).c_str()));
    EXPECT_FALSE(p.Exists(kept));
    EXPECT_FALSE(Found(p, kept));
  }
}

TEST_P(TwoSpellings, MovingOneAwayKeepsTheOther) {
  Product p;
  PutBoth(&p, GetParam());
  ASSERT_TRUE(Found(p, "a.txt"));
  EXPECT_TRUE(platform::RenameFile(p.WinPath("a.txt").c_str(), p.WinPath("b.txt").c_str()));
  EXPECT_EQ("a.txt", ReadVia(p, "b.txt"));
  EXPECT_EQ("A.TXT", ReadVia(p, "a.txt"));
  EXPECT_TRUE(Found(p, "A.TXT"));
  // Moving it back under its old name never replaces the other spelling.
  EXPECT_FALSE(platform::RenameFile(p.WinPath("b.txt").c_str(), p.WinPath("a.txt").c_str()));
  EXPECT_EQ(BytesOf("A.TXT"), p.Read("A.TXT"));
  EXPECT_EQ(BytesOf("a.txt"), p.Read("b.txt"));
}

INSTANTIATE_TEST_SUITE_P(FoldersWatchedOrStable, TwoSpellings, ::testing::Bool());

}  // namespace
