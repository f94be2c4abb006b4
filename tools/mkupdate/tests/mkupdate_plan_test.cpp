// The planner's record kinds and order, and round trips through the
// builder and an independent decoder, with the verifier's verdicts.
#include <gtest/gtest.h>

#include <random>

#include "pack/builder.h"
#include "engine/crc32.h"
#include "support/records.h"
#include "plan/planner.h"
#include "test_files.h"
#include "test_plans.h"
#include "check/verifier.h"

namespace mkupdate {
namespace {

using namespace testing_files;
using testing_plans::PlanLines;
using testing_plans::Scan;

// PlanOf(olds, neu, options): the plan; fails the test on a refusal.
Plan PlanOf(const std::vector<Tree>& olds, const Tree& neu, const PlanOptions& options) {
  Plan plan;
  std::string error;
  EXPECT_TRUE(MakePlan(olds, neu, options, &plan, &error)) << error;
  return plan;
}

// Check(exe, start, old, neu, error): the one-engine check of exe on a copy
// of old; error gets why it failed.
bool Check(const writer::Bytes& exe, size_t start, const Tree& old, const Tree& neu,
           std::string* error) {
  CheckOutcome outcome;
  bool ok = CheckOnTree(exe, start, old, neu, &outcome);
  *error = outcome.error;
  return ok;
}

// Build(plan, smallest): the update executable of plan behind a plain stub;
// containerStart gets where the records begin.
writer::Bytes Build(const Plan& plan, bool smallest, size_t* containerStart) {
  BuildOptions options;
  options.quiet = true;
  options.diff.smallest = smallest;
  writer::Bytes container;
  BuildStats stats;
  std::string error;
  EXPECT_TRUE(BuildContainer(plan, options, &container, &stats, &error)) << error;
  return testing_plans::BehindPlainStub(container, containerStart);
}

// A removed file the closed chain cannot guard gets the plain delete, and a
// warning naming it; one that it can guard gets none.
TEST(PlanTest, AnUnguardedDeleteIsWarnedOfByName) {
  ScratchDir d;
  Put(d / "old/A.DAT", "1");
  Put(d / "new/A.DAT", "2");
  Put(d / "old/EMPTY.TXT", "");
  Put(d / "old/GONE.TXT", "g");
  Put(d / "old/SUB/ONLY.TXT", "o");
  Put(d / "older/A.DAT", "0");
  Put(d / "older/GONE.TXT", "h");
  PlanOptions options;
  options.multiVersion = true;
  Plan plan = PlanOf({Scan(d / "old"), Scan(d / "older")}, Scan(d / "new"), options);
  EXPECT_EQ(PlanLines(plan),
            (std::vector<std::string>{"content 01 A.DAT", "content 01 A.DAT", "time-only 00 A.DAT",
                                      "delete 40 EMPTY.TXT", "create 20 GONE.TXT",
                                      "content 03 GONE.TXT", "content 03 GONE.TXT",
                                      "time-only 00 GONE.TXT", "delete 40 GONE.TXT",
                                      "create 30 SUB\\ONLY.TXT", "content 03 SUB\\ONLY.TXT",
                                      "time-only 00 SUB\\ONLY.TXT", "delete 50 SUB\\ONLY.TXT"}));
  // The folder that one old version lacks, and the new one too, is made by
  // the chain's create record: the file is guarded, without a warning.
  ASSERT_EQ(plan.warnings.size(), 1u) << testing::PrintToString(plan.warnings);
  EXPECT_EQ(plan.warnings[0].find("EMPTY.TXT: deleted unchecked, its content in "), 0u) << plan.warnings[0];
  EXPECT_NE(plan.warnings[0].find("CRC-32 of an empty file"), std::string::npos) << plan.warnings[0];
  // With one old version the strict check guards the empty file too.
  PlanOptions oneShot;
  oneShot.oneShot = true;
  Plan single = PlanOf({Scan(d / "old")}, Scan(d / "new"), oneShot);
  EXPECT_EQ(PlanLines(single),
            (std::vector<std::string>{"content 00 A.DAT", "time-only 00 EMPTY.TXT", "delete 40 EMPTY.TXT",
                                      "time-only 00 GONE.TXT", "delete 40 GONE.TXT",
                                      "time-only 00 SUB\\ONLY.TXT", "delete 50 SUB\\ONLY.TXT"}));
  EXPECT_TRUE(single.warnings.empty()) << testing::PrintToString(single.warnings);
}

// Where the plan creates a file, a record that loads a file of every old
// version runs first, so that a folder without the product ends the run
// with the loader's box before anything is made there: the first such
// file's own records, or else a strict check of the smallest file every
// version holds unchanged; without either, a warning names the first file
// created.
TEST(PlanTest, TheFolderIsCheckedBeforeAnythingIsCreated) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> old, neu;
    std::vector<std::string> plan;
    const char* warning;  // the start of the one warning, or null for none
  } cases[] = {
      {"the changed file's records first",
       {{"B.DAT", "1"}}, {{"A/NEW.DAT", "n"}, {"B.DAT", "2"}},
       {"content 00 B.DAT", "create 30 A\\NEW.DAT"}, nullptr},
      {"the smallest unchanged file checked first",
       {{"BIG.DAT", "bigger"}, {"SMALL.DAT", "s"}},
       {{"A/NEW.DAT", "n"}, {"BIG.DAT", "bigger"}, {"SMALL.DAT", "s"}},
       {"time-only 00 SMALL.DAT", "create 30 A\\NEW.DAT"}, nullptr},
      {"no create record: nothing moved or added",
       {{"A.DAT", "1"}, {"B.DAT", "b"}, {"C.DAT", "c"}}, {{"B.DAT", "b"}, {"C.DAT", "3"}},
       {"content 00 C.DAT", "time-only 00 A.DAT", "delete 40 A.DAT"}, nullptr},
      {"nothing in every old version: warned",
       {{"OLD.DAT", "o"}}, {{"N/NEW.DAT", "n"}},
       {"create 30 N\\NEW.DAT", "time-only 00 OLD.DAT", "delete 40 OLD.DAT"},
       "N/NEW.DAT: no file stands in every old version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& f : c.old) Put(d / ("old/" + f.first), f.second);
    for (const auto& f : c.neu) Put(d / ("new/" + f.first), f.second);
    PlanOptions options;
    options.oneShot = true;
    Plan plan = PlanOf({Scan(d / "old")}, Scan(d / "new"), options);
    EXPECT_EQ(PlanLines(plan), c.plan);
    if (!c.warning) {
      EXPECT_TRUE(plan.warnings.empty()) << testing::PrintToString(plan.warnings);
    } else {
      ASSERT_EQ(plan.warnings.size(), 1u) << testing::PrintToString(plan.warnings);
      EXPECT_EQ(plan.warnings[0].find(c.warning), 0u) << plan.warnings[0];
    }
  }
}

// A folder that holds no file gets no record: the new version's is not
// made, and an old one the new version drops stays; a warning names each,
// and none is given for an empty folder both versions have.
TEST(PlanTest, EmptyFoldersTheVersionsDoNotShareAreWarnedOfByName) {
  ScratchDir d;
  Put(d / "old/A.DAT", "1");
  Put(d / "new/A.DAT", "2");
  MakeFolder(d / "old/Dropped/Inner");
  MakeFolder(d / "new/Added");
  MakeFolder(d / "old/Both");
  MakeFolder(d / "new/Both");
  Plan plan = PlanOf({Scan(d / "old")}, Scan(d / "new"), PlanOptions());
  EXPECT_EQ(PlanLines(plan), (std::vector<std::string>{"content 01 A.DAT", "time-only 00 A.DAT"}));
  ASSERT_EQ(plan.warnings.size(), 3u) << testing::PrintToString(plan.warnings);
  EXPECT_EQ(plan.warnings[0].find("Added: a folder of the new version that holds no file"), 0u)
      << plan.warnings[0];
  EXPECT_EQ(plan.warnings[1].find("Dropped: a folder of "), 0u) << plan.warnings[1];
  EXPECT_EQ(plan.warnings[2].find("Dropped/Inner: a folder of "), 0u) << plan.warnings[2];
  EXPECT_NE(plan.warnings[2].find("that the new version drops; the update removes folders only as "
                                  "their last file goes, so it stays"),
            std::string::npos)
      << plan.warnings[2];
}

TEST(PlanTest, EachChangeGetsItsKindInPathOrderRemovedFilesLast) {
  ScratchDir d;
  Put(d / "old/CHANGED.DAT", "one");
  Put(d / "new/CHANGED.DAT", "two");
  Put(d / "old/SAME.DAT", "same");
  Put(d / "new/SAME.DAT", "same");
  Put(d / "old/TOUCHED.DAT", "t", 1500000000);
  Put(d / "new/TOUCHED.DAT", "t", 1500000001);
  Put(d / "old/GONE.DAT", "g");
  Put(d / "new/SUB/DEEP/NEW.DAT", "n");
  MakeFolder(d / "old/SUB/DEEP");
  Put(d / "old/SUB/X.DAT", "x");
  Put(d / "new/SUB/X.DAT", "y");
  struct Case {
    bool oneShot, noBackup, lenient;
    std::vector<std::string> want;
  } cases[] = {
      // Removed files last, each checked first: nothing is deleted before
      // every other file proved the folder the product's.
      {true, false, false,
       {"content 00 CHANGED.DAT", "create 20 SUB\\DEEP\\NEW.DAT", "content 00 SUB\\X.DAT",
        "time-only 00 TOUCHED.DAT", "time-only 00 GONE.DAT", "delete 40 GONE.DAT"}},
      // The check of a removed file stays strict with --lenient.
      {true, true, true,
       {"content 03 CHANGED.DAT", "create 20 SUB\\DEEP\\NEW.DAT", "content 03 SUB\\X.DAT",
        "time-only 01 TOUCHED.DAT", "time-only 00 GONE.DAT", "delete 40 GONE.DAT"}},
      // The resumable default: every written file closed by a strict check,
      // a removed file through the closed chain to an empty file.
      {false, false, false,
       {"content 01 CHANGED.DAT", "time-only 00 CHANGED.DAT", "create 20 SUB\\DEEP\\NEW.DAT",
        "time-only 00 SUB\\DEEP\\NEW.DAT", "content 01 SUB\\X.DAT", "time-only 00 SUB\\X.DAT",
        "time-only 00 TOUCHED.DAT", "create 20 GONE.DAT", "content 03 GONE.DAT",
        "time-only 00 GONE.DAT", "delete 40 GONE.DAT"}},
      {false, true, false,
       {"content 03 CHANGED.DAT", "time-only 00 CHANGED.DAT", "create 20 SUB\\DEEP\\NEW.DAT",
        "time-only 00 SUB\\DEEP\\NEW.DAT", "content 03 SUB\\X.DAT", "time-only 00 SUB\\X.DAT",
        "time-only 00 TOUCHED.DAT", "create 20 GONE.DAT", "content 03 GONE.DAT",
        "time-only 00 GONE.DAT", "delete 40 GONE.DAT"}},
  };
  for (const Case& c : cases) {
    PlanOptions options;
    options.oneShot = c.oneShot;
    options.noBackup = c.noBackup;
    options.lenient = c.lenient;
    Plan plan = PlanOf({Scan(d / "old")}, Scan(d / "new"), options);
    EXPECT_EQ(PlanLines(plan), c.want);
  }
}

TEST(PlanTest, SeveralOldVersionsMakeAClosedChain) {
  ScratchDir d;
  Put(d / "v1/A.DAT", "version one");
  Put(d / "v2/A.DAT", "version two!");
  Put(d / "v3/A.DAT", "version one");
  Put(d / "new/A.DAT", "version three");
  Put(d / "v1/B.DAT", "b");
  Put(d / "new/B.DAT", "b");
  PlanOptions options;
  options.multiVersion = true;
  std::vector<Tree> olds = {Scan(d / "v1"), Scan(d / "v2"), Scan(d / "v3")};
  Tree neu = Scan(d / "new");
  Plan plan = PlanOf(olds, neu, options);
  std::vector<std::string> want = {"content 01 A.DAT", "content 01 A.DAT", "time-only 00 A.DAT",
                                   "create 20 B.DAT", "time-only 00 B.DAT"};
  EXPECT_EQ(PlanLines(plan), want);
  const std::string three = "version three";
  writer::Bytes newA(three.begin(), three.end());
  EXPECT_EQ(plan.records[2].oldCrc, fixture::CrcOf(newA));
  size_t start = 0;
  writer::Bytes exe = Build(plan, false, &start);
  // Every old version and an installation that is new already end as new.
  olds.push_back(neu);
  for (const Tree& old : olds) {
    std::string error;
    EXPECT_TRUE(Check(exe, start, old, neu, &error)) << old.root << ": " << error;
  }
  // An installation with a content of its own ends at the closing record.
  Put(d / "v4/A.DAT", "modified by the user");
  Put(d / "v4/B.DAT", "b");
  std::string error;
  EXPECT_FALSE(Check(exe, start, Scan(d / "v4"), neu, &error));
  EXPECT_NE(error.find("A.DAT: the CRC"), std::string::npos) << error;
}

TEST(PlanTest, DefaultFormPassesOverWhatIsNewAndStopsAtForeignContent) {
  ScratchDir d;
  Put(d / "old/A.DAT", "old A", 1500000000);
  Put(d / "new/A.DAT", "new A", 1600000000);
  Put(d / "old/B.DAT", "old B", 1500000000);
  Put(d / "new/B.DAT", "new B, longer", 1600000000);
  Put(d / "new/C.DAT", "created", 1600000000);
  // Half done: A and C new already, B still old.
  Put(d / "half/A.DAT", "new A", 1600000000);
  Put(d / "half/B.DAT", "old B", 1500000000);
  Put(d / "half/C.DAT", "created", 1600000000);
  // B changed by the user.
  Put(d / "user/A.DAT", "old A", 1500000000);
  Put(d / "user/B.DAT", "the user's B", 1500000000);
  Tree neu = Scan(d / "new");
  Plan plan = PlanOf({Scan(d / "old")}, neu, PlanOptions());
  size_t start = 0;
  writer::Bytes exe = Build(plan, false, &start);
  for (const char* tree : {"old", "half", "new"}) {
    std::string error;
    EXPECT_TRUE(Check(exe, start, Scan(d / tree), neu, &error)) << tree << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(Check(exe, start, Scan(d / "user"), neu, &error));
  EXPECT_NE(error.find("B.DAT: the CRC"), std::string::npos) << error;
}

// Decode(exe, start, old): the new content of the single content or create
// record of exe, decoded here on its own terms: header, strings, chunks.
writer::Bytes Decode(const writer::Bytes& exe, size_t start, const writer::Bytes& old) {
  const uint8_t* h = exe.data() + start;
  EXPECT_EQ(std::string((const char*)h, 4), "Diff");
  size_t pos = start + RECORD_HEADER_SIZE;
  for (int k = 0; k < 3; k++) pos += strlen((const char*)exe.data() + pos) + 1;
  uint32_t newSize = ReadU32(h + RH_NEW_SIZE);
  writer::Bytes out;
  while (out.size() < newSize && pos + 2 <= exe.size()) {
    uint16_t w = ReadU16(exe.data() + pos);
    uint32_t n = w & CHUNK_LENGTH_MASK;
    if (w & CHUNK_COPY_BIT) {
      uint32_t at = ReadU32(exe.data() + pos + 2);
      EXPECT_LE((uint64_t)at + n, old.size());
      if ((uint64_t)at + n > old.size()) break;
      out.insert(out.end(), old.begin() + at, old.begin() + at + n);
      pos += 6;
    } else {
      out.insert(out.end(), exe.begin() + pos + 2, exe.begin() + pos + 2 + n);
      pos += 2 + n;
    }
  }
  EXPECT_EQ(pos, exe.size()) << "the stream ends at the end of the data";
  EXPECT_EQ(Crc32(out.data(), (uint32_t)out.size()), ReadU32(h + RH_NEW_CRC));
  return out;
}

// RandomText(rng, n): n random bytes.
std::string RandomText(std::mt19937& rng, size_t n) {
  std::string s(n, 0);
  for (char& c : s) c = (char)(rng() & 0xFF);
  return s;
}

// LinkedProgram(seed, build): a made-up program image the way two builds of
// a program differ: the same code blocks (from seed) in the same order, with
// a block inserted in the later build, every 4-byte address after it moved
// by the inserted length, runs of zeros between sections and a table of
// names at the end.
std::string LinkedProgram(unsigned seed, int build) {
  std::mt19937 rng(seed);
  std::string image(1024, '\0');  // headers
  const uint32_t base = 0x401000;
  uint32_t shift = 0;
  for (int block = 0; block < 120; block++) {
    std::string code = RandomText(rng, 200 + rng() % 600);
    uint32_t target = base + (uint32_t)(rng() % 400000);
    if (block == 40) {
      std::string inserted = RandomText(rng, 1500);
      if (build > 0) {
        image += inserted;
        shift = (uint32_t)inserted.size();
      }
    }
    // Every 64 bytes an address into the image.
    for (size_t at = 0; at + 4 <= code.size(); at += 64) {
      uint32_t address = target + shift + (uint32_t)at;
      for (int k = 0; k < 4; k++) code[at + k] = (char)(address >> (8 * k));
    }
    image += code;
    if (block % 30 == 29) image += std::string(512, '\0');
  }
  for (int name = 0; name < 300; name++) image += "symbol_" + std::to_string(name * 7) + '\0';
  return image;
}

// A pair of one file's old and new content.
struct RoundTrip {
  const char* what;
  std::string old, neu;
};

std::vector<RoundTrip> RoundTrips(unsigned seed) {
  std::mt19937 rng(seed);
  std::string base = RandomText(rng, 300000);
  std::string planted = base.substr(200000, 50000) + RandomText(rng, 999) +
                        base.substr(10, 70000) + base.substr(123456, 33333);
  return {
      {"empty old", "", RandomText(rng, 40000)},
      {"one byte each", "a", "b"},
      {"planted copies", base, planted},
      {"insertion", base, base.substr(0, 1000) + "inserted" + base.substr(1000)},
      {"two builds of a program", LinkedProgram(seed, 0), LinkedProgram(seed, 1)},
  };
}

TEST(PlanTest, RoundTripsRebuildTheNewFile) {
  const unsigned seed = 20240601;
  for (const RoundTrip& t : RoundTrips(seed)) {
    for (bool smallest : {false, true}) {
      ScratchDir d;
      Put(d / "old/F.BIN", t.old);
      Put(d / "new/F.BIN", t.neu, 1700000000);
      Tree old = Scan(d / "old"), neu = Scan(d / "new");
      PlanOptions options;
      options.oneShot = true;
      Plan plan = PlanOf({old}, neu, options);
      ASSERT_EQ(plan.records.size(), 1u) << t.what;
      size_t start = 0;
      writer::Bytes exe = Build(plan, smallest, &start);
      writer::Bytes oldBytes(t.old.begin(), t.old.end());
      writer::Bytes decoded = Decode(exe, start, oldBytes);
      EXPECT_EQ(std::string(decoded.begin(), decoded.end()), t.neu)
          << t.what << " smallest " << smallest << " seed " << seed;
      std::string error;
      EXPECT_TRUE(Check(exe, start, old, neu, &error)) << t.what << ": " << error;
    }
  }
}

TEST(PlanTest, VerifierRefusesDamagedContainers) {
  ScratchDir d;
  std::mt19937 rng(11);
  std::string base = RandomText(rng, 5000);
  Put(d / "old/F.BIN", base);
  Put(d / "new/F.BIN", base.substr(0, 2000) + "x" + base.substr(2000));
  Tree old = Scan(d / "old"), neu = Scan(d / "new");
  PlanOptions options;
  options.oneShot = true;
  Plan plan = PlanOf({old}, neu, options);
  size_t start = 0;
  writer::Bytes good = Build(plan, false, &start);
  struct Damage {
    const char* what;
    void (*apply)(writer::Bytes* exe, size_t start);
    const char* reason;
  } damages[] = {
      {"last byte cut", [](writer::Bytes* e, size_t) { e->pop_back(); }, "damaged"},
      {"junk after", [](writer::Bytes* e, size_t) { e->push_back(1); e->push_back(2); }, "damaged"},
      {"new CRC", [](writer::Bytes* e, size_t s) { (*e)[s + RH_NEW_CRC] ^= 1; }, "CRC"},
      {"old CRC", [](writer::Bytes* e, size_t s) { (*e)[s + RH_OLD_CRC] ^= 1; }, "CRC"},
      {"version", [](writer::Bytes* e, size_t s) { (*e)[s + RH_VERSION_MINOR] = 5; }, "version"},
      {"copy past the end",
       [](writer::Bytes* e, size_t s) {
         size_t body = s + RECORD_HEADER_SIZE;
         for (int k = 0; k < 3; k++) body += strlen((const char*)e->data() + body) + 1;
         (*e)[body + 5] = 0x7F;  // the first chunk is a copy: offset far out
       },
       "beyond the old file"},
  };
  for (const Damage& damage : damages) {
    writer::Bytes exe = good;
    damage.apply(&exe, start);
    std::string error;
    EXPECT_FALSE(Check(exe, start, old, neu, &error)) << damage.what;
    EXPECT_NE(error.find(damage.reason), std::string::npos) << damage.what << ": " << error;
  }
  std::string error;
  EXPECT_TRUE(Check(good, start, old, neu, &error)) << error;
}

}  // namespace
}  // namespace mkupdate
