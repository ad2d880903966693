// The default profile: the file holds the time of every kept step and nothing else.
#include <gtest/gtest.h>

#include "tests/profiles/profile_run.h"

namespace {

class TimeProfile : public ::testing::TestWithParam<RunCase> {};

TEST_P(TimeProfile, FileHoldsTheTimeOfEveryKeptStep) {
  const RunCase& c = GetParam();
  const std::vector<StepRecord> rows = keptRows(driveModel(c.stopTime, c.steps));
  ProgramResults results;
  ASSERT_NO_FATAL_FAILURE(runAndRead(c.args, std::string("profile_time_") + c.name, &results));
  ASSERT_EQ(variableNames(results.file), (std::vector<std::string>{"rt_tout"}));
  expectDoubles(
      results.file.variables[0], rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; },
      "rt_tout");
}

INSTANTIATE_TEST_SUITE_P(Runs, TimeProfile, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
