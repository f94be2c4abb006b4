// Path and memory limits of the update executable, checked against a plan.
#include "plan/target_limits.h"

#include <algorithm>

#include "container/format.h"
#include "plan/record_paths.h"
#include "winnames/names.h"

namespace mkupdate {
namespace {

const uint64_t MIB = 1 << 20;

// The free address space of a 32-bit update executable under Wine on a
// 64-bit system, in the blocks that GlobalAlloc hands out while the
// program's DLLs (comctl32, shell32, user32) are loaded: the largest block,
// then the largest beside it, and so on, rounded down to 16 MiB. Measured
// with bench/stub_memory/run.sh; a 32-bit Windows gives no more than the plain
// set either.
const uint32_t PLAIN_BLOCKS_MIB[] = {544, 496, 480, 128};
const uint32_t LARGE_ADDRESS_BLOCKS_MIB[] = {1872, 992, 544, 128, 112};

// The longest path of one record: the target and, where the record writes
// them, "UPDATE.TMP" and the backup beside it.
struct LongestPath {
  std::string path;  // code page 932, relative to the product folder
  const char* beside;  // what made it the longest, for messages
};

// What a path with the temporary file beside it is called in messages.
const std::string WITH_TEMP_FILE = std::string(" with \"") + TEMP_FILE_NAME + "\" beside it";

// LongestOf(r): the longest path the record's run uses.
LongestPath LongestOf(const PlannedRecord& r) {
  LongestPath longest = {JoinPath(r.dir, r.name), ""};
  auto consider = [&](const std::string& path, const char* beside) {
    if (host::CharacterCount(path) > host::CharacterCount(longest.path) ||
        (host::CharacterCount(path) == host::CharacterCount(longest.path) && path.size() > longest.path.size())) {
      longest = {path, beside};
    }
  };
  if (r.kind == KIND_CONTENT || r.kind == KIND_CREATE) {
    consider(JoinPath(r.dir, TEMP_FILE_NAME), WITH_TEMP_FILE.c_str());
  }
  if (r.kind == KIND_CONTENT && !(r.flags & RF_NO_BACKUP)) {
    consider(JoinPath(r.dir, BackupName(r.name)), " with its backup beside it");
  }
  return longest;
}

// LongestFolder(path): the longest product folder (with its backslash)
// under which path still fits both Windows' limit and the path buffer.
long LongestFolder(const std::string& path) {
  long byChars = (long)WINDOWS_MAX_PATH - (long)host::CharacterCount(path);
  long byBytes = (long)PATH_BUFFER_SIZE - 1 - (long)path.size();
  return std::min(byChars, byBytes);
}

// Fits(blocks, holes): whether the blocks, largest first, each find room in
// one of the holes, filling the smallest hole that takes them.
bool Fits(std::vector<uint64_t> blocks, std::vector<uint64_t> holes) {
  std::sort(blocks.rbegin(), blocks.rend());
  for (uint64_t block : blocks) {
    if (block == 0) continue;
    uint64_t* best = nullptr;
    for (uint64_t& hole : holes) {
      if (hole >= block && (!best || hole < *best)) best = &hole;
    }
    if (!best) return false;
    *best -= block;
  }
  return true;
}

std::string Mib(uint64_t bytes) { return std::to_string((bytes + MIB - 1) / MIB) + " MiB"; }

}  // namespace

bool CheckPathLimits(const Plan& plan, size_t productFolder,
                     std::vector<std::string>* warnings, std::string* error) {
  std::string lastWarned;
  for (const PlannedRecord& r : plan.records) {
    LongestPath longest = LongestOf(r);
    long folder = LongestFolder(longest.path);
    std::string count = std::to_string(host::CharacterCount(longest.path)) + " characters";
    if (folder < (long)SHORTEST_PRODUCT_FOLDER) {
      *error = r.shownPath + ": its path" + longest.beside + " is " + count + " (" +
               std::to_string(longest.path.size()) + " bytes); even under C:\\ it passes the " +
               std::to_string(WINDOWS_MAX_PATH) + " characters (" +
               std::to_string(PATH_BUFFER_SIZE - 1) + " bytes) that the update "
               "executable can use; shorten the folder or file names";
      return false;
    }
    if (folder < (long)productFolder && r.shownPath != lastWarned) {
      warnings->push_back(r.shownPath + ": its path" + longest.beside + " is " + count +
                          ", so the product folder must be at most " + std::to_string(folder) +
                          " characters long (with its last backslash)");
      lastWarned = r.shownPath;
    }
  }
  return true;
}

bool CheckMemory(const Plan& plan, uint64_t exeSize, const StubKind& stub,
                 std::string* error) {
  if (!stub.is32Bit) return true;
  std::vector<uint64_t> holes;
  if (stub.largeAddressAware) {
    for (uint32_t mib : LARGE_ADDRESS_BLOCKS_MIB) holes.push_back(mib * MIB);
  } else {
    for (uint32_t mib : PLAIN_BLOCKS_MIB) holes.push_back(mib * MIB);
  }
  for (const PlannedRecord& r : plan.records) {
    bool holdsOld = r.kind == KIND_CONTENT || r.kind == KIND_TOUCH;
    bool holdsNew = r.kind == KIND_CONTENT || r.kind == KIND_CREATE;
    uint64_t old = holdsOld ? r.oldSize : 0, neu = holdsNew ? r.newSize : 0;
    if (Fits({exeSize, old, neu}, holes)) continue;
    std::string sizes;
    for (uint64_t h : holes) sizes += (sizes.empty() ? "" : ", ") + Mib(h);
    *error = r.shownPath + ": the 32-bit update executable would hold " + Mib(exeSize + old + neu) +
             " at once (its own file " + Mib(exeSize) +
             (holdsOld ? ", the old file " + Mib(old) : std::string()) +
             (holdsNew ? ", the new file read back " + Mib(neu) : std::string()) +
             "), more than a 32-bit process gets (free blocks of " + sizes +
             (stub.largeAddressAware ? "" : "; the stub is not large-address-aware") +
             "); build it with the 64-bit stub: --stub win64";
    return false;
  }
  return true;
}

bool CheckLimits(const Plan& plan, size_t productFolder, uint64_t stubSize,
                 const StubKind& stub, std::vector<std::string>* warnings,
                 std::string* error) {
  // The executable holds at least the stub and every created file's bytes
  // (a create record's chunks are all literal).
  uint64_t least = stubSize;
  for (const PlannedRecord& r : plan.records) {
    if (r.kind == KIND_CREATE) least += r.newSize;
  }
  return CheckPathLimits(plan, productFolder, warnings, error) &&
         CheckMemory(plan, least, stub, error);
}

}  // namespace mkupdate
