// Throughput of finalising and encoding one large log variable: 10^7 rows of 5 doubles
// that have wrapped once, put back into time order and column order and written as one
// matrix element of a results file. Only finalise and encode are timed; creating and
// filling the variable is set-up, rebuilt for every iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

#include "logging/log_append.h"
#include "logging/log_info.h"
#include "logging/log_var.h"
#include "resultfile/finalize.h"
#include "resultfile/kav_encoder.h"

namespace {

constexpr int32_t kRows = 10'000'000;
constexpr int32_t kCols = 5;
// Samples beyond one full buffer: the oldest row ends up in the middle, so finalising
// must rotate as well as transpose. Coprime to kRows, as a wrap point in a real run is
// as likely as not.
constexpr int32_t kExtraRows = 3'000'017;
constexpr double kStep = 1.0;
constexpr const char* kOutputFlag = "--kav_out=";
std::string g_outputPath = "/tmp/tavrin_finalize_bench.kav";
constexpr double kLoggedBytes = static_cast<double>(kRows) * kCols * sizeof(double);

// The value of column c in the sample with number k; exact in a double for every k used.
inline double SampleValue(int64_t k, int32_t c) { return static_cast<double>(k * 8 + c); }

LogVar* MakeWrappedVar() {
  // No row limit and a final time that asks for exactly kRows rows.
  LogInfo info{};
  const char* error = nullptr;
  const int32_t dims[1] = {kCols};
  const double finalTime = (kRows - 1) * kStep;
  LogVar* var = rt_NewLogVar(&info, finalTime, kStep, &error, "big", kTypeDouble, nullptr, 0, 0,
                             kCols, 1, dims, 0, 1, kStep, 0);
  if (var == nullptr || var->nRows != kRows) {
    std::fprintf(stderr, "could not create the %d-row variable: %s\n", kRows,
                 error != nullptr ? error : "wrong row count");
    std::exit(1);
  }
  double row[kCols];
  for (int64_t k = 0; k < int64_t{kRows} + kExtraRows; ++k) {
    for (int32_t c = 0; c < kCols; ++c) row[c] = SampleValue(k, c);
    rt_AppendLogVarSample(var, row);
  }
  if (var->wrapCount != 1 || var->nextRow != kExtraRows) {
    std::fprintf(stderr, "the variable did not wrap once (wrapCount %lld, nextRow %d)\n",
                 static_cast<long long>(var->wrapCount), var->nextRow);
    std::exit(1);
  }
  return var;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// In milliseconds; one slow iteration on a shared machine moves the mean but not this.
double MedianMs(std::vector<double> seconds) {
  if (seconds.empty()) return 0.0;
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  return 1e3 * (n % 2 != 0 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2);
}

// Once, untimed: the finalised buffer holds the newest kRows samples, oldest first, column
// after column, and the file has the size the matrix tag announces.
void CheckResult(const LogVar* var) {
  const auto* data = static_cast<const double*>(var->realData);
  for (int32_t c = 0; c < kCols; ++c) {
    for (int32_t r = 0; r < kRows; ++r) {
      const double want = SampleValue(int64_t{kExtraRows} + r, c);
      if (std::memcmp(&data[int64_t{c} * kRows + r], &want, sizeof want) != 0) {
        std::fprintf(stderr, "finalised value wrong at row %d, column %d\n", r, c);
        std::exit(1);
      }
    }
  }
  std::FILE* in = std::fopen(g_outputPath.c_str(), "rb");
  if (in == nullptr || std::fseek(in, 0, SEEK_END) != 0) std::exit(1);
  const long size = std::ftell(in);
  std::fclose(in);
  constexpr long kHeader = 128;
  constexpr long kContent = 16 + 16 + 8 + 8 + static_cast<long>(kLoggedBytes);
  if (size != kHeader + 8 + kContent) {
    std::fprintf(stderr, "results file has %ld bytes, expected %ld\n", size,
                 kHeader + 8 + kContent);
    std::exit(1);
  }
}

void RunFinalizeAndEncode(benchmark::State& state) {
  bool checked = false;
  double finalizeSeconds = 0.0;
  double encodeSeconds = 0.0;
  std::vector<double> finalizeTimes;
  std::vector<double> encodeTimes;
  std::vector<double> totalTimes;
  for (auto _ : state) {
    LogVar* var = MakeWrappedVar();
    std::FILE* out = std::fopen(g_outputPath.c_str(), "wb");
    if (out == nullptr) {
      state.SkipWithError("cannot open the output file in /tmp");
      rt_ReleaseLogVars(var);
      break;
    }

    // The calls a results file writer makes for one variable; the close flushes the stream.
    const Clock::time_point start = Clock::now();
    bool ok = rt_FinalizeLogVar(var) == nullptr;
    const Clock::time_point finalized = Clock::now();
    FileItem item{kElemMatrix, 0, static_cast<LogVarHeader*>(var)};
    ok = ok && rt_WriteKavFileHeader(out) == 0 && rt_WriteKavItem(out, &item, LOG_VAR_ITEM) == 0;
    const bool closed = std::fclose(out) == 0;
    const Clock::time_point stop = Clock::now();
    state.SetIterationTime(Seconds(start, stop));
    finalizeSeconds += Seconds(start, finalized);
    encodeSeconds += Seconds(finalized, stop);
    finalizeTimes.push_back(Seconds(start, finalized));
    encodeTimes.push_back(Seconds(finalized, stop));
    totalTimes.push_back(Seconds(start, stop));

    if (!ok || !closed) {
      state.SkipWithError("finalise or encode failed");
      rt_ReleaseLogVars(var);
      break;
    }
    if (!checked) {
      CheckResult(var);
      checked = true;
    }
    rt_ReleaseLogVars(var);
  }
  std::remove(g_outputPath.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLoggedBytes));
  // Average milliseconds per iteration of each half.
  const double perIteration = 1e3 / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["finalize_ms"] = finalizeSeconds * perIteration;
  state.counters["encode_ms"] = encodeSeconds * perIteration;
  state.counters["finalize_median_ms"] = MedianMs(finalizeTimes);
  state.counters["encode_median_ms"] = MedianMs(encodeTimes);
  const double totalMedianMs = MedianMs(totalTimes);
  state.counters["total_median_ms"] = totalMedianMs;
  state.counters["median_GBps"] = totalMedianMs > 0.0 ? kLoggedBytes / (totalMedianMs * 1e6) : 0.0;
}
// As the program runs: finalising takes a fresh buffer as large as the data, whose pages
// the system supplies on first touch while the transposition writes them.
void BM_FinalizeAndEncode(benchmark::State& state) { RunFinalizeAndEncode(state); }
BENCHMARK(BM_FinalizeAndEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with every large block served from memory the process has touched before, so
// the figure is the work of finalising and encoding without the system's first-touch cost.
// Registered last: it changes the allocator for the rest of the process.
void BM_FinalizeAndEncodeWarmMemory(benchmark::State& state) {
  constexpr int kKeepFreedMemory = 1 << 30;
  if (mallopt(M_MMAP_MAX, 0) != 1 || mallopt(M_TRIM_THRESHOLD, kKeepFreedMemory) != 1) {
    state.SkipWithError("the allocator cannot be told to keep freed memory");
    return;
  }
  RunFinalizeAndEncode(state);
}
BENCHMARK(BM_FinalizeAndEncodeWarmMemory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

// Takes --kav_out=PATH (default in /tmp) for the file the encoder writes, then the usual
// benchmark flags.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOutputFlag, std::strlen(kOutputFlag)) == 0) {
      g_outputPath = argv[i] + std::strlen(kOutputFlag);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
