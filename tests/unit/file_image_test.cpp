// LoadFileImage, ReadFileImage and FreeFileImage: each failing step's box
// (or its quiet report) and what is left held afterwards, the wanted size,
// the empty file, and a plain load.
#include <gtest/gtest.h>
#include <string.h>

#include "app/run_state.h"
#include "container/file_image.h"
#include "support/product.h"
#include "ui/messages.h"

namespace {

using support::Bytes;
using support::Product;

struct LoadFailure {
  int op;
  BoxId box;
};

::testing::AssertionResult NothingHeld() {
  if (host::OpenFileCount() != 0)
    return ::testing::AssertionFailure() << host::OpenFileCount() << " files open";
  if (host::HeldBlockCount() != 0)
    return ::testing::AssertionFailure() << host::HeldBlockCount() << " blocks held";
  if (host::BlocksAllocated() != host::BlocksFreed())
    return ::testing::AssertionFailure() << "allocated " << host::BlocksAllocated()
                                         << " freed " << host::BlocksFreed();
  return ::testing::AssertionSuccess();
}

TEST(LoadFileImage, EachFailingStepShowsItsBoxAndHoldsNothing) {
  const LoadFailure cases[] = {
      {host::OP_OPEN_FILE, BOX_LOAD_OPEN}, {host::OP_FILE_SIZE, BOX_LOAD_SIZE},
      {host::OP_ALLOC, BOX_LOAD_ALLOC},    {host::OP_LOCK, BOX_LOAD_LOCK},
      {host::OP_READ, BOX_LOAD_READ},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(host::OpName(c.op));
    Product product;
    product.Write("A.DAT", support::RandomBytes(5000, 1));
    std::string path = product.WinPath("A.DAT");
    host::FailCall(c.op, 1, false, 5);
    FileImage image;
    memset(&image, 0x77, sizeof image);
    EXPECT_FALSE(LoadFileImage(path.c_str(), &image));
    EXPECT_EQ(1u, host::FaultsFired());
    EXPECT_TRUE(product.BoxesAre({{c.box, path}})) << product.DescribeBoxes();
    EXPECT_FALSE(IsImageHeld(&image));
    EXPECT_TRUE(NothingHeld());
  }
}

// Files open while the last box was up.
int g_openWhileBox = -1;
void RememberOpenFiles(const host::BoxRecord&) { g_openWhileBox = host::OpenFileCount(); }

TEST(LoadFileImage, BoxComesBeforeTheFileIsClosed) {
  Product product;
  product.Write("A.DAT", support::RandomBytes(100, 1));
  host::FailCall(host::OP_READ, 1, false, 5);
  host::SetBoxHook(RememberOpenFiles);
  g_openWhileBox = -1;
  FileImage image;
  EXPECT_FALSE(LoadFileImage(product.WinPath("A.DAT").c_str(), &image));
  host::SetBoxHook(nullptr);
  EXPECT_EQ(1, g_openWhileBox);
  EXPECT_TRUE(NothingHeld());
}

TEST(ReadFileImage, ReportsTheFailingStepWithTheBoxesAskedFor) {
  const LoadFailure cases[] = {
      {host::OP_OPEN_FILE, BOX_LOAD_OPEN}, {host::OP_FILE_SIZE, BOX_LOAD_SIZE},
      {host::OP_ALLOC, BOX_LOAD_ALLOC},    {host::OP_LOCK, BOX_LOAD_LOCK},
      {host::OP_READ, BOX_LOAD_READ},
  };
  for (LoadReport report : {REPORT_NONE, REPORT_BUT_OPEN}) {
    for (const LoadFailure& c : cases) {
      SCOPED_TRACE(testing::Message() << host::OpName(c.op) << ", report " << report);
      Product product;
      product.Write("A.DAT", support::RandomBytes(5000, 1));
      std::string path = product.WinPath("A.DAT");
      host::FailCall(c.op, 1, false, 5);
      FileImage image;
      EXPECT_EQ((int)c.box, ReadFileImage(path.c_str(), ANY_FILE_SIZE, report, &image));
      bool shown = report == REPORT_BUT_OPEN && c.box != BOX_LOAD_OPEN;
      if (shown) {
        EXPECT_TRUE(product.BoxesAre({{c.box, path}})) << product.DescribeBoxes();
      } else {
        EXPECT_TRUE(host::Boxes().empty()) << product.DescribeBoxes();
      }
      EXPECT_FALSE(IsImageHeld(&image));
      EXPECT_TRUE(NothingHeld());
    }
  }
}

TEST(ReadFileImage, AnotherSizeThanWantedFailsBeforeAnyBlock) {
  Product product;
  Bytes bytes = support::RandomBytes(3000, 3);
  product.Write("A.DAT", bytes);
  std::string path = product.WinPath("A.DAT");
  FileImage image;
  for (uint32_t wanted : {2999u, 3001u, 0u}) {
    SCOPED_TRACE(wanted);
    EXPECT_EQ((int)BOX_LOAD_SIZE, ReadFileImage(path.c_str(), wanted, REPORT_NONE, &image));
    EXPECT_EQ(0u, host::BlocksAllocated());
    EXPECT_TRUE(NothingHeld());
  }
  EXPECT_TRUE(host::Boxes().empty());
  ASSERT_EQ(0, ReadFileImage(path.c_str(), 3000, REPORT_NONE, &image));
  EXPECT_EQ(0, memcmp(bytes.data(), image.bytes, bytes.size()));
  FreeFileImage(&image);
  EXPECT_TRUE(NothingHeld());
}

TEST(LoadFileImage, MissingFileShowsTheOpenBox) {
  Product product;
  std::string path = product.WinPath("MISSING.DAT");
  FileImage image;
  EXPECT_FALSE(LoadFileImage(path.c_str(), &image));
  EXPECT_TRUE(product.BoxesAre({{BOX_LOAD_OPEN, path}})) << product.DescribeBoxes();
  EXPECT_TRUE(NothingHeld());
}

TEST(LoadFileImage, EmptyFileLoadsWithSizeZero) {
  Product product;
  product.Write("EMPTY", Bytes());
  FileImage image;
  ASSERT_TRUE(LoadFileImage(product.WinPath("EMPTY").c_str(), &image));
  EXPECT_EQ(0u, image.size);
  EXPECT_TRUE(IsImageHeld(&image));
  EXPECT_EQ(0, host::OpenFileCount());
  FreeFileImage(&image);
  EXPECT_FALSE(IsImageHeld(&image));
  EXPECT_TRUE(host::Boxes().empty());
  EXPECT_TRUE(NothingHeld());
}

TEST(LoadFileImage, WholeFileInOneLockedBlockUntilFreed) {
  Product product;
  Bytes bytes = support::RandomBytes(70000, 2);
  product.Write("A.DAT", bytes);
  FileImage image;
  ASSERT_TRUE(LoadFileImage(product.WinPath("A.DAT").c_str(), &image));
  ASSERT_EQ(bytes.size(), image.size);
  EXPECT_EQ(0, memcmp(bytes.data(), image.bytes, bytes.size()));
  EXPECT_EQ(0, host::OpenFileCount());  // closed before the load returns
  EXPECT_EQ(1, host::HeldBlockCount());
  EXPECT_EQ(1, host::LockedBlockCount());
  EXPECT_EQ(1u, host::CallCount(host::OP_READ));  // one read call
  FreeFileImage(&image);
  EXPECT_TRUE(NothingHeld());
  EXPECT_EQ(0, host::LockedBlockCount());
}

}  // namespace
