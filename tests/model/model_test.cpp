// The model's computations over its records: start values, outputs, pulses, saturation, the
// discrete rate's holds and the continuous part through the integrator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "driver/rt_model.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/ode3.h"

namespace {

// Drives the model through its global records and checks them directly after outputs, updates or
// single integrator steps. The fixture registers, sizes and starts the model before each test,
// because the globals would otherwise keep the previous test's values. step() runs ModelOutputs
// before ModelUpdate, as the outputs belong to the current states and the update then moves states
// and time on. Tests that need a particular situation write into the records first, and
// rt_Saturate is also tested alone, without the model.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_RegisterModel();
    rt_InitModelSizes();
    ModelStart();
  }

  // What a run step does to the model, without logging.
  static void step() {
    ModelOutputs(0);
    ModelUpdate(0);
  }
};

std::vector<double> signalsOf(const BlockSignals& b) {
  return {b.integrator1Out, b.difference, b.saturationOut, b.sumOut,          b.delayIn,
          b.pulse1Out,      b.sumHeld,    b.pulse2Out,     b.lagIn,           b.integrator1Held,
          b.pulse3Out};
}

TEST_F(Model, StartSetsCountersDelayBufferAndStates) {
  // A negative start is the wait in samples before the first pulse: -200 means the pulse comes at
  // sample 200.
  EXPECT_EQ(modelWork.pulse1Counter, -200);
  EXPECT_EQ(modelWork.pulse2Counter, -100);
  EXPECT_EQ(modelWork.pulse3Counter, -10);
  EXPECT_EQ(modelWork.delayTail, 0);
  EXPECT_EQ(modelWork.delayHead, 0);
  EXPECT_EQ(modelWork.delayLast, 0);
  EXPECT_EQ(modelWork.delaySize, 1024);
  EXPECT_EQ(modelWork.delayValues, &modelWork.delayArea[0]);
  // One area serves both buffers: 1024 values first, then 1024 times.
  EXPECT_EQ(modelWork.delayTimes, &modelWork.delayArea[1024]);
  EXPECT_EQ(modelWork.delayTimes[0], 0.0);
  EXPECT_EQ(modelWork.delayValues[0], 0.0);
}

TEST_F(Model, FirstOutputsAreAllZero) {
  ModelOutputs(0);
  for (double value : signalsOf(blockSignals)) {
    EXPECT_EQ(value, 0.0);
    // Needed because -0.0 compares equal to 0.0 and would pass the check above.
    EXPECT_FALSE(std::signbit(value));
  }
  EXPECT_EQ(rtModel.solver.stepEndTime, 0.2);
}

TEST_F(Model, EachPulseGeneratorFiresOnceEvery500Samples) {
  std::vector<int> pulses1;
  std::vector<int> pulses2;
  std::vector<int> pulses3;
  int32_t highestCounter = 0;
  // Samples run to 1099, enough for two pulses from each generator and a third from pulse 3; the
  // next pulse 2 would come at 1100.
  for (int sample = 0; sample < 1100; ++sample) {
    ModelOutputs(0);
    const BlockSignals& b = blockSignals;
    for (auto [out, into] : {std::pair{b.pulse1Out, &pulses1}, std::pair{b.pulse2Out, &pulses2},
                             std::pair{b.pulse3Out, &pulses3}}) {
      if (out != 0.0) {
        EXPECT_EQ(out, 1.0);
        into->push_back(sample);
      }
    }
    highestCounter = std::max(highestCounter, modelWork.pulse3Counter);
    ModelUpdate(0);
  }
  EXPECT_EQ(pulses1, (std::vector<int>{200, 700}));
  EXPECT_EQ(pulses2, (std::vector<int>{100, 600}));
  EXPECT_EQ(pulses3, (std::vector<int>{10, 510, 1010}));
  // Counting from 0 to 499 before starting again gives the period of 500.
  EXPECT_EQ(highestCounter, 499);
}

TEST_F(Model, PulseIsHeldThroughTheMinorStepsOfItsSample) {
  for (int sample = 0; sample < 10; ++sample) {
    step();
  }
  EXPECT_EQ(contStates.integrator1, 0.0);
  step();  // sample 10, pulse 3 on over the whole step
  // ((0.2 x 2/9 + 0.2 x 1/3) + 0.2 x 4/9) rounds to exactly the double 0.2.
  EXPECT_EQ(contStates.integrator1, 0.2);
  // Sample 11: the pulse is off again, so the integrator must not grow.
  step();
  EXPECT_EQ(contStates.integrator1, 0.2);
}

TEST_F(Model, MinorStepsKeepHeldSignalsAndPassTheDelayThrough) {
  for (int sample = 0; sample < 10; ++sample) {
    step();
  }
  // Gives the delay path something other than zero to pass on.
  contStates.integrator2 = 0.7;
  ModelOutputs(0);
  EXPECT_EQ(blockSignals.pulse3Out, 1.0);
  const int32_t counter = modelWork.pulse3Counter;
  const double firstOrder = modelWork.firstOrderState;

  const double majorIntegrator1 = blockSignals.integrator1Out;
  // Called directly rather than through ModelUpdate, so whatever changes comes from the
  // integrator's minor steps alone.
  rt_Ode3Step(&rtModel.solver);
  // What the last minor step left behind: recomputed outputs beside untouched holds.
  EXPECT_NE(blockSignals.integrator1Out, majorIntegrator1);
  EXPECT_EQ(blockSignals.pulse3Out, 1.0);
  EXPECT_EQ(modelWork.pulse3Counter, counter);
  EXPECT_NE(blockSignals.delayIn, 0.0);
  EXPECT_EQ(blockSignals.lagIn, blockSignals.delayIn * modelParams.delayGain);
  EXPECT_EQ(rtModel.stepPhase, kMajorStep);
  EXPECT_EQ(modelWork.firstOrderState, firstOrder);
}

