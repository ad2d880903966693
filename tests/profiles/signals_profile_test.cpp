// The signals profile: time, and the block outputs of every kept step in a structure with a
// time of its own.
#include <gtest/gtest.h>

#include "tests/profiles/profile_run.h"

namespace {

class SignalsProfile : public ::testing::TestWithParam<RunCase> {};

TEST_P(SignalsProfile, FileHoldsTimeAndTheBlockOutputs) {
  const RunCase& c = GetParam();
  const std::vector<StepRecord> rows = keptRows(driveModel(c.stopTime, c.steps));
  ProgramResults results;
  ASSERT_NO_FATAL_FAILURE(runAndRead(c.args, std::string("profile_signals_") + c.name, &results));
  ASSERT_EQ(variableNames(results.file), (std::vector<std::string>{"rt_tout", "rt_sigsOut"}));
  const std::vector<KavMatrix>& vars = results.file.variables;
  expectDoubles(
      vars[0], rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; }, "rt_tout");
  expectStructWithTime(vars[1], rows, blockOutputSignals(),
                       [](const StepRecord& step, size_t i, size_t) { return step.signals[i]; });
}

INSTANTIATE_TEST_SUITE_P(Runs, SignalsProfile, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SignalsProfile, LogsEachBlockOutputFromItsOwnField) { expectSignalPointersAtTheirFields(); }

}  // namespace
