// The model object after registration, its sizes, the timing check and the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "driver/nonfinite.h"
#include "driver/rt_model.h"
#include "logging/log_info.h"
#include "model/model_data.h"

namespace {

// Checks what registration leaves in one set of global objects, then runs the timing check and the
// clock on them. Each test registers the model first, which puts the shared state back to known
// values, so the tests do not depend on their order. The clock tests set ticks or phase after
// registering, because registering would overwrite them. The counts stay zero until a separate
// call fills them in.
template <typename T>
bool allBytesZero(const T& record) {
  // Raw bytes take in padding as well as fields and are stricter than a comparison of values: a
  // double of -0.0 equals zero, but its sign bit is set, so it would fail here.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

// Registration must not depend on what an earlier run left behind.
void dirtyEverything() {
  // An int filled this way reads 1515870810 and a pointer is not null, so the zeros and nulls
  // expected later must have been written by registration.
  std::memset(&rtModel, 0x5A, sizeof rtModel);
  std::memset(&blockSignals, 0x5A, sizeof blockSignals);
  std::memset(&contStates, 0x5A, sizeof contStates);
  std::memset(&modelWork, 0x5A, sizeof modelWork);
}

TEST(Registration, FillsTheModelObject) {
  dirtyEverything();
  RtModel* m = rt_RegisterModel();
  ASSERT_EQ(m, &rtModel);

  EXPECT_EQ(m->errorText, nullptr);
  EXPECT_EQ(m->solverPtr, &m->solver);
  EXPECT_EQ(m->signals, &blockSignals);
  EXPECT_EQ(m->params, &modelParams);
  EXPECT_EQ(m->states, &contStates);
  EXPECT_EQ(m->work, &modelWork);
  EXPECT_EQ(m->derivatives, nullptr);
  EXPECT_EQ(m->ode3Work.y, m->ode3YStore);
  EXPECT_EQ(m->ode3Work.f0, m->ode3FStore[0]);
  EXPECT_EQ(m->ode3Work.f1, m->ode3FStore[1]);
  EXPECT_EQ(m->ode3Work.f2, m->ode3FStore[2]);

  EXPECT_EQ(m->contStateCount, 0);
  EXPECT_EQ(m->sampleTimeCount, 0);
  EXPECT_EQ(m->signalCount, 0);
  EXPECT_EQ(m->paramCount, 0);
  EXPECT_EQ(m->baseStep, 0.2);
  EXPECT_EQ(m->tickLow0, 0U);
  EXPECT_EQ(m->tickHigh0, 0U);
  EXPECT_EQ(m->tickLow1, 0U);
  EXPECT_EQ(m->tickHigh1, 0U);
  EXPECT_EQ(m->rateStep0, 0.2);
  EXPECT_EQ(m->rateStep1, 0.2);
  EXPECT_EQ(m->startTime, 0.0);
  EXPECT_EQ(m->stopTime, 70.0);
  EXPECT_EQ(m->timingEngine, nullptr);
  EXPECT_EQ(m->stepPhase, 1);
  EXPECT_EQ(m->stopRequest, 0);

  EXPECT_EQ(m->samplePeriods, m->samplePeriodsStore);
  EXPECT_EQ(m->sampleOffsets, m->sampleOffsetsStore);
  EXPECT_EQ(m->taskIds, m->taskIdsStore);
  EXPECT_EQ(m->hitFlags, m->hitFlagsStore);
  EXPECT_EQ(m->time, m->timeStore);
  EXPECT_EQ(m->samplePeriods[0], 0.0);
  EXPECT_EQ(m->samplePeriods[1], 0.2);
  EXPECT_EQ(m->sampleOffsets[0], 0.0);
  EXPECT_EQ(m->sampleOffsets[1], 0.0);
  EXPECT_EQ(m->taskIds[0], 0);
  EXPECT_EQ(m->taskIds[1], 1);
  EXPECT_EQ(m->hitFlags[0], 1);
  EXPECT_EQ(m->hitFlags[1], 1);
  EXPECT_EQ(m->time[0], 0.0);
  EXPECT_EQ(m->time[1], 0.0);
}

TEST(Registration, WiresTheSolverRecord) {
  dirtyEverything();
  RtModel* m = rt_RegisterModel();
  const SolverInfo& si = m->solver;
  EXPECT_EQ(si.model, m);
  EXPECT_EQ(si.stepPhasePtr, &m->stepPhase);
  EXPECT_EQ(si.methodData, &m->ode3Work);
  EXPECT_STREQ(si.methodName, "ode3");
  EXPECT_EQ(si.stepEndTime, 0.0);
  EXPECT_EQ(si.stepPtr, &m->rateStep0);
  EXPECT_EQ(si.fixedStep, 0.2);
  // The solver holds addresses of model fields, not their values. A field changed after
  // registration, such as the state count that rt_InitModelSizes raises from 0 to 5, is seen
  // through it without wiring it again.
  EXPECT_EQ(si.derivativesPtr, &m->derivatives);
  EXPECT_EQ(si.timePtr, &m->time);
  EXPECT_EQ(si.stateCountPtr, &m->contStateCount);
  EXPECT_EQ(si.statesPtr, &m->states);
  EXPECT_EQ(si.errorTextPtr, &m->errorText);
}

TEST(Registration, ClearsTheModelData) {
  dirtyEverything();
  rt_RegisterModel();
  EXPECT_TRUE(allBytesZero(blockSignals));
  EXPECT_TRUE(allBytesZero(contStates));
  EXPECT_TRUE(allBytesZero(modelWork));
  EXPECT_EQ(modelWork.delaySize, 0);
  EXPECT_EQ(modelWork.delayTimes, nullptr);
}

TEST(Registration, RegistersTheLoggingConfiguration) {
  rt_RegisterModel();
  const LogInfo* info = rtModel.logInfo;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->logVarSet, nullptr);
  EXPECT_EQ(info->statePtrs, nullptr);
  EXPECT_EQ(info->outputPtrs, nullptr);
  EXPECT_EQ(info->extraPtrs, nullptr);
  EXPECT_EQ(info->format, 0);
  EXPECT_EQ(info->rowLimit, 1000);
  EXPECT_EQ(info->decimation, 1);
  EXPECT_STREQ(info->nameModifier, "rt_");
  EXPECT_STREQ(info->timeName, "tout");
  EXPECT_STREQ(info->statesName, "");
  EXPECT_STREQ(info->finalStatesName, "");
  EXPECT_STREQ(info->outputNames, "");
  EXPECT_STREQ(info->extraName, "");
  EXPECT_EQ(info->stateInfo, nullptr);
  EXPECT_EQ(info->outputInfo, nullptr);
  EXPECT_EQ(info->extraInfo, nullptr);
}

TEST(Registration, EndsWithTheNonFiniteValuesSetUp) {
  // Any earlier registration in the same process may have set this already, so it is zeroed to
  // prove that this call sets it.
  infValue = 0.0;
  rt_RegisterModel();
  EXPECT_TRUE(std::isinf(infValue));
}

TEST(Sizes, SetByInitModelSizes) {
  rt_RegisterModel();
  rt_InitModelSizes();
  EXPECT_EQ(rtModel.contStateCount, 5);
  EXPECT_EQ(rtModel.sampleTimeCount, 2);
  EXPECT_EQ(rtModel.signalCount, 11);
  EXPECT_EQ(rtModel.paramCount, 41);
}

// Returns null when the start time is accepted, else the error text. The model is registered anew
// for each call, so an engine started before does not carry over, and the sample time count passed
// is still 0.
const char* startWith(double startTime) {
  RtModel* m = rt_RegisterModel();
  return rt_StartTimingEngine(m->sampleTimeCount, m->baseStep, m->samplePeriods,
                              m->sampleOffsets, m->hitFlags, m->taskIds, startTime,
                              &m->stepPhase, &m->timingEngine);
}

TEST(TimingEngine, AcceptsOnlyAStartTimeOfZero) {
  EXPECT_EQ(startWith(0.0), nullptr);
  // Negative zero compares equal to zero and passes. NaN is unequal to everything, so it must be
  // refused too, which a test for merely less or greater than zero would miss.
  EXPECT_EQ(startWith(-0.0), nullptr);
  EXPECT_STREQ(startWith(0.5), "Start time must be zero for real-time systems");
  EXPECT_STREQ(startWith(std::numeric_limits<double>::quiet_NaN()),
               "Start time must be zero for real-time systems");
}

// The comparisons are exact, so adding 0.2 at each step would fail: after eight additions the sum
// is 1.5999999999999999, while 8 * 0.2 gives 1.6.
TEST(Clock, StepTimeIsTheProductOfTicksAndStep) {
  rt_RegisterModel();
  rt_AdvanceClock();
  EXPECT_EQ(rtModel.time[0], 0.2);
  for (int step = 2; step <= 350; ++step) {
    rt_AdvanceClock();
    ASSERT_EQ(rtModel.time[0], rtModel.time[1]) << "after step " << step;
    ASSERT_EQ(rtModel.time[0], step * 0.2) << "after step " << step;
  }
  EXPECT_EQ(rtModel.time[0], 70.0);
  EXPECT_EQ(rt_NextHitTime(), -1.0);
}

TEST(Clock, MinorPhaseMovesOnlyTheBaseRate) {
  rt_RegisterModel();
  rtModel.stepPhase = kMinorStep;
  rt_AdvanceClock();
  EXPECT_EQ(rtModel.tickLow0, 1U);
  EXPECT_EQ(rtModel.tickLow1, 0U);
  EXPECT_EQ(rtModel.time[1], 0.0);
}

TEST(Clock, LowTickWrapsIntoTheHighWord) {
  rt_RegisterModel();
  // Both counters stand at 2^32 - 1, the largest 32-bit value. One more tick makes each low word 0
  // and carries 1 into its own high word, so time goes on from 2^32 ticks instead of falling back
  // to zero.
  rtModel.tickLow0 = 4294967295U;
  rtModel.tickLow1 = 4294967295U;
  rt_AdvanceClock();
  EXPECT_EQ(rtModel.tickLow0, 0U);
  EXPECT_EQ(rtModel.tickHigh0, 1U);
  EXPECT_EQ(rtModel.tickLow1, 0U);
  EXPECT_EQ(rtModel.tickHigh1, 1U);
  EXPECT_EQ(rtModel.time[0], 4294967296.0 * 0.2);
  EXPECT_EQ(rtModel.time[1], rtModel.time[0]);
  rt_AdvanceClock();
  // The expected time is built from a low and a high part, as one product of 4294967297 and 0.2
  // might round differently.
  EXPECT_EQ(rtModel.time[0], 1.0 * 0.2 + 4294967296.0 * (1.0 * 0.2));
}

}  // namespace
