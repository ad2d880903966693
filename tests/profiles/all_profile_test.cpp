// The profile with everything: time, and states, final states and block outputs as structures
// with a time of their own.
#include <gtest/gtest.h>

#include "tests/profiles/profile_run.h"

namespace {

// Compares four logged variables of one program run, bit for bit, with rows recorded by stepping
// the model in this process. States and final states share one signal description and one
// accessor, which ignores the signal index because there is just one signal.
const std::vector<ExpectedSignal> kStateSignal = {{"contStates", kContStateCount}};

double stateValue(const StepRecord& step, size_t, size_t col) { return step.states[col]; }

class AllProfile : public ::testing::TestWithParam<RunCase> {};

TEST_P(AllProfile, FileHoldsTimeStatesFinalStatesAndTheBlockOutputs) {
  ProfileCase p;
  ASSERT_NO_FATAL_FAILURE(runProfileCase(
      GetParam(), "all", {"rt_tout", "rt_xout", "rt_xFinal", "rt_sigsOut"}, &p));
  const std::vector<StepRecord>& rows = p.rows;
  const std::vector<KavMatrix>& vars = p.results.file.variables;
  expectDoubles(
      vars[0], rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; }, "rt_tout");
  expectStructWithTime(vars[1], rows, kStateSignal, stateValue);
  // The final states are checked as a log of one row: the variable's own time must be a single
  // value, the last kept step's.
  expectStructWithTime(vars[2], {rows.back()}, kStateSignal, stateValue);
  expectStructWithTime(vars[3], rows, blockOutputSignals(),
                       [](const StepRecord& step, size_t i, size_t) { return step.signals[i]; });
}

INSTANTIATE_TEST_SUITE_P(Runs, AllProfile, ::testing::ValuesIn(kRunCases), runCaseName);

TEST(AllProfile, LogsEachBlockOutputFromItsOwnField) { expectSignalPointersAtTheirFields(); }

}  // namespace
