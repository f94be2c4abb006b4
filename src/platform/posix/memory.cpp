// Global memory blocks of the POSIX body: fixed, zeroed blocks whose handle is
// their address (as GlobalAlloc(GPTR) gives), with counts for leak checks.
//
// Freed blocks are kept in quarantine, filled with FREED_FILL, before they go
// back to the C library: a block freed twice is then still recognised as
// freed, even when a new block would have been given the same address.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <set>

#include "platform/platform.h"
#include "platform/posix/host_control.h"
#include "platform/posix/posix_internal.h"

using namespace host_detail;

namespace {

const uint8_t FREED_FILL = 0xDD;
const size_t QUARANTINE_LIMIT_BYTES = 64u * 1024 * 1024;

struct HeldBlock {
  uint32_t size;
  uint32_t locks;
};

struct Quarantined {
  void* address;
  size_t size;
};

struct BlockState {
  std::map<void*, HeldBlock> held;
  std::set<void*> freed;           // in quarantine
  std::deque<Quarantined> quarantine;
  size_t quarantineBytes = 0;
  uint32_t allocated = 0;
  uint32_t freedCount = 0;
  // At exit the quarantine goes back too, or the leak check at the end of a
  // sanitized process reports every block still waiting in it.
  ~BlockState() {
    for (const Quarantined& q : quarantine) free(q.address);
  }
};

BlockState& State() {
  static BlockState state;
  return state;
}

// Release(q): the quarantined memory goes back to the C library.
void Release(const Quarantined& q) {
  State().freed.erase(q.address);
  free(q.address);
}

void Quarantine(void* address, size_t size) {
  BlockState& s = State();
  memset(address, FREED_FILL, size);
  s.freed.insert(address);
  s.quarantine.push_back(Quarantined{address, size});
  s.quarantineBytes += size;
  while (s.quarantineBytes > QUARANTINE_LIMIT_BYTES && s.quarantine.size() > 1) {
    s.quarantineBytes -= s.quarantine.front().size;
    Release(s.quarantine.front());
    s.quarantine.pop_front();
  }
}

// Die(what, block): a block misused is a bug of the caller; stop at once.
[[noreturn]] void Die(const char* what, platform::Block block) {
  fprintf(stderr, "platform: %s of block %p\n", what, (void*)block);
  fflush(stderr);
  abort();
}

}  // namespace

namespace host_detail {

void ResetBlocks() {
  BlockState& s = State();
  for (const auto& entry : s.held) free(entry.first);
  s.held.clear();
  for (const Quarantined& q : s.quarantine) free(q.address);
  s.quarantine.clear();
  s.freed.clear();
  s.quarantineBytes = 0;
  s.allocated = 0;
  s.freedCount = 0;
}

}  // namespace host_detail

namespace host {

int HeldBlockCount() { return (int)State().held.size(); }

int LockedBlockCount() {
  int locked = 0;
  for (const auto& entry : State().held) {
    if (entry.second.locks > 0) locked++;
  }
  return locked;
}

uint32_t BlocksAllocated() { return State().allocated; }
uint32_t BlocksFreed() { return State().freedCount; }

}  // namespace host

namespace platform {

Block AllocBlock(uint32_t flags, uint32_t size) {
  if (CallFails(host::OP_ALLOC)) return nullptr;
  if (flags != BLOCK_FIXED_ZEROED) {  // the one kind of block the update uses
    SetLastErrorCode(ERROR_INVALID_PARAMETER_CODE);
    return nullptr;
  }
  // A block of 0 bytes is still a valid, distinct block.
  void* address = calloc(size == 0 ? 1 : size, 1);
  if (address == nullptr) {
    SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY_CODE);
    return nullptr;
  }
  BlockState& s = State();
  s.held[address] = HeldBlock{size, 0};
  s.allocated++;
  return (Block)address;
}

uint8_t* LockBlock(Block block) {
  if (CallFails(host::OP_LOCK)) return nullptr;
  std::map<void*, HeldBlock>& held = State().held;
  std::map<void*, HeldBlock>::iterator it = held.find((void*)block);
  if (it == held.end()) {
    SetLastErrorCode(ERROR_INVALID_HANDLE_CODE);
    return nullptr;
  }
  it->second.locks++;
  return (uint8_t*)block;
}

void UnlockBlock(Block block) {
  std::map<void*, HeldBlock>& held = State().held;
  std::map<void*, HeldBlock>::iterator it = held.find((void*)block);
  if (it == held.end()) {
    SetLastErrorCode(ERROR_INVALID_HANDLE_CODE);
    return;
  }
  if (it->second.locks > 0) it->second.locks--;
}

// GlobalFree(NULL) does nothing; any other block must be held.
void FreeBlock(Block block) {
  if (block == nullptr) return;
  BlockState& s = State();
  void* address = (void*)block;
  std::map<void*, HeldBlock>::iterator it = s.held.find(address);
  if (it == s.held.end()) {
    Die(s.freed.count(address) ? "double free" : "free of unknown block", block);
  }
  size_t size = it->second.size == 0 ? 1 : it->second.size;
  s.held.erase(it);
  s.freedCount++;
  Quarantine(address, size);
}

}  // namespace platform
