// Independent jobs on several threads within a memory budget: the maker's
// checksums and diffs of different files run at the same time, the largest
// first, and never more of them than the memory holds.
#ifndef MKUPDATE_JOB_POOL_H
#define MKUPDATE_JOB_POOL_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

namespace mkupdate {

// One job: what it is (an index of the caller's) and the most memory it
// holds while it runs.
struct Job {
  size_t index;
  uint64_t memory;
};

// JobWork(index, kept): does the job; *kept (0 on entry) is the memory its
// result keeps after it ends, until the pool returns. False stops the pool
// from starting more jobs.
typedef std::function<bool(size_t index, uint64_t* kept)> JobWork;

// RunJobs(jobs, threads, budget, work): work for every job on up to threads
// threads (0: one per processor), the jobs of most memory first. A job
// starts only while the memory of the running jobs, the kept results and
// its own stay within budget; a job larger than the budget runs alone.
// True when every job ran and returned true. A job that runs out of memory
// stops the pool like a failed one, and std::bad_alloc is thrown on once
// every thread has ended.
bool RunJobs(const std::vector<Job>& jobs, unsigned threads, uint64_t budget,
             const JobWork& work);

// ThreadCount(threads): threads, or one per processor for 0.
unsigned ThreadCount(unsigned threads);

// MachineMemory(): the machine's physical memory in bytes (0 when unknown).
uint64_t MachineMemory();

// DefaultMemoryBudget(): the budget without --memory: half the machine's
// memory, at least MIN_MEMORY_BUDGET; under an address-space limit (ulimit
// -v) at most half of it, so that in a small one the files go one at a time.
uint64_t DefaultMemoryBudget();

const uint64_t MIN_MEMORY_BUDGET = 256ull << 20;

}  // namespace mkupdate

#endif
