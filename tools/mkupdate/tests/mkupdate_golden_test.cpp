// The container of one fixed small tree, compared byte for byte with the
// stored one: a change of the format, the record plan, the diff or the
// record times shows here. After a deliberate change, rewrite the stored
// file with MKUPDATE_WRITE_GOLDEN=1 and review the difference.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "pack/builder.h"
#include "host_only/writer.h"
#include "plan/planner.h"
#include "test_files.h"
#include "scan/tree_scan.h"

namespace mkupdate {
namespace {

using namespace testing_files;

const std::string GOLDEN_CONTAINER = MKUPDATE_SOURCE_DIR "/tests/golden/small_tree.container";
const time_t OLD_TIME = 1700000000;  // 2023-11-15 07:13:20 in Tokyo
const time_t NEW_TIME = 1710000000;  // 2024-03-10 01:00:00 in Tokyo

// Pattern(count, step): bytes that a diff can copy from.
std::string Pattern(size_t count, unsigned step) {
  std::string bytes(count, 0);
  for (size_t i = 0; i < count; i++) bytes[i] = (char)((i * step) % 251);
  return bytes;
}

// PutTrees(d): every record kind: content (in a folder), create (with a
// Shift-JIS name, and an empty file), time-only, delete; and an unchanged
// file that gets no record.
void PutTrees(const ScratchDir& d) {
  std::string data = Pattern(300, 7);
  std::string changed = data.substr(0, 120) + "inserted" + data.substr(150);
  Put(d / "old/readme.txt", "Hello, world.\n", OLD_TIME);
  Put(d / "new/readme.txt", "Hello, new world.\n", NEW_TIME);
  Put(d / "old/sub/data.bin", data, OLD_TIME);
  Put(d / "new/sub/data.bin", changed, NEW_TIME);
  Put(d / "new/sub/new.txt", "new", NEW_TIME);
  Put(d / "new/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93", NEW_TIME);
  Put(d / "new/empty.dat", "", NEW_TIME);
  Put(d / "old/touched.txt", "t", OLD_TIME);
  Put(d / "new/touched.txt", "t", NEW_TIME);
  Put(d / "old/gone.txt", "bye", OLD_TIME);
  Put(d / "old/same.txt", "same", OLD_TIME);
  Put(d / "new/same.txt", "same", OLD_TIME);
}

// FirstDifference(a, b): the first offset where two byte strings differ.
size_t FirstDifference(const writer::Bytes& a, const writer::Bytes& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return i;
}

TEST(GoldenTest, TheContainerOfAFixedTreeIsTheStoredOne) {
  const char* previous = getenv("TZ");
  std::string saved = previous ? previous : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  ScratchDir d;
  PutTrees(d);
  Tree old, neu;
  std::string error;
  ASSERT_TRUE(ScanFolder(d / "old", &old, &error)) << error;
  ASSERT_TRUE(ScanFolder(d / "new", &neu, &error)) << error;
  Plan plan;
  ASSERT_TRUE(MakePlan({old}, neu, PlanOptions(), &plan, &error)) << error;
  BuildOptions options;
  options.quiet = true;
  writer::Bytes container;
  BuildStats stats;
  ASSERT_TRUE(BuildContainer(plan, options, &container, &stats, &error)) << error;
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  if (getenv("MKUPDATE_WRITE_GOLDEN")) {
    ASSERT_TRUE(host_only::WriteWholeFile(GOLDEN_CONTAINER, container));
    GTEST_SKIP() << "wrote " << GOLDEN_CONTAINER;
  }
  writer::Bytes stored;
  ASSERT_TRUE(host_only::ReadWholeFile(GOLDEN_CONTAINER, &stored)) << GOLDEN_CONTAINER;
  EXPECT_EQ(container.size(), stored.size());
  EXPECT_TRUE(container == stored)
      << "the container differs from " << GOLDEN_CONTAINER << " first at offset "
      << FirstDifference(container, stored)
      << "; if the change is meant, rewrite it with MKUPDATE_WRITE_GOLDEN=1";
}

}  // namespace
}  // namespace mkupdate
