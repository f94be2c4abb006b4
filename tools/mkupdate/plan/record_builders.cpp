// Planned records field by field, with the default lines they show.
#include "plan/record_builders.h"

#include "container/format.h"
#include "plan/file_compare.h"

namespace mkupdate {
namespace {

// DefaultDescription(kind, name): the line shown while a record runs.
std::string DefaultDescription(RecordKind kind, const std::string& name) {
  switch (kind) {
    case KIND_CREATE: return "Creating " + name;
    case KIND_DELETE: return "Deleting " + name;
    case KIND_TOUCH: return "Checking " + name;
    case KIND_DOCUMENT: return "Opening " + name;
    default: return "Updating " + name;
  }
}

// StartRecord(kind, flags, site, options): a record for the site's file
// with its strings filled in.
PlannedRecord StartRecord(RecordKind kind, uint8_t flags, const RecordSite& site,
                          const PlanOptions& options) {
  const TreeFile& file = *site.file;
  PlannedRecord r;
  r.kind = kind;
  r.flags = flags;
  r.dir = file.dir;
  r.name = file.name;
  r.shownPath = file.shownPath;
  RecordKind shownAs = site.removal ? KIND_DELETE : kind;
  r.description = options.description.empty() ? DefaultDescription(shownAs, file.name)
                                              : options.description;
  return r;
}

// SetNewContent(neu, r): what the record makes.
void SetNewContent(const NewContent& neu, PlannedRecord* r) {
  r->newIsEmpty = neu.empty;
  r->newHostPath = neu.hostPath;
  r->newCrc = neu.crc;
  r->newSize = neu.size;
  r->mtime = neu.mtime;
}

}  // namespace

NewContent NewFileContent(const TreeFile& neu, uint32_t crc) {
  NewContent c;
  c.hostPath = neu.hostPath;
  c.crc = crc;
  c.size = neu.size;
  c.mtime = neu.mtime;
  return c;
}

NewContent EmptyContent(int64_t mtime) {
  NewContent c;
  c.empty = true;
  c.crc = EmptyCrc();
  c.mtime = mtime;
  return c;
}

PlannedRecord ContentRecord(const RecordSite& site, uint8_t flags, const OldContent& old,
                            const NewContent& neu, const PlanOptions& options) {
  PlannedRecord r = StartRecord(KIND_CONTENT, flags, site, options);
  r.oldHostPath = old.file->hostPath;
  r.oldCrc = old.crc;
  r.oldSize = old.file->size;
  SetNewContent(neu, &r);
  return r;
}

PlannedRecord CreateRecord(const RecordSite& site, const NewContent& neu, bool makesFolders,
                           const PlanOptions& options) {
  uint8_t flags = RF_CREATE | (makesFolders ? RF_FOLDERS : 0);
  PlannedRecord r = StartRecord(KIND_CREATE, flags, site, options);
  SetNewContent(neu, &r);
  return r;
}

PlannedRecord TouchRecord(const RecordSite& site, uint8_t flags, uint32_t crc, uint64_t size,
                          int64_t mtime, const PlanOptions& options) {
  PlannedRecord r = StartRecord(KIND_TOUCH, flags, site, options);
  r.oldCrc = r.newCrc = crc;
  r.oldSize = r.newSize = size;
  r.mtime = mtime;
  return r;
}

PlannedRecord DeleteRecord(const RecordSite& site, bool removesFolders,
                           const PlanOptions& options) {
  return StartRecord(KIND_DELETE, RF_DELETE | (removesFolders ? RF_FOLDERS : 0), site, options);
}

PlannedRecord DocumentRecord(const std::string& dir, const std::string& name,
                             const std::string& shownPath) {
  PlannedRecord r;
  r.kind = KIND_DOCUMENT;
  r.flags = RF_DOCUMENT;
  r.dir = dir;
  r.name = name;
  r.shownPath = shownPath;
  r.description = DefaultDescription(KIND_DOCUMENT, name);
  return r;
}

}  // namespace mkupdate
