// optimal OLD NEW [UPDATE]: the smallest chunk stream that any maker could
// write for the pair, and how far the container in UPDATE is from it.
//
// A literal chunk of k bytes costs 2 + k, a copy chunk 6, both at most
// CHUNK_MAX_LENGTH long. Every prefix of a match is a match, so from
// position i of the new file any copy of 1 .. M(i) bytes is possible, where
// M(i) is the longest run from i found anywhere in the old file (capped at
// the chunk limit): the matching statistics. With them the exact optimum is
// a shortest path over positions 0 .. n, solved in one pass:
//   - cost(j) never decreases with j (shorten the last chunk of j + 1), so
//     the best copy into j starts at the smallest i that reaches j, and
//     i + M(i) never decreases (M(i + 1) >= M(i) - 1), so that i only moves
//     forward;
//   - the best literal into j is min(cost(i) - i) over the last
//     CHUNK_MAX_LENGTH positions, kept in a monotone queue.
// The matching statistics come from one suffix array over old + new with
// its LCP array: the longest match of a new suffix is its LCP with the
// nearest old suffixes in sorted order, cut where a match would run past
// the end of the old file.
#include <divsufsort.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "container/format.h"

namespace {

const uint32_t LITERAL_OVERHEAD = CHUNK_WORD_SIZE;  // the word before the bytes
const int32_t MAX_TOTAL = 0x7FFFFFFF;                // 32-bit suffix array

// ReadFile(path, bytes): the whole file; false when it cannot be read.
bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  bool ok = fseek(file, 0, SEEK_END) == 0;
  long size = ok ? ftell(file) : -1;
  ok = ok && size >= 0 && fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize((size_t)size);
    ok = fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  fclose(file);
  return ok;
}

// LcpArray(text, sa): lcp[r] = common prefix of the suffixes at ranks r - 1
// and r (Kasai), lcp[0] = 0. Frees nothing it is given.
std::vector<int32_t> LcpArray(const std::vector<uint8_t>& text, const std::vector<int32_t>& sa) {
  int32_t n = (int32_t)text.size();
  std::vector<int32_t> lcp(n, 0);
  {
    std::vector<int32_t> rank(n);
    for (int32_t r = 0; r < n; r++) rank[sa[r]] = r;
    int32_t h = 0;
    for (int32_t i = 0; i < n; i++) {
      int32_t r = rank[i];
      if (r == 0) { h = 0; continue; }
      int32_t j = sa[r - 1];
      while (i + h < n && j + h < n && text[i + h] == text[j + h]) h++;
      lcp[r] = h;
      if (h > 0) h--;
    }
  }
  return lcp;
}

// SweepMatches(sa, lcp, oldSize, step, match): one direction of the scan;
// for every new suffix, raises match[i] to its longest match with an old
// suffix on that side in sorted order. step is +1 or -1.
void SweepMatches(const std::vector<int32_t>& sa, const std::vector<int32_t>& lcp,
                  int32_t oldSize, int step, std::vector<uint32_t>* match) {
  int32_t n = (int32_t)sa.size();
  int32_t first = step > 0 ? 0 : n - 1;
  int32_t lastOld = -1;  // rank of the nearest old suffix seen
  int32_t run = 0;       // common prefix with it, over the ranks between
  for (int32_t r = first; r >= 0 && r < n; r += step) {
    // lcp between r and its neighbour towards the sweep's start
    int32_t between = step > 0 ? (r > 0 ? lcp[r] : 0) : (r + 1 < n ? lcp[r + 1] : 0);
    if (r != first) run = std::min(run, between);
    int32_t at = sa[r];
    if (at < oldSize) {
      lastOld = r;
      run = MAX_TOTAL;
      continue;
    }
    if (lastOld < 0) continue;
    uint32_t& best = (*match)[at - oldSize];
    // Walk further old suffixes only while the match of the nearer one was
    // cut by the end of the old file; the common prefix only shrinks.
    int32_t reach = run;
    for (int32_t q = lastOld; q >= 0 && q < n && reach > (int32_t)best; ) {
      int32_t p = sa[q];
      if (p < oldSize) {
        int32_t value = std::min(reach, oldSize - p);
        if (value > (int32_t)best) best = (uint32_t)value;
        if (value == reach) break;
      }
      int32_t link = step > 0 ? lcp[q] : (q + 1 < n ? lcp[q + 1] : 0);
      q -= step;
      reach = std::min(reach, link);
    }
  }
}