TEST_F(Model, OutputsReadTheStatesThroughTheirCoefficients) {
  // In order: integrator1 2.0, lag 0.5, the second-order pair 3.0 and 4.0, integrator2 1.25. The
  // difference is then 2.0 - 0.5 = 1.5 and the sum 4.0 + 0.5 = 4.5.
  contStates = ContStates{2.0, 0.5, {3.0, 4.0}, 1.25};
  ModelOutputs(0);
  const BlockSignals& b = blockSignals;
  EXPECT_EQ(b.integrator1Out, 2.0);
  EXPECT_EQ(b.difference, 1.5);
  EXPECT_EQ(b.sumOut, 4.5);  // the second-order block outputs its second state
  EXPECT_EQ(b.sumHeld, 4.5);
  EXPECT_EQ(b.delayIn, 1.25);
  EXPECT_EQ(b.lagIn, 1.25);
  EXPECT_EQ(b.integrator1Held, 2.0);
}

TEST_F(Model, DerivativesTakeEachBlocksInputAndState) {
  double dX[kContStateCount] = {};
  // ModelDerivatives writes through this pointer, in the order of the members of ContStates, so a
  // local array can take the results.
  rtModel.derivatives = dX;
  blockSignals.pulse1Out = 1.0;
  blockSignals.pulse2Out = 2.0;
  blockSignals.pulse3Out = 3.0;
  blockSignals.lagIn = 4.0;
  contStates = ContStates{5.0, 6.0, {7.0, 8.0}, 9.0};
  ModelDerivatives();
  EXPECT_EQ(dX[0], 3.0);
  // The lag's input less its state: 4.0 - 6.0.
  EXPECT_EQ(dX[1], -2.0);
  // Written with the grouping the result must have, since EXPECT_EQ compares doubles exactly.
  EXPECT_EQ(dX[2], 1.0 + (-0.02 * 7.0 + -1.0 * 8.0));
  EXPECT_EQ(dX[3], 7.0);
  EXPECT_EQ(dX[4], 2.0);
}

TEST(Saturation, LimitsAndPassesNaN) {
  EXPECT_EQ(rt_Saturate(10.0, 10.0, -10.0), 10.0);
  EXPECT_EQ(rt_Saturate(-10.0, 10.0, -10.0), -10.0);
  EXPECT_EQ(rt_Saturate(10.5, 10.0, -10.0), 10.0);
  EXPECT_EQ(rt_Saturate(-11.0, 10.0, -10.0), -10.0);
  EXPECT_EQ(rt_Saturate(3.0, 10.0, -10.0), 3.0);
  EXPECT_EQ(rt_Saturate(kInf, 10.0, -10.0), 10.0);
  EXPECT_EQ(rt_Saturate(-kInf, 10.0, -10.0), -10.0);
  // A NaN must come through as it is, not be turned into one of the limits.
  EXPECT_TRUE(std::isnan(rt_Saturate(kNaN, 10.0, -10.0)));
}

TEST_F(Model, SaturationActsOnTheFilterSum) {
  modelWork.firstOrderState = 100.0;
  ModelOutputs(0);
  EXPECT_EQ(blockSignals.saturationOut, 10.0);
  modelWork.firstOrderState = -100.0;
  ModelOutputs(0);
  EXPECT_EQ(blockSignals.saturationOut, -10.0);
  modelWork.firstOrderState = kNaN;
  ModelOutputs(0);
  EXPECT_TRUE(std::isnan(blockSignals.saturationOut));
}

TEST_F(Model, LagDecaysByTheMethodsOneStepFactor) {
  // The lag's input is still zero at the start, so the step shows pure decay.
  contStates.lag = 1.0;
  step();
  // 1 + z + z^2/2 + z^3/6 with z = -0.2 is 307/375; the step's roundings land on the double
  // nearest to it.
  EXPECT_EQ(contStates.lag, 307.0 / 375.0);
}

TEST_F(Model, DelayBufferGetsOneEntryPerStep) {
  step();
  EXPECT_EQ(modelWork.delayTail, 0);
  // The head is the index of the newest entry and the tail that of the oldest.
  EXPECT_EQ(modelWork.delayHead, 1);
  EXPECT_EQ(modelWork.delayTimes[0], 0.0);
  EXPECT_EQ(modelWork.delayTimes[1], 0.0);  // stamped before the integrator moved the time on
  for (int sample = 1; sample < 1024; ++sample) {
    step();
  }
  // The start entry and 1024 appends: entry 0 now holds the newest one.
  EXPECT_EQ(modelWork.delayTail, 1);
  EXPECT_EQ(modelWork.delayHead, 0);
  // The 1024th append belongs to the step that starts at 1023 x 0.2.
  EXPECT_EQ(modelWork.delayTimes[0], 1023 * 0.2);
}

}  // namespace
