// Crc32 (eight bytes a step) against Crc32Bytewise (one byte a step) on
// buffers of 4 KB, 1 MB and 64 MB. The two forms of each size run back to
// back, and the result that matters is their ratio, printed at the end: on a
// shared machine absolute times drift, the ratio of neighbours much less.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/crc32.h"
#include "support/oracles.h"

namespace {

const uint32_t BUFFER_SIZES[] = {4u << 10, 1u << 20, 64u << 20};
const char* const BYTEWISE_NAME = "Crc32Bytewise";
const char* const SLICED_NAME = "Crc32";

typedef uint32_t (*ChecksumFunction)(const uint8_t*, uint32_t);

// Bytewise(bytes, count): the test support's one-byte-a-step reference, in
// the form of Crc32.
uint32_t Bytewise(const uint8_t* bytes, uint32_t count) {
  return oracle::Crc32Bytewise(bytes, count);
}

// FillBuffer(size): size bytes of a fixed xorshift sequence, so every run
// sums the same data and nothing is all zeros.
std::vector<uint8_t> FillBuffer(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint32_t i = 0; i < size; i++) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes[i] = (uint8_t)(state >> 56);
  }
  return bytes;
}

// Buffer(size): the shared buffer of that size, made once.
const std::vector<uint8_t>& Buffer(uint32_t size) {
  static std::map<uint32_t, std::vector<uint8_t>> buffers;
  std::vector<uint8_t>& slot = buffers[size];
  if (slot.empty()) slot = FillBuffer(size);
  return slot;
}

// MeasureChecksum(state, function, size): sums the buffer of that size once
// per iteration and reports the throughput.
void MeasureChecksum(benchmark::State& state, ChecksumFunction function, uint32_t size) {
  const std::vector<uint8_t>& bytes = Buffer(size);
  for (auto _ : state) {
    uint32_t crc = function(bytes.data(), size);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * size);
}

// The console report, keeping the best CPU time per iteration of each name.
// Colour only on a terminal, so that a saved report stays plain text.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bestTime;

  RatioReporter()
      : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      auto found = bestTime.find(name);
      double time = run.GetAdjustedCPUTime();
      if (found == bestTime.end() || time < found->second) bestTime[name] = time;
    }
    ConsoleReporter::ReportRuns(reports);
  }
};

// SizeLabel(size): "4KB", "1MB", "64MB".
std::string SizeLabel(uint32_t size) {
  if (size >= (1u << 20)) return std::to_string(size >> 20) + "MB";
  return std::to_string(size >> 10) + "KB";
}

// BenchmarkName(form, size): the name a form is registered under for a size.
std::string BenchmarkName(const char* form, uint32_t size) {
  return std::string(form) + "/" + SizeLabel(size);
}

// FormsAgree(): both forms give the same value on every buffer; a
// benchmark of a wrong fast form would mean nothing.
bool FormsAgree() {
  for (uint32_t size : BUFFER_SIZES) {
    const std::vector<uint8_t>& bytes = Buffer(size);
    if (Crc32(bytes.data(), size) != Bytewise(bytes.data(), size)) {
      fprintf(stderr, "crc32_bench: Crc32 and Crc32Bytewise differ on %s\n",
              SizeLabel(size).c_str());
      return false;
    }
  }
  return true;
}

// RegisterPairs(): for each size, the byte-wise baseline, then the fast form.
void RegisterPairs() {
  for (uint32_t size : BUFFER_SIZES) {
    benchmark::RegisterBenchmark(BenchmarkName(BYTEWISE_NAME, size).c_str(),
                                 MeasureChecksum, &Bytewise, size);
    benchmark::RegisterBenchmark(BenchmarkName(SLICED_NAME, size).c_str(),
                                 MeasureChecksum, &Crc32, size);
  }
}

// PrintRatios(reporter): the speed-up of Crc32 over Crc32Bytewise per size.
void PrintRatios(const RatioReporter& reporter) {
  printf("\nspeed-up of Crc32 (slicing by 8) over Crc32Bytewise, best CPU time:\n");
  for (uint32_t size : BUFFER_SIZES) {
    auto bytewise = reporter.bestTime.find(BenchmarkName(BYTEWISE_NAME, size));
    auto sliced = reporter.bestTime.find(BenchmarkName(SLICED_NAME, size));
    if (bytewise == reporter.bestTime.end() || sliced == reporter.bestTime.end() ||
        sliced->second <= 0)
      continue;  // filtered out by --benchmark_filter
    printf("  %-5s %6.2fx\n", SizeLabel(size).c_str(), bytewise->second / sliced->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!FormsAgree()) return 1;
  RegisterPairs();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
