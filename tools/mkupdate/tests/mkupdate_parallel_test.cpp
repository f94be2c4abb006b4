// The maker's work on several threads: the job pool keeps the memory of its
// running jobs within the budget and runs a job too large for it alone, and
// the container is the same bytes for every thread count and budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include "jobs/job_pool.h"
#include "pack/builder.h"
#include "plan/file_facts.h"
#include "test_files.h"
#include "test_plans.h"

namespace mkupdate {
namespace {

using namespace testing_files;

// What the jobs of one pool saw while they ran.
struct Watch {
  std::mutex lock;
  uint64_t running = 0, kept = 0, most = 0;
  size_t jobsRunning = 0;
  std::vector<size_t> order;
  std::vector<size_t> aloneViolations;  // jobs above the budget that did not run alone
};

TEST(JobPoolTest, RunningJobsAndKeptResultsStayWithinTheBudget) {
  const uint64_t BUDGET = 100;
  // index -> memory; index 0 alone is larger than the budget.
  const std::vector<uint64_t> memory = {250, 60, 50, 50, 40, 30, 20, 10, 10, 10, 5, 5, 1, 1};
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    std::vector<Job> jobs;
    for (size_t i = 0; i < memory.size(); i++) jobs.push_back(Job{i, memory[i]});
    Watch watch;
    bool ok = RunJobs(jobs, threads, BUDGET, [&](size_t i, uint64_t* kept) {
      {
        std::lock_guard<std::mutex> hold(watch.lock);
        watch.order.push_back(i);
        watch.running += memory[i];
        watch.jobsRunning++;
        if (memory[i] > BUDGET && watch.jobsRunning != 1) watch.aloneViolations.push_back(i);
        if (memory[i] <= BUDGET) watch.most = std::max(watch.most, watch.running + watch.kept);
      }
      std::this_thread::yield();
      std::lock_guard<std::mutex> hold(watch.lock);
      watch.running -= memory[i];
      watch.jobsRunning--;
      *kept = memory[i] == 1 ? 1 : 0;  // the two smallest keep their result
      watch.kept += *kept;
      return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(watch.order.size(), memory.size());
    EXPECT_LE(watch.most, BUDGET);
    EXPECT_TRUE(watch.aloneViolations.empty());
    if (threads == 1) {
      // Largest first among those that fit; the one too large at the end.
      std::vector<size_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0};
      std::vector<uint64_t> got, wanted;
      for (size_t i : watch.order) got.push_back(memory[i]);
      for (size_t i : expected) wanted.push_back(memory[i]);
      EXPECT_EQ(got, wanted);
    }
  }
}

TEST(JobPoolTest, AFailedJobStopsTheJobsAfterIt) {
  std::vector<Job> jobs;
  for (size_t i = 0; i < 10; i++) jobs.push_back(Job{i, 100 - i});
  std::vector<size_t> ran;
  bool ok = RunJobs(jobs, 1, 1000, [&](size_t i, uint64_t*) {
    ran.push_back(i);
    return i != 3;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2, 3}));
}

// Bytes(seed, size): random bytes with repeated runs, as programs have.
std::string Bytes(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string out;
  std::string run;
  while (out.size() < size) {
    if (run.empty() || random() % 3 == 0) {
      run.clear();
      for (size_t k = 0; k < 64 + random() % 512; k++) run += (char)random();
    }
    out += run;
  }
  out.resize(size);
  return out;
}

// Rebuilt(old, seed): old with scattered edits and a block moved to the end.
std::string Rebuilt(const std::string& old, uint32_t seed) {
  std::mt19937 random(seed);
  std::string neu = old;
  for (int k = 0; k < 40; k++) {
    size_t at = random() % neu.size();
    neu.replace(at, random() % 64, Bytes(random(), random() % 128));
  }
  size_t cut = random() % (neu.size() / 2);
  std::string block = neu.substr(cut, neu.size() / 8);
  neu.erase(cut, block.size());
  return neu + block;
}

// The product: several large files of different sizes and many small ones,
// each changed; diffs in small windows and segments so that every large file
// crosses many of them.
TEST(ParallelBuildTest, TheContainerIsTheSameForEveryThreadCountAndBudget) {
  ScratchDir d;
  const size_t LARGE[] = {900000, 700000, 650000, 400000, 300000};
  for (size_t i = 0; i < sizeof LARGE / sizeof LARGE[0]; i++) {
    std::string old = Bytes((uint32_t)i, LARGE[i]);
    std::string name = "PROGRAM" + std::to_string(i) + ".EXE";
    Put(d / ("old/" + name), old);
    Put(d / ("new/" + name), Rebuilt(old, (uint32_t)(100 + i)), 1700000000);
  }
  for (int i = 0; i < 40; i++) {
    std::string old = Bytes((uint32_t)(1000 + i), 2000 + 97 * i);
    Put(d / ("old/S" + std::to_string(i) + ".DAT"), old);
    Put(d / ("new/S" + std::to_string(i) + ".DAT"), Rebuilt(old, (uint32_t)(2000 + i)), 1700000000);
  }
  Put(d / "new/ADDED.DAT", Bytes(7, 50000), 1700000000);
  std::vector<Tree> olds = {testing_plans::Scan(d / "old")};
  Tree neu = testing_plans::Scan(d / "new");
  Plan plan;
  std::string error;
  ASSERT_TRUE(MakePlan(olds, neu, PlanOptions(), &plan, &error)) << error;
  writer::Bytes first;
  // 1 byte: every file diffed alone; 64 MiB: several at once.
  for (uint64_t budget : {(uint64_t)1, (uint64_t)64 << 20}) {
    for (unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, budget " + std::to_string(budget));
      BuildOptions options;
      options.quiet = true;
      options.memoryBudget = budget;
      options.diff.threads = threads;
      options.diff.parseWindow = 64 << 10;
      options.diff.parseOverlap = 8 << 10;
      options.diff.segmentShift = 13;
      writer::Bytes container;
      BuildStats stats;
      ASSERT_TRUE(BuildContainer(plan, options, &container, &stats, &error)) << error;
      EXPECT_GT(stats.chunks, plan.records.size());
      if (first.empty()) {
        first = container;
      } else {
        EXPECT_TRUE(container == first);
      }
    }
  }
}

// The facts learnt ahead are those the planner finds itself: the same plan
// with and without them, on a product with unchanged, changed, retimed and
// removed files.
TEST(ParallelBuildTest, FactsLearntAheadMakeTheSamePlan) {
  ScratchDir d;
  Put(d / "old/SAME.DAT", "same bytes");
  Put(d / "new/SAME.DAT", "same bytes");
  Put(d / "old/TIME.DAT", "same bytes, new time");
  Put(d / "new/TIME.DAT", "same bytes, new time", 1700000000);
  Put(d / "old/SIZE.DAT", "same size A");
  Put(d / "new/SIZE.DAT", "same size B");
  Put(d / "old/sub/Case.Dat", "respelled");
  Put(d / "new/sub/CASE.DAT", "respelled");
  Put(d / "old/GONE.DAT", "removed");
  Put(d / "new/ADDED.DAT", "added");
  std::vector<Tree> olds = {testing_plans::Scan(d / "old")};
  Tree neu = testing_plans::Scan(d / "new");
  Plan alone, ahead;
  std::string error;
  ASSERT_TRUE(MakePlan(olds, neu, PlanOptions(), &alone, &error)) << error;
  LearnFileFacts(olds, neu, 4, 1 << 20);
  uint32_t crc = 0;
  EXPECT_TRUE(KnownCrc(d / "old/GONE.DAT", &crc));
  bool same = true;
  EXPECT_TRUE(KnownSame(d / "old/SIZE.DAT", d / "new/SIZE.DAT", &same));
  EXPECT_FALSE(same);
  EXPECT_TRUE(KnownSame(d / "old/sub/Case.Dat", d / "new/sub/CASE.DAT", &same));
  EXPECT_TRUE(same);
  ASSERT_TRUE(MakePlan(olds, neu, PlanOptions(), &ahead, &error)) << error;
  ForgetFileFacts();
  EXPECT_FALSE(KnownCrc(d / "old/GONE.DAT", &crc));
  EXPECT_EQ(testing_plans::PlanLines(ahead), testing_plans::PlanLines(alone));
  ASSERT_EQ(ahead.records.size(), alone.records.size());
  for (size_t i = 0; i < ahead.records.size(); i++) {
    EXPECT_EQ(ahead.records[i].oldCrc, alone.records[i].oldCrc) << i;
    EXPECT_EQ(ahead.records[i].newCrc, alone.records[i].newCrc) << i;
  }
}

// An old file large enough for the 3-byte bucket table, whose bucket pass
// is split over the threads: the same chunks for one thread and several.
TEST(ParallelBuildTest, ALargeIndexGivesTheSameChunksOnEveryThreadCount) {
  const size_t LARGE_OLD = (16u << 20) + 12345;
  std::string old = Bytes(3, LARGE_OLD);
  std::string neu = Rebuilt(old, 4);
  std::vector<std::vector<Chunk>> results;
  for (unsigned threads : {1u, 6u}) {
    DiffOptions options;
    options.threads = threads;
    results.push_back(Diff((const uint8_t*)old.data(), old.size(), (const uint8_t*)neu.data(),
                           neu.size(), options));
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_GT(results[0].size(), 40u);
  for (size_t i = 0; i < results[0].size(); i++) {
    const Chunk& a = results[0][i];
    const Chunk& b = results[1][i];
    ASSERT_TRUE(a.copy == b.copy && a.source == b.source && a.length == b.length) << i;
  }
}

// The command line: --memory and --verbose change nothing in the output;
// --verbose names every stage on stderr; a budget of no MiB is refused.
TEST(ParallelBuildTest, MemoryAndVerboseLeaveTheOutputAsItIs) {
  ScratchDir d;
  Put(d / "stub.exe", StubImage());
  std::string old = Bytes(1, 300000);
  Put(d / "old/BIG.EXE", old);
  Put(d / "new/BIG.EXE", Rebuilt(old, 2), 1700000000);
  Put(d / "old/SMALL.DAT", "small and old");
  Put(d / "new/SMALL.DAT", "small and new", 1700000000);
  Ran plain = RunMaker(d, "old new -o plain.exe --stub stub.exe --time-zone UTC --quiet");
  ASSERT_EQ(plain.code, 0) << plain.err;
  Ran verbose = RunMaker(d, "old new -o verbose.exe --stub stub.exe --time-zone UTC --quiet "
                            "--verbose --memory 1 --threads 3");
  ASSERT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_EQ(ReadText(d / "plain.exe"), ReadText(d / "verbose.exe"));
  for (const char* stage : {"scan", "checksums", "plan", "diff", "pack", "check", "write"}) {
    EXPECT_NE(verbose.err.find(std::string("mkupdate: stage ") + stage + " "), std::string::npos)
        << stage << " in " << verbose.err;
  }
  EXPECT_EQ(plain.err, "");
  Ran none = RunMaker(d, "old new -o none.exe --stub stub.exe --memory 0");
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("--memory: not a size in MiB from 1 to"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace mkupdate
