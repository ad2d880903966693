// Throughput of finalising and encoding one large log variable: 10^7 rows of 5 doubles
// that have wrapped once, put back into time order and column order and written as one
// matrix element of a results file. Only finalise and encode are timed; creating and
// filling the variable is set-up, rebuilt for every iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logging/log_info.h"
#include "logging/log_update.h"
#include "logging/log_var.h"
#include "resultfile/finalize_log_var.h"
#include "resultfile/kav_encoder.h"

namespace {

constexpr int32_t kRows = 10'000'000;
constexpr int32_t kCols = 5;
// Samples beyond one full buffer: the oldest row ends up in the middle, so finalising
// must rotate as well as transpose. Coprime to kRows, as a wrap point in a real run is
// as likely as not.
constexpr int32_t kExtraRows = 3'000'017;
constexpr double kStep = 1.0;
constexpr int32_t kFileItemMatrix = 14;
constexpr int32_t kLogVarItem = 1;
constexpr const char* kOutputPath = "/tmp/tavrin_finalize_bench.kav";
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
    std::fprintf(stderr, "the variable did not wrap once (wrapCount %d, nextRow %d)\n",
                 var->wrapCount, var->nextRow);
    std::exit(1);
  }
  return var;
}

// Finalises and encodes var into out; both calls are what a results file writer makes.
bool FinalizeAndEncode(LogVar* var, std::FILE* out) {
  if (rt_FinalizeLogVar(var) != nullptr) return false;
  if (rt_WriteKavFileHeader(out) != 0) return false;
  FileItem item{kFileItemMatrix, 0, var};
  return rt_WriteKavItem(out, &item, kLogVarItem) == 0;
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
  std::FILE* in = std::fopen(kOutputPath, "rb");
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

void BM_FinalizeAndEncode(benchmark::State& state) {
  bool checked = false;
  for (auto _ : state) {
    LogVar* var = MakeWrappedVar();
    std::FILE* out = std::fopen(kOutputPath, "wb");
    if (out == nullptr) {
      state.SkipWithError("cannot open the output file in /tmp");
      rt_ReleaseLogVars(var);
      break;
    }

    const auto start = std::chrono::steady_clock::now();
    const bool ok = FinalizeAndEncode(var, out);
    const bool closed = std::fclose(out) == 0;
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());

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
  std::remove(kOutputPath);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLoggedBytes));
}
BENCHMARK(BM_FinalizeAndEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
