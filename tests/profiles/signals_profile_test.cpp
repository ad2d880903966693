// The signals profile: time, and the block outputs of every kept step in a structure with a
// time of its own.
#include <gtest/gtest.h>

#include "tests/profiles/profile_run.h"

namespace {

class SignalsProfile : public ::testing::TestWithParam<RunCase> {};

TEST_P(SignalsProfile, FileHoldsTimeAndTheBlockOutputs) {
  ProfileCase p;
  ASSERT_NO_FATAL_FAILURE(runProfileCase(GetParam(), "signals", {"rt_tout", "rt_sigsOut"}, &p));
  const std::vector<StepRecord>& rows = p.rows;
  const std::vector<KavMatrix>& vars = p.results.file.variables;
  expectDoubles(
      vars[0], rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; }, "rt_tout");
  expectStructWithTime(vars[1], rows, blockOutputSignals(),
                       [](const StepRecord& step, size_t i, size_t) { return step.signals[i]; });
}

INSTANTIATE_TEST_SUITE_P(Runs, SignalsProfile, ::testing::ValuesIn(kRunCases), runCaseName);

TEST(SignalsProfile, LogsEachBlockOutputFromItsOwnField) { expectSignalPointersAtTheirFields(); }

}  // namespace
