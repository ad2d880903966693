// The default profile: the file holds the time of every kept step and nothing else.
#include <gtest/gtest.h>

#include "tests/profiles/profile_run.h"

namespace {

class TimeProfile : public ::testing::TestWithParam<RunCase> {};

TEST_P(TimeProfile, FileHoldsTheTimeOfEveryKeptStep) {
  ProfileCase p;
  ASSERT_NO_FATAL_FAILURE(runProfileCase(GetParam(), "time", {"rt_tout"}, &p));
  const std::vector<StepRecord>& rows = p.rows;
  expectDoubles(
      p.results.file.variables[0], rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; },
      "rt_tout");
}

INSTANTIATE_TEST_SUITE_P(Runs, TimeProfile, ::testing::ValuesIn(kRunCases), runCaseName);

}  // namespace