// MatchingStatistics(old, neu): for each position of the new file, the
// longest run from there found in the old file, at most CHUNK_MAX_LENGTH.
std::vector<uint32_t> MatchingStatistics(const std::vector<uint8_t>& old,
                                         const std::vector<uint8_t>& neu) {
  std::vector<uint8_t> text(old);
  text.insert(text.end(), neu.begin(), neu.end());
  std::vector<int32_t> sa(text.size());
  std::vector<uint32_t> match(neu.size(), 0);
  if (text.empty() || divsufsort(text.data(), sa.data(), (int32_t)text.size()) != 0)
    return match;
  std::vector<int32_t> lcp = LcpArray(text, sa);
  SweepMatches(sa, lcp, (int32_t)old.size(), +1, &match);
  SweepMatches(sa, lcp, (int32_t)old.size(), -1, &match);
  for (uint32_t& m : match) m = std::min(m, CHUNK_MAX_LENGTH);
  return match;
}

// OptimalStreamSize(match): the cost of the cheapest chunk stream.
uint64_t OptimalStreamSize(const std::vector<uint32_t>& match) {
  size_t n = match.size();
  std::vector<int64_t> cost(n + 1, 0);
  std::deque<size_t> window;  // positions i < j, cost[i] - i increasing
  size_t copyFrom = 0;
  for (size_t j = 1; j <= n; j++) {
    size_t i = j - 1;
    while (!window.empty() && cost[window.back()] - (int64_t)window.back() >= cost[i] - (int64_t)i)
      window.pop_back();
    window.push_back(i);
    while (window.front() + CHUNK_MAX_LENGTH < j) window.pop_front();
    int64_t best = cost[window.front()] - (int64_t)window.front() + LITERAL_OVERHEAD + (int64_t)j;
    while (copyFrom < j && copyFrom + match[copyFrom] < j) copyFrom++;
    if (copyFrom < j) best = std::min(best, cost[copyFrom] + (int64_t)COPY_CHUNK_SIZE);
    cost[j] = best;
  }
  return (uint64_t)cost[n];
}

// FirstRecordOffset(exe): where the scan finds the first record, or -1.
long FirstRecordOffset(const std::vector<uint8_t>& exe) {
  for (size_t p = RECORD_SCAN_START; p + RECORD_MAGIC_SIZE <= exe.size(); p++) {
    if (exe[p] == RECORD_MAGIC_0 && exe[p + 1] == RECORD_MAGIC_1 &&
        exe[p + 2] == RECORD_MAGIC_2 && exe[p + 3] == RECORD_MAGIC_3)
      return (long)p;
  }
  return -1;
}

// BodyOffset(exe, record): the first byte after the record's strings, or -1.
long BodyOffset(const std::vector<uint8_t>& exe, size_t record) {
  if (record + RECORD_HEADER_SIZE > exe.size()) return -1;
  uint32_t version = exe[record + RH_VERSION_MAJOR] * 100u + exe[record + RH_VERSION_MINOR];
  int strings = version > DIRECTORY_MIN_VERSION_EXCLUSIVE ? 3 : 2;
  size_t at = record + RECORD_HEADER_SIZE;
  for (int s = 0; s < strings; s++) {
    while (at < exe.size() && exe[at] != 0) at++;
    if (at >= exe.size()) return -1;
    at++;
  }
  return (long)at;
}

// ReportContainer(path, optimal): the single-record container in the update
// executable at path against the optimal stream.
bool ReportContainer(const char* path, uint64_t optimal) {
  std::vector<uint8_t> exe;
  if (!ReadFile(path, &exe)) {
    fprintf(stderr, "optimal: cannot read %s\n", path);
    return false;
  }
  long record = FirstRecordOffset(exe);
  long body = record < 0 ? -1 : BodyOffset(exe, (size_t)record);
  if (body < 0) {
    fprintf(stderr, "optimal: no record in %s\n", path);
    return false;
  }
  uint64_t container = exe.size() - (uint64_t)record;
  uint64_t stream = exe.size() - (uint64_t)body;  // one record, nothing after it
  uint64_t best = (uint64_t)(body - record) + optimal;
  printf("optimal container: %llu bytes (record head %ld + stream %llu)\n",
         (unsigned long long)best, body - record, (unsigned long long)optimal);
  printf("given container:   %llu bytes (stream %llu), %.3f%% above optimal\n",
         (unsigned long long)container, (unsigned long long)stream,
         100.0 * ((double)container - (double)best) / (double)best);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: optimal OLD NEW [UPDATE]\n");
    return 2;
  }
  std::vector<uint8_t> old, neu;
  if (!ReadFile(argv[1], &old) || !ReadFile(argv[2], &neu)) {
    fprintf(stderr, "optimal: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  if (old.size() + neu.size() > (size_t)MAX_TOTAL) {
    fprintf(stderr, "optimal: the two files together exceed 2 GB\n");
    return 1;
  }
  uint64_t optimal = OptimalStreamSize(MatchingStatistics(old, neu));
  printf("optimal stream:    %llu bytes (%.3f%% of the new file)\n",
         (unsigned long long)optimal, neu.empty() ? 0.0 : 100.0 * optimal / neu.size());
  if (argc == 4 && !ReportContainer(argv[3], optimal)) return 1;
  return 0;
}
