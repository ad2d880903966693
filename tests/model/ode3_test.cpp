// The integrator step on its own, with outputs and derivatives that record what they see.
#include <gtest/gtest.h>

#include <vector>

#include "driver/rt_model.h"
#include "model/ode3.h"

namespace {

// A solver record of its own, wired like the model object's.
struct Bench {
  int32_t stepPhase = kMajorStep;
  double step = 0.2;
  double times[2] = {3.4, 3.4};
  double* time = times;
  ContStates storage{};
  ContStates* states = &storage;
  double* derivatives = nullptr;
  double yStore[kContStateCount] = {};
  double fStore[3][kContStateCount] = {};
  Ode3Work work{yStore, fStore[0], fStore[1], fStore[2]};
  SolverInfo si{};

  Bench() {
    si.stepPhasePtr = &stepPhase;
    si.methodData = &work;
    si.stepPtr = &step;
    si.derivativesPtr = &derivatives;
    si.timePtr = &time;
    si.statesPtr = &states;
    si.stepEndTime = 3.6;
  }
};

TEST(Ode3, StagesSeeTheirTimesInMinorSteps) {
  Bench b;
  b.si.stepEndTime = 7.25;  // the end comes from the solver record, not from t + h
  std::vector<double> outputTimes;
  std::vector<double*> derivativeTargets;
  rt_Ode3StepWith(
      &b.si,
      [&](const ContStates& x) {
        EXPECT_EQ(&x, &b.storage);
        EXPECT_EQ(b.stepPhase, kMinorStep);
        outputTimes.push_back(b.time[0]);
      },
      [&](const ContStates&, double* dX) {
        EXPECT_EQ(b.stepPhase, kMinorStep);
        EXPECT_EQ(dX, b.derivatives);
        derivativeTargets.push_back(b.derivatives);
        for (int32_t i = 0; i < kContStateCount; ++i) {
          dX[i] = 0.0;
        }
      });
  ASSERT_EQ(outputTimes.size(), 2U);
  EXPECT_EQ(outputTimes[0], 3.4 + 0.1);
  EXPECT_DOUBLE_EQ(outputTimes[1], 3.4 + 0.15);
  EXPECT_EQ(derivativeTargets, (std::vector<double*>{b.fStore[0], b.fStore[1], b.fStore[2]}));
  EXPECT_EQ(b.time[0], 7.25);
  EXPECT_EQ(b.stepPhase, kMajorStep);
}

TEST(Ode3, ConstantDerivativeGrowsByStepTimesRate) {
  Bench b;
  b.storage = ContStates{1.0, -2.0, {0.0, 0.5}, 4.0};
  const double rates[kContStateCount] = {1.0, -3.0, 0.25, 10.0, 0.0};
  rt_Ode3StepWith(&b.si, [](const ContStates&) {}, [&](const ContStates&, double* dX) {
    for (int32_t i = 0; i < kContStateCount; ++i) {
      dX[i] = rates[i];
    }
  });
  EXPECT_NEAR(b.storage.integrator1, 1.0 + 0.2, 1e-15);
  EXPECT_NEAR(b.storage.lag, -2.0 - 0.6, 1e-15);
  EXPECT_NEAR(b.storage.secondOrder[0], 0.05, 1e-15);
  EXPECT_NEAR(b.storage.secondOrder[1], 0.5 + 2.0, 1e-15);
  EXPECT_EQ(b.storage.integrator2, 4.0);
}

TEST(Ode3, LinearDecayMatchesTheThirdOrderPolynomial) {
  Bench b;
  b.storage.lag = 1.0;
  rt_Ode3StepWith(&b.si, [](const ContStates&) {}, [](const ContStates& x, double* dX) {
    const double* states = &x.integrator1;
    for (int32_t i = 0; i < kContStateCount; ++i) {
      dX[i] = -1.0 * states[i];
    }
  });
  EXPECT_NEAR(b.storage.lag, 307.0 / 375.0, 1e-15);
}

}  // namespace
