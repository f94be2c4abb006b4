// The expected result of a run, backups included.
#include "check/expect.h"

#include <time.h>

#include "container/format.h"
#include "plan/file_compare.h"
#include "plan/record_paths.h"
#include "plan/time_zone.h"

namespace mkupdate {
namespace {

// StampedTime(mtime): the last-write time the engine gives a file whose
// record carries the local calendar time of mtime: that calendar time read
// back with the bias in force now, as Windows converts it.
int64_t StampedTime(int64_t mtime) {
  return mtime + StampShift(mtime, (int64_t)time(nullptr));
}

// Unchanged(file, shown): the expectation that a copied old file stays.
Expectation Unchanged(const TreeFile* file, const std::string& shown) {
  Expectation e;
  e.shown = shown;
  if (file) {
    e.present = true;
    e.source = file->hostPath;
    e.mtime = file->mtime;
  }
  return e;
}

// FileCrcOf(file, crc): the CRC-32 of an old file.
bool FileCrcOf(const TreeFile& file, uint32_t* crc) {
  std::string ignored;
  return FileCrc(file.hostPath, crc, &ignored);
}

// ExpectBackups(s, container, expected): where the records keep old files.
// A record that keeps a backup and will apply (the old file has the CRC-32
// it expects, even where the new content shares it) leaves the old file at
// its backup name, or, lenient, leaves a
// backup that stood there already. Two files kept under one name, or a
// backup where the new version has a file, lose a file: refused here.
bool ExpectBackups(Scratch* s, const WalkedContainer& container,
                   std::map<std::string, Expectation>* expected) {
  std::map<std::string, std::string> keptFor;  // backup key -> target key
  for (const WalkedRecord& r : container.records) {
    if (r.kind != BODY_STREAM_CONTENT || (r.flags & RF_NO_BACKUP)) continue;
    std::string targetKey = Key(r.rel);
    auto old = s->startFiles.find(targetKey);
    uint32_t crc = 0;
    if (old == s->startFiles.end() || !FileCrcOf(*old->second, &crc)) continue;
    // Only the record that expects this old content applies.
    if (crc != r.oldCrc) continue;
    std::string backup = JoinPath(r.dir, BackupName(r.name));
    std::string backupKey = Key(backup);
    std::string shown = HostRel(backup);
    auto earlier = keptFor.find(backupKey);
    if (earlier != keptFor.end() && earlier->second != targetKey) {
      return Fail(s->outcome, HostRel(r.rel) + ": its backup " + shown + " is also the backup of " +
                                  s->startFiles[earlier->second]->shownPath +
                                  "; one of the two old files would be lost");
    }
    keptFor[backupKey] = targetKey;
    auto product = s->targetFiles.find(backupKey);
    if (product != s->targetFiles.end()) {
      return Fail(s->outcome, HostRel(r.rel) + ": its backup " + shown +
                                  " would replace the file " + product->second->shownPath +
                                  " of the new version");
    }
    auto standing = s->startFiles.find(backupKey);
    Expectation e;
    if ((r.flags & RF_LENIENT) && standing != s->startFiles.end()) {
      e = Unchanged(standing->second, shown);  // the first backup outlives later ones
    } else {
      e = Unchanged(old->second, shown);
    }
    e.role = "the backup of " + HostRel(r.rel);
    (*expected)[backupKey] = e;
  }
  return true;
}

}  // namespace

bool Expect(Scratch* s, const WalkedContainer& container,
            std::map<std::string, Expectation>* expected) {
  for (const std::string& key : s->copied) {
    auto file = s->startFiles.find(key);
    (*expected)[key] = Unchanged(file == s->startFiles.end() ? nullptr : file->second,
                                 file == s->startFiles.end() ? key : file->second->shownPath);
  }
  if (!ExpectBackups(s, container, expected)) return false;
  for (const WalkedRecord& r : container.records) {
    if (r.kind == BODY_DOCUMENT) continue;
    Expectation temp;
    temp.shown = HostRel(JoinPath(r.dir, TEMP_FILE_NAME));
    (*expected)[Key(JoinPath(r.dir, TEMP_FILE_NAME))] = temp;
  }
  for (const WalkedRecord& r : container.records) {
    if (r.kind == BODY_DOCUMENT) continue;
    Expectation e;
    e.shown = HostRel(r.rel);
    auto neu = s->targetFiles.find(Key(r.rel));
    if (neu != s->targetFiles.end()) {
      e.present = true;
      e.source = neu->second->hostPath;
      e.mtime = StampedTime(neu->second->mtime);
    }
    (*expected)[Key(r.rel)] = e;
  }
  return true;
}

}  // namespace mkupdate
