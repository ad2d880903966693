// The integrator step on its own, with outputs and derivatives that record what they see.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  EXPECT_EQ(outputTimes[0], 3.4 + 0.2 * 0.5);
  EXPECT_EQ(outputTimes[1], 3.4 + 0.2 * 0.75);
  EXPECT_EQ(derivativeTargets, (std::vector<double*>{b.fStore[0], b.fStore[1], b.fStore[2]}));
  EXPECT_EQ(b.time[0], 7.25);
  EXPECT_EQ(b.stepPhase, kMajorStep);
}

// The method's stages for the derivatives f0, f1, f2 of a state y, written out as the step forms
// them: each weight times the step once, sums in this grouping, rounded operation by operation.
constexpr double kH = 0.2;
double stage2State(double y, double f0) { return y + f0 * (kH * 0.5); }
double stage3State(double y, double f0, double f1) {
  return y + (f0 * (kH * 0.0) + f1 * (kH * 0.75));
}
double finalState(double y, double f0, double f1, double f2) {
  return y + ((f0 * (kH * (2.0 / 9.0)) + f1 * (kH * (1.0 / 3.0))) + f2 * (kH * (4.0 / 9.0)));
}

// Where the equations' grouping matters, the values are chosen so that another grouping, the
// step factored out of the sum, or a plain left-to-right sum gives other doubles.
TEST(Ode3, ConstantDerivativeGrowsByStepTimesRate) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Bench b;
  const double start[kContStateCount] = {1.0, -2.0, 0.0, 0.5, 4.0};
  const double rates[kContStateCount] = {0.7, -3.0, 0.25, kInf, 0.0};
  b.storage = ContStates{start[0], start[1], {start[2], start[3]}, start[4]};
  std::vector<ContStates> seen;
  rt_Ode3StepWith(&b.si, [](const ContStates&) {}, [&](const ContStates& x, double* dX) {
    seen.push_back(x);
    for (int32_t i = 0; i < kContStateCount; ++i) {
      dX[i] = rates[i];
    }
  });
  ASSERT_EQ(seen.size(), 3U);
  for (int32_t i = 0; i < kContStateCount; ++i) {
    const double d = rates[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(rt_StateVector(&seen[0])[i], start[i]);
    EXPECT_EQ(rt_StateVector(&seen[1])[i], stage2State(start[i], d));
    if (std::isinf(d)) {
      // Stage 3's zero weight is multiplied in too: infinity times 0 makes it NaN.
      EXPECT_TRUE(std::isnan(rt_StateVector(&seen[2])[i]));
    } else {
      EXPECT_EQ(rt_StateVector(&seen[2])[i], stage3State(start[i], d, d));
    }
    EXPECT_EQ(rt_StateVector(&b.storage)[i], finalState(start[i], d, d, d));
  }
  // 1 + 0.2 x 0.7 in real numbers; the equations' grouping ends one ulp above the double
  // nearest 1.14, where the other forms end.
  EXPECT_EQ(b.storage.integrator1, 0x1.23d70a3d70a3ep+0);
  EXPECT_EQ(b.storage.secondOrder[1], kInf);
  EXPECT_EQ(b.storage.integrator2, 4.0);
}

TEST(Ode3, LinearDecayMatchesTheThirdOrderPolynomial) {
  Bench b;
  const double start[kContStateCount] = {-4.3, 1.0, -2.0, -1.1, 0.3};
  const double coefficients[kContStateCount] = {-1.0, -1.0, 2.0, -2.5, -1.0};
  b.storage = ContStates{start[0], start[1], {start[2], start[3]}, start[4]};
  rt_Ode3StepWith(&b.si, [](const ContStates&) {}, [&](const ContStates& x, double* dX) {
    const double* states = &x.integrator1;
    for (int32_t i = 0; i < kContStateCount; ++i) {
      dX[i] = coefficients[i] * states[i];
    }
  });
  for (int32_t i = 0; i < kContStateCount; ++i) {
    const double a = coefficients[i];
    const double y = start[i];
    const double f0 = a * y;
    const double f1 = a * stage2State(y, f0);
    const double f2 = a * stage3State(y, f0, f1);
    EXPECT_EQ(rt_StateVector(&b.storage)[i], finalState(y, f0, f1, f2)) << i;
  }
  // 1 + z + z^2/2 + z^3/6 with z = -0.2 is 307/375, and the step's roundings land on the
  // double nearest to it.
  EXPECT_EQ(b.storage.lag, 307.0 / 375.0);
}

}  // namespace
