// The in-memory run: one file state per folded path, loaded from the start
// tree when a record first names it, compared with the target tree when the
// records move on to another path.
#include "verifier.h"

#include <string.h>

#include <map>
#include <set>

#include "builder.h"
#include "container/format.h"
#include "engine/crc32.h"
#include "names.h"

namespace mkupdate {
namespace {

// The six time fields of a record.
struct Stamp {
  uint16_t year;
  uint8_t month, day, hour, minute, second;
  bool operator==(const Stamp& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour &&
           minute == o.minute && second == o.second;
  }
};

// One file as the simulated run leaves it.
struct FileState {
  bool exists = false;
  writer::Bytes bytes;
  bool stamped = false;  // a record set its time
  Stamp stamp = {0, 0, 0, 0, 0, 0};
  int64_t startMtime = 0;
};

// The simulated run.
struct Run {
  const writer::Bytes* exe;
  const Tree* start;
  const Tree* target;
  std::map<std::string, const TreeFile*> startFiles;   // by folded path
  std::map<std::string, const TreeFile*> targetFiles;  // by folded path
  std::set<std::string> finished;
  std::string currentKey;
  std::string currentShown;
  FileState current;
  RunOutcome* outcome;
  std::string* error;
};

// StampOf(mtime): the record time fields the maker writes for mtime.
Stamp StampOf(int64_t mtime) {
  writer::Record r;
  SetRecordTime(mtime, &r);
  return Stamp{r.year, r.month, r.day, r.hour, r.minute, r.second};
}

// Fail(run, text): records the failure; false.
bool Fail(Run* run, const std::string& text) {
  *run->error = run->start->root + ": " + text;
  return false;
}

// ByFolded(tree, out): the files of tree by folded path.
void ByFolded(const Tree& tree, std::map<std::string, const TreeFile*>* out) {
  for (const auto& entry : tree.files) (*out)[FoldCase(entry.first)] = &entry.second;
}

// FinishCurrent(run): compares the state of the current path with the
// target tree and lets go of it.
bool FinishCurrent(Run* run) {
  if (run->currentKey.empty()) return true;
  auto t = run->targetFiles.find(run->currentKey);
  const FileState& s = run->current;
  const std::string& shown = run->currentShown;
  if (t == run->targetFiles.end()) {
    if (s.exists) return Fail(run, shown + " is left behind but is not in the new tree");
  } else {
    writer::Bytes wanted;
    if (!s.exists) return Fail(run, shown + " is missing after the run");
    if (!writer::ReadWholeFile(t->second->hostPath, &wanted)) {
      return Fail(run, "cannot read " + t->second->hostPath);
    }
    if (s.bytes != wanted) return Fail(run, shown + ": the content after the run differs from the new file");
    Stamp want = StampOf(t->second->mtime);
    Stamp got = s.stamped ? s.stamp : StampOf(s.startMtime);
    if (!(got == want)) return Fail(run, shown + ": the last-write time after the run differs from the new file's");
  }
  run->finished.insert(run->currentKey);
  run->currentKey.clear();
  run->current = FileState();
  return true;
}

// Select(run, key, shown): makes key the current path, loading it from the
// start tree.
bool Select(Run* run, const std::string& key, const std::string& shown) {
  if (key == run->currentKey) return true;
  if (!FinishCurrent(run)) return false;
  if (run->finished.count(key)) return Fail(run, shown + ": the records of one file are not together");
  run->currentKey = key;
  run->currentShown = shown;
  auto s = run->startFiles.find(key);
  if (s != run->startFiles.end()) {
    run->current.exists = true;
    run->current.startMtime = s->second->mtime;
    if (!writer::ReadWholeFile(s->second->hostPath, &run->current.bytes)) {
      return Fail(run, "cannot read " + s->second->hostPath);
    }
  }
  return true;
}

// WalkChunks(run, pos, newSize, old, skipped, out): the chunk stream at pos,
// read as the update executable reads it; appends the output unless skipped.
bool WalkChunks(Run* run, size_t* pos, uint32_t newSize, const writer::Bytes* old,
                bool skipped, writer::Bytes* out) {
  const writer::Bytes& exe = *run->exe;
  const uint8_t* d = exe.data();
  size_t size = exe.size();
  uint32_t total = 0;
  for (;;) {
    if (size - *pos < CHUNK_WORD_SIZE) return Fail(run, "damaged data: a chunk word runs past the end");
    uint16_t w = ReadU16(d + *pos);
    uint32_t length = w & CHUNK_LENGTH_MASK;
    if (w & CHUNK_COPY_BIT) {
      if (size - *pos < COPY_CHUNK_SIZE) return Fail(run, "damaged data: a copy chunk runs past the end");
      uint32_t offset = ReadU32(d + *pos + CHUNK_WORD_SIZE);
      if (!skipped) {
        if (!old) return Fail(run, "damaged data: a copy chunk without an old file");
        if ((uint64_t)offset + length > old->size()) return Fail(run, "damaged data: a copy beyond the old file");
        out->insert(out->end(), old->begin() + offset, old->begin() + offset + length);
      }
      *pos += COPY_CHUNK_SIZE;
    } else {
      if (size - *pos < CHUNK_WORD_SIZE + (size_t)length) {
        return Fail(run, "damaged data: a literal chunk runs past the end");
      }
      if (!skipped) {
        const uint8_t* from = d + *pos + CHUNK_WORD_SIZE;
        out->insert(out->end(), from, from + length);
      }
      *pos += CHUNK_WORD_SIZE + length;
    }
    total += length;
    if (total >= newSize) return true;
  }
}

// ApplyOne(run, at, end): the record at offset at; end gets the offset
// after its body, or 0 when the run ended with a document record.
bool ApplyOne(Run* run, size_t at, size_t* end) {
  const writer::Bytes& exe = *run->exe;
  const uint8_t* h = exe.data() + at;
  size_t size = exe.size();
  if (size - at < RECORD_HEADER_SIZE) return Fail(run, "a record header runs past the end");
  uint32_t version = h[RH_VERSION_MAJOR] * 100u + h[RH_VERSION_MINOR];
  if (version > MAX_FORMAT_VERSION) return Fail(run, "a record of an unusable format version");
  uint8_t flags = h[RH_FLAGS];
  // The strings, each ended by a 0 byte inside the data.
  size_t pos = at + RECORD_HEADER_SIZE;
  std::string strings[3];
  int count = version > DIRECTORY_MIN_VERSION_EXCLUSIVE ? 3 : 2;
  for (int k = 0; k < count; k++) {
    const void* zero = memchr(exe.data() + pos, 0, size - pos);
    if (!zero) return Fail(run, "a record string runs past the end");
    size_t length = (const uint8_t*)zero - (exe.data() + pos);
    strings[k].assign((const char*)exe.data() + pos, length);
    pos += length + 1;
  }
  const std::string& name = strings[0];
  const std::string& dir = strings[2];
  if (!dir.empty() && dir[0] == WINDOWS_DIR_MARK) return Fail(run, "a record for the Windows directory");
  std::string rel = JoinPath(dir, name);
  if (flags & RF_DOCUMENT) {
    *end = 0;
    run->outcome->document = true;
    return true;
  }
  if (!Select(run, FoldCase(rel), rel)) return false;
  FileState& s = run->current;
  bool lenient = flags & RF_LENIENT;
  if (flags & RF_DELETE) {
    s.exists = false;
    s.bytes.clear();
    s.stamped = false;
    run->outcome->applied++;
    *end = pos;
    return true;
  }
  bool create = flags & RF_CREATE;
  uint32_t oldCrc = ReadU32(h + RH_OLD_CRC), newCrc = ReadU32(h + RH_NEW_CRC);
  uint32_t newSize = ReadU32(h + RH_NEW_SIZE);
  Stamp stamp = {(uint16_t)ReadU16(h + RH_YEAR), h[RH_MONTH], h[RH_DAY],
                 h[RH_HOUR], h[RH_MINUTE], h[RH_SECOND]};
  if (!create && !s.exists) return Fail(run, rel + ": the file to update does not exist (the file cannot be opened)");
  bool skipped = false;
  if (!create && Crc32(s.bytes.data(), (uint32_t)s.bytes.size()) != oldCrc) {
    if (!lenient) return Fail(run, rel + ": the CRC of the file differs from the record's (the run ends)");
    skipped = true;
  }
  // A create record never replaces what is there, file or folder.
  if (create && (s.exists || run->start->folders.count(FoldCase(rel)))) skipped = true;
  if (size - pos < CHUNK_WORD_SIZE) return Fail(run, "damaged data: a body runs past the end");
  if (!create && ReadU16(exe.data() + pos) == TOUCH_MARKER_WORD) {
    pos = size - pos < TOUCH_MARKER_SIZE ? size : pos + TOUCH_MARKER_SIZE;
    if (!skipped) {
      s.stamped = true;
      s.stamp = stamp;
    }
    skipped ? run->outcome->skipped++ : run->outcome->applied++;
    *end = pos;
    return true;
  }
  std::string folder = FoldCase(dir);
  if (!skipped && run->start->folders.count(folder) == 0) {
    return Fail(run, rel + ": its folder does not exist (the temporary file cannot be created)");
  }
  writer::Bytes built;
  if (!skipped) built.reserve(newSize);
  if (!WalkChunks(run, &pos, newSize, create ? nullptr : &s.bytes, skipped, &built)) return false;
  if (skipped) {
    run->outcome->skipped++;
  } else {
    if (Crc32(built.data(), (uint32_t)built.size()) != newCrc) {
      return Fail(run, rel + ": the built file's CRC differs from the record's");
    }
    s.exists = true;
    s.bytes.swap(built);
    s.stamped = true;
    s.stamp = stamp;
    run->outcome->applied++;
  }
  *end = pos;
  return true;
}

// CheckUntouched(run): every file that no record named is the same in the
// start and target trees.
bool CheckUntouched(Run* run) {
  std::set<std::string> keys;
  for (const auto& e : run->startFiles) keys.insert(e.first);
  for (const auto& e : run->targetFiles) keys.insert(e.first);
  for (const std::string& key : keys) {
    if (run->finished.count(key)) continue;
    auto s = run->startFiles.find(key);
    auto t = run->targetFiles.find(key);
    if (s == run->startFiles.end()) return Fail(run, t->second->shownPath + " is not created");
    if (t == run->targetFiles.end()) return Fail(run, s->second->shownPath + " is not deleted");
    writer::Bytes a, b;
    if (!writer::ReadWholeFile(s->second->hostPath, &a) ||
        !writer::ReadWholeFile(t->second->hostPath, &b)) {
      return Fail(run, "cannot read " + s->second->hostPath);
    }
    if (a != b) return Fail(run, s->second->shownPath + " differs but no record updates it");
    if (!(StampOf(s->second->mtime) == StampOf(t->second->mtime))) {
      return Fail(run, s->second->shownPath + " has another time but no record sets it");
    }
  }
  return true;
}

// FindFirstRecord(exe): the offset the update executable's scan finds, or
// the size when none.
size_t FindFirstRecord(const writer::Bytes& exe) {
  for (size_t p = RECORD_SCAN_START; p + RECORD_MAGIC_SIZE <= exe.size(); p++) {
    if (exe[p] == RECORD_MAGIC_0 && exe[p + 1] == RECORD_MAGIC_1 &&
        exe[p + 2] == RECORD_MAGIC_2 && exe[p + 3] == RECORD_MAGIC_3) return p;
  }
  return exe.size();
}

// IsMagicAt(exe, pos): whether a record magic starts at pos.
bool IsMagicAt(const writer::Bytes& exe, size_t pos) {
  return exe.size() - pos >= RECORD_MAGIC_SIZE && exe[pos] == RECORD_MAGIC_0 &&
         exe[pos + 1] == RECORD_MAGIC_1 && exe[pos + 2] == RECORD_MAGIC_2 &&
         exe[pos + 3] == RECORD_MAGIC_3;
}

}  // namespace

bool SimulateRun(const writer::Bytes& exe, size_t containerStart, const Tree& start,
                 const Tree& target, RunOutcome* outcome, std::string* error) {
  *outcome = RunOutcome();
  Run run;
  run.exe = &exe;
  run.start = &start;
  run.target = &target;
  run.outcome = outcome;
  run.error = error;
  ByFolded(start, &run.startFiles);
  ByFolded(target, &run.targetFiles);
  size_t at = FindFirstRecord(exe);
  if (at != containerStart) {
    return Fail(&run, at == exe.size() ? "no record found" : "the stub holds a record magic");
  }
  // A container whose first record is a document record ends without any
  // work; the maker never writes one, so it counts as a failure here.
  for (bool first = true;; first = false) {
    size_t end = 0;
    if (!ApplyOne(&run, at, &end)) return false;
    if (end == 0) {
      if (first) return Fail(&run, "the first record is a document record");
      break;
    }
    size_t remaining = exe.size() - end;
    if (remaining <= 1) break;
    if (!IsMagicAt(exe, end)) return Fail(&run, "damaged data after a record");
    at = end;
  }
  if (!FinishCurrent(&run)) return false;
  return CheckUntouched(&run);
}

}  // namespace mkupdate
