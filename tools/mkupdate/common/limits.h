// The maker's own limits (memory, open files) as its refusals name them, so
// that a limit of the machine the maker runs on is never blamed on the
// product.
#ifndef MKUPDATE_COMMON_LIMITS_H
#define MKUPDATE_COMMON_LIMITS_H

#include <stdint.h>

#include <string>

namespace mkupdate {

// MemoryRefusal(subject, needed): "SUBJECT: not enough memory for the
// maker: it needs about N MiB ..." (without the figure when needed is 0)
// with the address-space limit (ulimit -v)
// when one is set, and that memory must be freed or the limit raised.
std::string MemoryRefusal(const std::string& subject, uint64_t needed);

// FitAllocatorToAddressLimit(): under an address-space limit (ulimit -v),
// one malloc arena for every thread: glibc reserves 64 MiB of address space
// for each thread's own arena, which would spend a small limit on nothing.
void FitAllocatorToAddressLimit();

// IsDescriptorLimit(err): whether err says that no file descriptor was left
// (EMFILE: the maker's own limit; ENFILE: the system's).
bool IsDescriptorLimit(int err);

// DescriptorRefusal(err): that no file descriptor was left, as the maker's
// own limit (ulimit -n, with its value) or the system's, and what to do.
std::string DescriptorRefusal(int err);

// SystemError(err): strerror(err); for a descriptor limit DescriptorRefusal.
std::string SystemError(int err);

}  // namespace mkupdate

#endif
