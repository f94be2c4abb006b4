// The pool hands out jobs under one lock: a free thread takes the largest
// waiting job that fits beside the running ones and the kept results, or,
// when nothing runs, the largest waiting job whatever its size.
#include "jobs/job_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace mkupdate {
namespace {

struct Pool {
  std::multimap<uint64_t, size_t> waiting;  // memory -> index
  uint64_t budget = 0;
  uint64_t inUse = 0;  // running jobs and kept results
  size_t running = 0;
  bool failed = false;
  bool outOfMemory = false;  // a job ran out of memory
  std::mutex lock;
  std::condition_variable changed;
};

// Take(pool, job): the next job that may start, waiting for memory; false
// when none is left or a job failed.
bool Take(Pool* pool, Job* job) {
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    if (pool->failed || pool->waiting.empty()) return false;
    uint64_t free = pool->budget > pool->inUse ? pool->budget - pool->inUse : 0;
    auto fits = pool->waiting.upper_bound(free);
    bool found = fits != pool->waiting.begin();
    if (found || pool->running == 0) {
      // The largest that fits; alone, the largest of all.
      fits = found ? std::prev(fits) : std::prev(pool->waiting.end());
      *job = Job{fits->second, fits->first};
      pool->waiting.erase(fits);
      pool->inUse += job->memory;
      pool->running++;
      return true;
    }
    pool->changed.wait(hold);
  }
}

// Finish(pool, job, kept, ok): the job's memory given back, less what its
// result keeps.
void Finish(Pool* pool, const Job& job, uint64_t kept, bool ok) {
  std::lock_guard<std::mutex> hold(pool->lock);
  pool->inUse -= job.memory;
  pool->inUse += kept;
  pool->running--;
  if (!ok) pool->failed = true;
  pool->changed.notify_all();
}

void Worker(Pool* pool, const JobWork* work) {
  Job job;
  while (Take(pool, &job)) {
    uint64_t kept = 0;
    bool ok = false;
    try {
      ok = (*work)(job.index, &kept);
    } catch (const std::bad_alloc&) {
      // Thrown on once every thread has ended: it may not leave a thread.
      std::lock_guard<std::mutex> hold(pool->lock);
      pool->outOfMemory = true;
    }
    Finish(pool, job, kept, ok);
  }
}

}  // namespace

unsigned ThreadCount(unsigned threads) {
  if (threads) return threads;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

uint64_t MachineMemory() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? (uint64_t)pages * (uint64_t)size : 0;
}

uint64_t DefaultMemoryBudget() {
  uint64_t budget = std::max(MachineMemory() / 2, MIN_MEMORY_BUDGET);
  // The limit counts every thread's stack and the update executable held
  // whole as well: half of it is for the jobs.
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    budget = std::min<uint64_t>(budget, (uint64_t)limit.rlim_cur / 2);
  return budget;
}

bool RunJobs(const std::vector<Job>& jobs, unsigned threads, uint64_t budget,
             const JobWork& work) {
  Pool pool;
  for (const Job& job : jobs) pool.waiting.emplace(job.memory, job.index);
  pool.budget = budget;
  size_t n = std::min<size_t>(ThreadCount(threads), jobs.size());
  std::vector<std::thread> workers;
  workers.reserve(n);
  for (size_t t = 1; t < n; t++) {
    try {
      workers.emplace_back(Worker, &pool, &work);
    } catch (const std::system_error&) {
      break;  // no thread to be had (no memory for its stack): fewer work
    }
  }
  Worker(&pool, &work);  // this thread is one of them
  for (std::thread& t : workers) t.join();
  if (pool.outOfMemory) throw std::bad_alloc();
  return !pool.failed;
}

}  // namespace mkupdate
