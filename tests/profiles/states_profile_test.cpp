// The states profile: time, the states of every kept step and the last step's states, as
// matrices.
#include <gtest/gtest.h>

#include "tests/profiles/profile_run.h"

namespace {

// Compares the three matrices of a run, bit for bit, with rows recorded by stepping the model in
// this process. A row is a step and a column a state; the final states are one row, taken from the
// last kept step.
class StatesProfile : public ::testing::TestWithParam<RunCase> {};

TEST_P(StatesProfile, FileHoldsTimeStatesAndFinalStates) {
  ProfileCase p;
  ASSERT_NO_FATAL_FAILURE(
      runProfileCase(GetParam(), "states", {"rt_tout", "rt_xout", "rt_xFinal"}, &p));
  const std::vector<StepRecord>& rows = p.rows;
  const std::vector<KavMatrix>& vars = p.results.file.variables;
  expectDoubles(
      vars[0], rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; }, "rt_tout");
  expectDoubles(
      vars[1], rows.size(), kContStateCount,
      [&](size_t r, size_t col) { return rows[r].states[col]; }, "rt_xout");
  expectDoubles(
      vars[2], 1, kContStateCount, [&](size_t, size_t col) { return rows.back().states[col]; },
      "rt_xFinal");
}

INSTANTIATE_TEST_SUITE_P(Runs, StatesProfile, ::testing::ValuesIn(kRunCases), runCaseName);

}  // namespace
