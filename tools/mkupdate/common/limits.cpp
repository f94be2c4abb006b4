// The limits read with getrlimit; the texts built once for every stage.
#include "common/limits.h"

#include <errno.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string.h>
#include <sys/resource.h>

namespace mkupdate {
namespace {

const uint64_t MIB = 1u << 20;

// MiB(bytes): bytes in MiB, rounded up.
std::string MiB(uint64_t bytes) { return std::to_string((bytes + MIB - 1) / MIB) + " MiB"; }

}  // namespace

std::string MemoryRefusal(const std::string& subject, uint64_t needed) {
  std::string text = subject + ": not enough memory for the maker";
  if (needed) text += ": it needs about " + MiB(needed);
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    text += ", and its address space is limited to " + MiB(limit.rlim_cur) + " (ulimit -v)";
  }
  return text + "; free memory or raise the limit";
}

void FitAllocatorToAddressLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}

bool IsDescriptorLimit(int err) { return err == EMFILE || err == ENFILE; }

std::string DescriptorRefusal(int err) {
  if (err == ENFILE) {
    return "the system has no file descriptor left (ENFILE: the limit of the machine the maker "
           "runs on, not a fault of the product); close programs or raise fs.file-max, and run "
           "again";
  }
  std::string text = "the maker has no file descriptor left (EMFILE: its own limit of open files";
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    text += ", ulimit -n " + std::to_string((unsigned long long)limit.rlim_cur);
  }
  return text + ", not a fault of the product); raise it (ulimit -n 1024) or give fewer --threads, "
                "and run again";
}

std::string SystemError(int err) {
  return IsDescriptorLimit(err) ? DescriptorRefusal(err) : std::string(strerror(err));
}

}  // namespace mkupdate
