// Long runs: wrap counts started next to their limits run across them, and the results file
// still holds every variable whole, rt_xFinal included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_step.h"
#include "logging/log_var.h"
#include "resultfile/results_writer.h"
#include "tests/support/kav_decoded.h"
#include "tests/support/log_configuration.h"
#include "tests/support/scratch_dir.h"

namespace {

// Logs a run whose buffers wrap, writes the results file, reads it back and compares every value
// with the step it must come from. TimeOf and StateOf feed both the logging loop and the
// comparison, so the expected numbers are formed exactly as the logged ones. Between runs the wrap
// counts are set by hand near their limits, which stepping could not reach in reasonable time.
constexpr double kStep = 0.2;
constexpr int kRows = 1000;
constexpr int kStates = 5;

double TimeOf(int step) { return step * kStep; }
// Multiples of 0.125 are exact in binary and stay at or below 0.5 for five states, so no two pairs
// of step and state share a value: step 7, state 3 is 7.375.
double StateOf(int step, int i) { return step + 0.125 * i; }

class WrapCountTest : public InScratchDir {};

TEST_F(WrapCountTest, CountsRunAcrossTheirLimitsAndEveryVariableIsWritten) {
  const int32_t widths[1] = {kStates};
  const int32_t dimCounts[1] = {1};
  const int32_t types[1] = {kTypeDouble};
  const int32_t real[1] = {0};
  const SignalInfo stateInfo{1,       widths,  dimCounts, widths,  types,   real,    nullptr,
                             nullptr, nullptr, nullptr,   nullptr, nullptr, nullptr, nullptr};
  double states[kStates] = {};
  const void* statePtrs[1] = {states};
  LogInfo info = TimeOnlyLogInfo();
  info.rowLimit = kRows;
  info.statesName = "xout";
  info.finalStatesName = "xFinal";
  info.stateInfo = &stateInfo;
  info.statePtrs = statePtrs;
  const char* error = nullptr;
  ASSERT_EQ(rt_BeginLogging(&info, -1.0, kStep, &error), nullptr);
  LogVar* tout = info.logVarSet->timeVar;
  LogVar* xout = info.logVarSet->statesVar.matrix;
  LogVar* xFinal = info.logVarSet->finalStatesVar.matrix;

  int step = 0;
  // An ASSERT in here leaves only the lambda, not the test. The counter step lives outside, so
  // successive runs continue the same sequence.
  auto run = [&](int steps) {
    for (int end = step + steps; step < end; ++step) {
      for (int i = 0; i < kStates; ++i) states[i] = StateOf(step, i);
      const double t = TimeOf(step);
      ASSERT_EQ(rt_LogStep(&info, &t), nullptr);
    }
  };
  run(kRows);
  // 1000 steps fill the 1000 rows exactly once, while the one-row final states wrap at every step.
  ASSERT_EQ(tout->wrapCount, 1);
  ASSERT_EQ(xFinal->wrapCount, kRows);

  // The next wrap of the time and states takes their counts past the 32-bit range; the
  // one-row final states wrap with every step and reach the count's limit after two.
  tout->wrapCount = INT32_MAX;
  xout->wrapCount = INT32_MAX;
  xFinal->wrapCount = kMaxWrapCount - 2;
  run(1);
  EXPECT_EQ(xFinal->wrapCount, kMaxWrapCount - 1);
  run(1);
  EXPECT_EQ(xFinal->wrapCount, kMaxWrapCount);
  run(kRows + 1);
  // Once at its limit the count stays there through 1001 more wraps.
  EXPECT_EQ(xFinal->wrapCount, kMaxWrapCount);
  EXPECT_EQ(tout->wrapCount, int64_t{INT32_MAX} + 1);
  // 1000 + 1 + 1 + 1001 = 2003 steps so far; the second wrap came at 2000, and three rows have
  // been written since.
  EXPECT_EQ(tout->nextRow, 3);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(rt_WriteResultsFile("tavrin.kav", &info));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "** created tavrin.kav **\n\n");
  // Writing the file also ends the logging, so tout, xout and xFinal are not used from here on.
  EXPECT_EQ(info.logVarSet, nullptr);

  KavFile file;
  ASSERT_EQ(kav_ReadPath("tavrin.kav", &file).kind, kKavOk);
  ASSERT_EQ(file.variables.size(), 3u);
  // Each variable holds the last steps it can, oldest first, in column order.
  struct Expected {
    const char* name;
    int rows;
    int cols;
    double (*value)(int step, int col);
  };
  const Expected expected[3] = {
      {"rt_tout", kRows, 1, [](int s, int) { return TimeOf(s); }},
      {"rt_xout", kRows, kStates, StateOf},
      {"rt_xFinal", 1, kStates, StateOf},
  };
  for (size_t v = 0; v < 3; ++v) {
    const Expected& e = expected[v];
    const KavMatrix& m = file.variables[v];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(m.name, e.name);
    ASSERT_EQ(m.dimensions, (std::vector<int32_t>{e.rows, e.cols}));
    std::vector<double> values;
    ASSERT_TRUE(kav_ValuesAsDoubles(m.real, &values));
    ASSERT_EQ(values.size(), static_cast<size_t>(e.rows * e.cols));
    // step is 2003 now, so the oldest row is from step 1003 for time and states and from step 2002
    // for the final states.
    const int oldest = step - e.rows;
    for (int c = 0; c < e.cols; ++c) {
      for (int r = 0; r < e.rows; ++r) {
        // Column-major: column c starts at c * rows. Row 0 must be the oldest step, although in
        // the wrapped buffer that row was at index 3.
        ASSERT_EQ(values[static_cast<size_t>(c * e.rows + r)], e.value(oldest + r, c))
            << "row " << r << " column " << c;
      }
    }
  }
}

}  // namespace
