// Encoding planned records; progress goes to stderr.
#include "pack/builder.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

#include <new>

#include "common/limits.h"
#include "engine/crc32.h"

namespace mkupdate {
namespace {

// Progress context for one diffed file.
struct FileProgress {
  const char* path;
  size_t index, count;
  uint64_t doneBefore, total;
  int lastPercent;
};

// ReportDiffProgress(done, total, context): one line per ten percent.
void ReportDiffProgress(uint64_t done, uint64_t total, void* context) {
  FileProgress* p = (FileProgress*)context;
  int percent = total ? (int)(done * 100 / total) : 100;
  if (percent / 10 == p->lastPercent / 10 && percent != 100) return;
  if (percent == p->lastPercent) return;
  p->lastPercent = percent;
  fprintf(stderr, "  [%zu/%zu] %s: %3d%% (%llu of %llu bytes; overall %llu of %llu)\n",
          p->index, p->count, p->path, percent, (unsigned long long)done,
          (unsigned long long)total, (unsigned long long)(p->doneBefore + done),
          (unsigned long long)p->total);
}

// StartRecord(planned, formatVersion): header fields and strings.
writer::Record StartRecord(const PlannedRecord& planned, uint32_t formatVersion) {
  writer::Record r;
  r.versionMajor = (uint8_t)(formatVersion / FORMAT_VERSION_MAJOR_UNIT);
  r.versionMinor = (uint8_t)(formatVersion % FORMAT_VERSION_MAJOR_UNIT);
  r.flags = planned.flags;
  r.oldCrc = planned.oldCrc;
  r.newCrc = planned.newCrc;
  r.oldSize = (uint32_t)planned.oldSize;
  r.newSize = (uint32_t)planned.newSize;
  r.fileName = planned.name;
  r.description = planned.description;
  r.directory = planned.dir;
  if (planned.kind == KIND_CONTENT || planned.kind == KIND_CREATE ||
      planned.kind == KIND_TOUCH) {
    SetRecordTime(planned.mtime, &r);
  }
  return r;
}

// LoadChecked(path, size, crc, bytes, error): the file as planned. Its
// block is taken at its planned size first, so that a lack of memory shows
// there (std::bad_alloc) and not halfway through the reading.
bool LoadChecked(const std::string& path, uint64_t size, uint32_t crc,
                 writer::Bytes* bytes, std::string* error) {
  bytes->clear();
  bytes->reserve(size);
  if (!host_only::ReadWholeFile(path, bytes)) {
    *error = "cannot read " + path + ": " + SystemError(errno) +
             "; make it readable, or leave it out with --exclude";
    return false;
  }
  if (bytes->size() != size || Crc32(bytes->data(), (uint32_t)bytes->size()) != crc) {
    *error = path + " changed while the update was being built";
    return false;
  }
  return true;
}

// EncodeBody(p, options, progress, r, stats, error): the content or create
// record's chunks from its old and new file.
bool EncodeBody(const PlannedRecord& p, const BuildOptions& options, FileProgress* progress,
                writer::Record* r, BuildStats* stats, std::string* error) {
  writer::Bytes neu, old;
  if (!p.newIsEmpty && !LoadChecked(p.newHostPath, p.newSize, p.newCrc, &neu, error))
    return false;
  if (p.kind == KIND_CONTENT && !LoadChecked(p.oldHostPath, p.oldSize, p.oldCrc, &old, error))
    return false;
  DiffOptions diff = options.diff;
  if (!options.quiet) {
    diff.progress = ReportDiffProgress;
    diff.progressContext = progress;
  }
  std::vector<Chunk> chunks = p.kind == KIND_CONTENT
                                  ? Diff(old.data(), old.size(), neu.data(), neu.size(), diff)
                                  : LiteralChunks(neu.size());
  EncodeChunks(chunks, neu.data(), &r->body);
  stats->chunks += chunks.size();
  stats->oldBytes += old.size();
  stats->newBytes += neu.size();
  return true;
}

// MemoryError(p, options, containerSize): the refusal of a record whose
// file could not be read, diffed or encoded for want of memory.
std::string MemoryError(const PlannedRecord& p, const BuildOptions& options,
                        size_t containerSize) {
  uint64_t old = p.kind == KIND_CONTENT ? p.oldSize : 0;
  std::string sizes = p.kind == KIND_CONTENT
                          ? " (old " + std::to_string(p.oldSize) + " bytes, new " +
                                std::to_string(p.newSize) + " bytes)"
                          : " (" + std::to_string(p.newSize) + " bytes)";
  return MemoryRefusal(p.shownPath + sizes,
                       DiffMemory(old, p.newSize, options.diff) + containerSize) +
         ", or leave the file out with --exclude";
}

}  // namespace

void SetRecordTime(int64_t mtime, writer::Record* record) {
  time_t t = (time_t)mtime;
  struct tm local;
  if (!localtime_r(&t, &local)) return;
  record->year = (uint16_t)(local.tm_year + 1900);
  record->month = (uint8_t)(local.tm_mon + 1);
  record->day = (uint8_t)local.tm_mday;
  record->hour = (uint8_t)local.tm_hour;
  record->minute = (uint8_t)local.tm_min;
  // A leap second would make no valid time on Windows.
  record->second = (uint8_t)(local.tm_sec > 59 ? 59 : local.tm_sec);
}

bool BuildContainer(const Plan& plan, const BuildOptions& options,
                    writer::Bytes* container, BuildStats* stats, std::string* error) {
  container->clear();
  *stats = BuildStats();
  uint64_t total = 0, done = 0;
  for (const PlannedRecord& p : plan.records) {
    if (p.kind == KIND_CONTENT || p.kind == KIND_CREATE) total += p.newSize;
  }
  size_t count = plan.records.size();
  for (size_t i = 0; i < count; i++) {
    const PlannedRecord& p = plan.records[i];
    writer::Record r = StartRecord(p, options.formatVersion);
    stats->records[p.kind]++;
    if (!options.quiet) {
      fprintf(stderr, "[%zu/%zu] %s %s\n", i + 1, count, KindName(p.kind), p.shownPath.c_str());
    }
    // The file's stage ends here: a failed allocation is this file's
    // refusal, with the memory it needed.
    try {
      if (p.kind == KIND_CONTENT || p.kind == KIND_CREATE) {
        FileProgress progress = {p.shownPath.c_str(), i + 1, count, done, total, -1};
        if (!EncodeBody(p, options, &progress, &r, stats, error)) return false;
        done += p.newSize;
      } else if (p.kind == KIND_TOUCH) {
        writer::AppendTouchMarker(&r.body);
      }
      writer::Bytes encoded = writer::EncodeRecord(r);
      container->insert(container->end(), encoded.begin(), encoded.end());
    } catch (const std::bad_alloc&) {
      *error = MemoryError(p, options, container->size());
      return false;
    }
  }
  return true;
}

}  // namespace mkupdate
