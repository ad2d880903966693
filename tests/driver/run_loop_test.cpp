// The run loop's stopping rule, the final step, the one-step guards, how it meets a stop signal
// or the progress timer, and the final-time value the command line yields.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/progress.h"
#include "driver/rt_model.h"
#include "driver/run_loop.h"
#include "driver/stop_signal.h"
#include "model/model.h"

namespace {

void LowerFlags() {
  loopAttention = 0;
  stopSignalled = 0;
  progressDue = 0;
}

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    runState = RunState{};
    LowerFlags();
    m = rt_RegisterModel();
    rt_InitModelSizes();
    ModelStart();
  }
  void TearDown() override { LowerFlags(); }

  // Each step advances the base-rate tick once, so the tick count is the number of steps.
  uint32_t stepsTaken() const { return m->tickLow0; }

  RtModel* m = nullptr;
};

struct StopCase {
  const char* name;
  double stopTime;
  uint32_t steps;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTime : public RunLoop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTime, TakesTheLoopStepsAndTheFinalStep) {
  m->stopTime = GetParam().stopTime;
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), GetParam().steps);
  EXPECT_EQ(runState.overrunCount, 0);
  EXPECT_EQ(runState.stopExecution, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTime,
    ::testing::Values(
        // 350 steps at 0.0 ... 69.8, and the final one at 70.0.
        StopCase{"Default", 70.0, 351},
        StopCase{"Zero", 0.0, 1},
        StopCase{"NotOnAStep", 5.1, 27},
        StopCase{"OnAStep", 5.0, 26},
        // The tolerance at the step time 70 is 70 x 2^-52, 1.09375 ulps of 70: a final time one
        // ulp past 70 ends there, two ulps past take one more step.
        StopCase{"OneUlpPastAStepEndsOnIt", std::nextafter(70.0, 100.0), 351},
        StopCase{"TwoUlpsPastAStepTakeOneMore", std::nextafter(std::nextafter(70.0, 100.0), 100.0),
                 352},
        StopCase{"JustPastAStep", 70.00000000001, 352},
        // 3 x 0.2 lies a little above 0.6, so the loop stops there.
        StopCase{"StepTimeJustAbove", 0.6, 4}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(RunLoop, DefaultRunEndsAtSeventy) {
  rt_RunLoop(m);
  // The final step at 70.0 moves the clock on once more.
  EXPECT_EQ(m->time[0], 351 * 0.2);
}

TEST_F(RunLoop, StopRequestEndsWithoutTheFinalStep) {
  m->stopRequest = 1;
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), 0U);
}

TEST_F(RunLoop, StopSignalActsAsAStopRequest) {
  rt_InstallStopHandlers();
  std::raise(SIGTERM);
  m->stopTime = kRunForever;
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), 0U);
}

// The progress timer raises the same flag as a stop: the run goes on to its end, with the
// flag lowered, and only a stop ends it early, also when both come together.
TEST_F(RunLoop, AProgressTickDoesNotStopTheRun) {
  progressDue = 1;
  loopAttention = 1;
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), 351U);
  EXPECT_EQ(loopAttention, 0);
  EXPECT_EQ(progressDue, 0);

  SetUp();
  progressDue = 1;
  stopSignalled = 1;
  loopAttention = 1;
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), 0U);
}

TEST_F(RunLoop, StopExecutionEndsWithoutTheFinalStep) {
  runState.stopExecution = 1;
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), 0U);
}

TEST_F(RunLoop, StepWithErrorTextStopsAndStaysCounted) {
  m->errorText = "broken";
  rt_RunLoop(m);
  EXPECT_EQ(stepsTaken(), 0U);
  EXPECT_EQ(runState.stopExecution, 1);
  EXPECT_EQ(runState.overrunCount, 1);
}

TEST_F(RunLoop, StepEnteredWhileOneIsInProgressStops) {
  runState.overrunCount = 1;
  rt_RunStep(m);
  EXPECT_EQ(stepsTaken(), 0U);
  EXPECT_EQ(runState.stopExecution, 1);
  EXPECT_EQ(runState.overrunCount, 2);
}

TEST_F(RunLoop, StepSetsTheIntegrationEndAndCompletes) {
  rt_RunStep(m);
  EXPECT_EQ(stepsTaken(), 1U);
  EXPECT_EQ(m->solver.stepEndTime, 0.2);
  EXPECT_EQ(m->stepPhase, 1);
  EXPECT_EQ(runState.overrunCount, 0);
  EXPECT_EQ(runState.errorMessage, nullptr);
}

struct FinalTimeCase {
  const char* name;
  std::vector<std::string> args;
  double finalTime;
};

void PrintTo(const FinalTimeCase& c, std::ostream* os) { *os << c.name; }

class FinalTime : public ::testing::TestWithParam<FinalTimeCase> {};

TEST_P(FinalTime, IsReadFromTheCommandLine) {
  std::vector<const char*> argv = {"tavrin"};
  for (const std::string& arg : GetParam().args) {
    argv.push_back(arg.c_str());
  }
  double finalTime = 0.0;
  ASSERT_TRUE(rt_ReadCommandLine(static_cast<int>(argv.size()), argv.data(), &finalTime));
  EXPECT_EQ(finalTime, GetParam().finalTime);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalTime,
    ::testing::Values(FinalTimeCase{"None", {}, kNoFinalTime},
                      FinalTimeCase{"Option", {"-tf", "5.1"}, 5.1},
                      FinalTimeCase{"LaterWins", {"-tf", "20", "-tf", "30"}, 30.0},
                      FinalTimeCase{"Positional", {"20"}, 20.0},
                      FinalTimeCase{"Inf", {"-tf", "inf"}, kRunForever},
                      FinalTimeCase{"PositionalInf", {"inf"}, kRunForever},
                      FinalTimeCase{"FirstWord", {"-tf", " 10 abc"}, 10.0},
                      FinalTimeCase{"HexNumber", {"-tf", "0x10"}, 16.0},
                      // Only the first 200 characters of the word are read: a 201st is dropped,
                      // whether or not it would have read as part of the number.
                      FinalTimeCase{"WordOf199", {"-tf", std::string(198, '0') + "5"}, 5.0},
                      FinalTimeCase{"WordOf200", {"-tf", std::string(199, '0') + "5"}, 5.0},
                      FinalTimeCase{"WordOf201", {"-tf", std::string(199, '0') + "5x"}, 5.0},
                      FinalTimeCase{"WordOf201Digits", {"-tf", std::string(200, '0') + "5"}, 0.0}),
    [](const ::testing::TestParamInfo<FinalTimeCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
