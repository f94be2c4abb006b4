// Encoding planned records: the diffs of different files on several
// threads at once (jobs/job_pool.h), each record into a slot of its own, the
// slots joined in plan order; progress goes to stderr.
#include "pack/builder.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <new>

#include "common/limits.h"
#include "engine/crc32.h"
#include "jobs/job_pool.h"

namespace mkupdate {
namespace {

// Diffs of at least this many new bytes get a line of their own with
// --verbose.
const uint64_t VERBOSE_FILE_MIN = 1u << 20;

// What the running diffs share for their progress lines.
struct SharedProgress {
  size_t count = 0;
  uint64_t total = 0;
  std::atomic<uint64_t> done{0};  // bytes of the files already encoded
  std::mutex lines;               // one line at a time
};

// Progress context for one diffed file.
struct FileProgress {
  SharedProgress* shared;
  const char* path;
  size_t index;
  int lastPercent;
};

// ReportDiffProgress(done, total, context): one line per ten percent.
void ReportDiffProgress(uint64_t done, uint64_t total, void* context) {
  FileProgress* p = (FileProgress*)context;
  int percent = total ? (int)(done * 100 / total) : 100;
  if (percent / 10 == p->lastPercent / 10 && percent != 100) return;
  if (percent == p->lastPercent) return;
  p->lastPercent = percent;
  std::lock_guard<std::mutex> hold(p->shared->lines);
  fprintf(stderr, "  [%zu/%zu] %s: %3d%% (%llu of %llu bytes; overall %llu of %llu)\n",
          p->index, p->shared->count, p->path, percent, (unsigned long long)done,
          (unsigned long long)total, (unsigned long long)(p->shared->done.load() + done),
          (unsigned long long)p->shared->total);
}

// What encoding one record found, for the statistics.
struct RecordFacts {
  uint64_t oldBytes = 0, newBytes = 0, chunks = 0;
  DiffTimes times;
  std::string error;
};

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

// LoadChecked(path, size, crc, bytes, error): the file as planned.
bool LoadChecked(const std::string& path, uint64_t size, uint32_t crc,
                 writer::Bytes* bytes, std::string* error) {
  bytes->clear();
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

// RecordMemory(planned, diff): the most memory encoding the record holds:
// the loaded files with the diff's own, or the new file, its body and the
// encoded record.
uint64_t RecordMemory(const PlannedRecord& planned, const DiffOptions& diff) {
  uint64_t encoded = 2 * (planned.newSize + planned.newSize / CHUNK_MAX_LENGTH * 2) + 4096;
  if (planned.kind != KIND_CONTENT) return planned.newSize + encoded;
  uint64_t diffing = planned.oldSize + planned.newSize +
                     DiffMemory((size_t)planned.oldSize, (size_t)planned.newSize, diff);
  return std::max(diffing, planned.newSize + encoded);
}

// EncodeDiffed(planned, options, shared, index, encoded, facts): a content
// or create record, its chunks found and encoded.
bool EncodeDiffed(const PlannedRecord& planned, const BuildOptions& options,
                  SharedProgress* shared, size_t index, writer::Bytes* encoded,
                  RecordFacts* facts) {
  writer::Record r = StartRecord(planned, options.formatVersion);
  writer::Bytes neu, old;
  if (!planned.newIsEmpty &&
      !LoadChecked(planned.newHostPath, planned.newSize, planned.newCrc, &neu, &facts->error))
    return false;
  if (planned.kind == KIND_CONTENT &&
      !LoadChecked(planned.oldHostPath, planned.oldSize, planned.oldCrc, &old, &facts->error))
    return false;
  FileProgress progress = {shared, planned.shownPath.c_str(), index + 1, -1};
  DiffOptions diff = options.diff;
  diff.times = &facts->times;
  if (!options.quiet) {
    std::lock_guard<std::mutex> hold(shared->lines);
    fprintf(stderr, "[%zu/%zu] %s %s\n", index + 1, shared->count, KindName(planned.kind),
            planned.shownPath.c_str());
    diff.progress = ReportDiffProgress;
    diff.progressContext = &progress;
  }
  std::vector<Chunk> chunks = planned.kind == KIND_CONTENT
                                  ? Diff(old.data(), old.size(), neu.data(), neu.size(), diff)
                                  : LiteralChunks(neu.size());
  facts->oldBytes = old.size();
  writer::Bytes().swap(old);  // not needed to encode
  EncodeChunks(chunks, neu.data(), &r.body);
  facts->chunks = chunks.size();
  facts->newBytes = neu.size();
  *encoded = writer::EncodeRecord(r);
  shared->done += neu.size();
  return true;
}

// MemoryError(planned, diff): the refusal of a record whose file could not
// be read, diffed or encoded for want of memory.
std::string MemoryError(const PlannedRecord& planned, const DiffOptions& diff) {
  std::string sizes = planned.kind == KIND_CONTENT
                          ? " (old " + std::to_string(planned.oldSize) + " bytes, new " +
                                std::to_string(planned.newSize) + " bytes)"
                          : " (" + std::to_string(planned.newSize) + " bytes)";
  return MemoryRefusal(planned.shownPath + sizes, RecordMemory(planned, diff)) +
         ", or leave the file out with --exclude";
}

// EncodePlain(planned, formatVersion): a record without chunks.
writer::Bytes EncodePlain(const PlannedRecord& planned, uint32_t formatVersion) {
  writer::Record r = StartRecord(planned, formatVersion);
  if (planned.kind == KIND_TOUCH) writer::AppendTouchMarker(&r.body);
  return writer::EncodeRecord(r);
}

// Join(slots, container): the records back to back, each slot freed once
// copied.
void Join(std::vector<writer::Bytes>* slots, writer::Bytes* container) {
  size_t total = 0;
  for (const writer::Bytes& slot : *slots) total += slot.size();
  container->reserve(total);
  for (writer::Bytes& slot : *slots) {
    container->insert(container->end(), slot.begin(), slot.end());
    writer::Bytes().swap(slot);
  }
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
  size_t count = plan.records.size();
  SharedProgress shared;
  shared.count = count;
  std::vector<writer::Bytes> slots(count);
  std::vector<RecordFacts> facts(count);
  std::vector<Job> jobs;
  for (size_t i = 0; i < count; i++) {
    const PlannedRecord& p = plan.records[i];
    stats->records[p.kind]++;
    if (p.kind == KIND_CONTENT || p.kind == KIND_CREATE) {
      jobs.push_back(Job{i, RecordMemory(p, options.diff)});
      shared.total += p.newSize;
    } else {
      slots[i] = EncodePlain(p, options.formatVersion);
    }
  }
  uint64_t budget = options.memoryBudget ? options.memoryBudget : DefaultMemoryBudget();
  bool ok = RunJobs(jobs, options.diff.threads, budget,
                    [&](size_t i, uint64_t* kept) {
                      // The file's stage ends here, on its own thread: a
                      // failed allocation is this file's refusal.
                      bool done = false;
                      try {
                        done = EncodeDiffed(plan.records[i], options, &shared, i, &slots[i],
                                            &facts[i]);
                      } catch (const std::bad_alloc&) {
                        writer::Bytes().swap(slots[i]);
                        facts[i].error = MemoryError(plan.records[i], options.diff);
                      }
                      *kept = slots[i].size();
                      return done;
                    });
  for (size_t i = 0; i < count; i++) {
    // The first failure in plan order, whichever thread met it first.
    if (!ok && !facts[i].error.empty()) {
      *error = facts[i].error;
      return false;
    }
    stats->oldBytes += facts[i].oldBytes;
    stats->newBytes += facts[i].newBytes;
    stats->chunks += facts[i].chunks;
    stats->indexSeconds += facts[i].times.index;
    stats->searchSeconds += facts[i].times.search;
    if (options.verbose && facts[i].newBytes >= VERBOSE_FILE_MIN) {
      fprintf(stderr, "mkupdate: diff %s: index %.2f s, matches and parse %.2f s\n",
              plan.records[i].shownPath.c_str(), facts[i].times.index, facts[i].times.search);
    }
  }
  try {
    Join(&slots, container);
  } catch (const std::bad_alloc&) {
    uint64_t total = 0;
    for (const writer::Bytes& slot : slots) total += slot.size();
    *error = MemoryRefusal("joining the records into the container", 2 * total);
    return false;
  }
  return true;
}

}  // namespace mkupdate
