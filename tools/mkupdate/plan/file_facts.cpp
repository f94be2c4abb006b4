// One job per new file (its content and that of each old file of its path)
// and one per old file without a new one; each job loads one old file at a
// time beside the new one, and writes only its own slot, so the jobs share
// nothing until the facts are gathered.
#include "plan/file_facts.h"

#include <string.h>

#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "diff/diff_engine.h"
#include "engine/crc32.h"
#include "host_only/file_io.h"
#include "jobs/job_pool.h"
#include "winnames/fold.h"

namespace mkupdate {
namespace {

// The files one job reads: the new one (may be null) and the old ones.
struct FactJob {
  const TreeFile* neu = nullptr;
  std::vector<const TreeFile*> olds;
};

// What one job learnt.
struct FactSlot {
  std::vector<std::pair<std::string, uint32_t>> crcs;
  std::vector<std::pair<std::string, bool>> sameAsNew;  // old path -> same bytes
};

struct Facts {
  std::unordered_map<std::string, uint32_t> crcs;
  std::map<std::pair<std::string, std::string>, bool> same;  // (old, new)
};

Facts& TheFacts() {
  static Facts facts;
  return facts;
}

bool Loadable(const TreeFile* file) { return file && file->size <= DIFF_MAX_FILE_SIZE; }

// GroupFiles(olds, neu): the jobs, by folded path as the planner pairs files.
std::vector<FactJob> GroupFiles(const std::vector<Tree>& olds, const Tree& neu) {
  std::map<std::string, FactJob> byPath;
  for (const auto& entry : neu.files) {
    if (Loadable(&entry.second)) byPath[host::FoldCase(entry.first)].neu = &entry.second;
  }
  for (const Tree& old : olds) {
    for (const auto& entry : old.files) {
      if (Loadable(&entry.second)) byPath[host::FoldCase(entry.first)].olds.push_back(&entry.second);
    }
  }
  std::vector<FactJob> jobs;
  for (auto& entry : byPath) jobs.push_back(entry.second);
  return jobs;
}

// JobMemory(job): the new file and the largest old file, loaded together.
uint64_t JobMemory(const FactJob& job) {
  uint64_t largestOld = 0;
  for (const TreeFile* old : job.olds) largestOld = std::max(largestOld, old->size);
  return (job.neu ? job.neu->size : 0) + largestOld;
}

// LearnJob(job, slot): the CRCs of the job's files and the comparisons.
void LearnJob(const FactJob& job, FactSlot* slot) {
  writer::Bytes neu, old;
  bool haveNew = job.neu && host_only::ReadWholeFile(job.neu->hostPath, &neu);
  if (haveNew) {
    slot->crcs.emplace_back(job.neu->hostPath, Crc32(neu.data(), (uint32_t)neu.size()));
  }
  for (const TreeFile* file : job.olds) {
    if (!host_only::ReadWholeFile(file->hostPath, &old)) continue;
    slot->crcs.emplace_back(file->hostPath, Crc32(old.data(), (uint32_t)old.size()));
    if (haveNew) {
      bool same = old.size() == neu.size() && memcmp(old.data(), neu.data(), old.size()) == 0;
      slot->sameAsNew.emplace_back(file->hostPath, same);
    }
  }
}

}  // namespace

void LearnFileFacts(const std::vector<Tree>& olds, const Tree& neu, unsigned threads,
                    uint64_t budget) {
  std::vector<FactJob> jobs = GroupFiles(olds, neu);
  std::vector<FactSlot> slots(jobs.size());
  std::vector<Job> order;
  for (size_t i = 0; i < jobs.size(); i++) order.push_back(Job{i, JobMemory(jobs[i])});
  RunJobs(order, threads, budget, [&](size_t i, uint64_t*) {
    // Facts learnt ahead only spare work: without the memory for a job its
    // files stay unknown, and the plan reads them itself (and refuses a
    // file it cannot hold, naming it).
    try {
      LearnJob(jobs[i], &slots[i]);
    } catch (const std::bad_alloc&) {
      slots[i] = FactSlot();
    }
    return true;
  });
  Facts& facts = TheFacts();
  for (size_t i = 0; i < jobs.size(); i++) {
    for (const auto& crc : slots[i].crcs) facts.crcs[crc.first] = crc.second;
    for (const auto& same : slots[i].sameAsNew) {
      facts.same[std::make_pair(same.first, jobs[i].neu->hostPath)] = same.second;
    }
  }
}

bool KnownCrc(const std::string& hostPath, uint32_t* crc) {
  const Facts& facts = TheFacts();
  auto known = facts.crcs.find(hostPath);
  if (known == facts.crcs.end()) return false;
  *crc = known->second;
  return true;
}

bool KnownSame(const std::string& a, const std::string& b, bool* same) {
  const Facts& facts = TheFacts();
  auto known = facts.same.find(std::make_pair(a, b));
  if (known == facts.same.end()) return false;
  *same = known->second;
  return true;
}

void ForgetFileFacts() {
  TheFacts().crcs.clear();
  TheFacts().same.clear();
}

}  // namespace mkupdate
