// One fixed step of the third-order explicit Runge-Kutta method (three stages, no error
// estimate) over the model's continuous states.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver/rt_model.h"

namespace ode3 {

inline constexpr double kA[3] = {0.5, 0.75, 1.0};
inline constexpr double kB[3][3] = {
    {0.5, 0.0, 0.0},
    {0.0, 0.75, 0.0},
    {2.0 / 9.0, 1.0 / 3.0, 4.0 / 9.0},
};

}  // namespace ode3

// The step with the model's outputs and derivatives given as callables, so that the step can
// be watched from outside; the program's step passes the model's own functions, inlined.
template <typename Outputs, typename Derivatives>
inline void rt_Ode3StepWith(SolverInfo* si, Outputs outputs, Derivatives derivatives) {
  double* timeArray = *si->timePtr;
  const double tStart = timeArray[0];
  const double tEnd = si->stepEndTime;
  const double h = *si->stepPtr;
  Ode3Work* work = si->methodData;
  double* y = work->y;
  double* f0 = work->f0;
  double* f1 = work->f1;
  double* f2 = work->f2;
  double* x = rt_StateVector(*si->statesPtr);

  *si->stepPhasePtr = kMinorStep;
  std::memcpy(y, x, kContStateCount * sizeof(double));

  // Stage 1 reuses the outputs of the major step.
  *si->derivativesPtr = f0;
  derivatives();

  double hB0 = h * ode3::kB[0][0];
  for (int32_t i = 0; i < kContStateCount; ++i) {
    x[i] = y[i] + f0[i] * hB0;
  }
  timeArray[0] = tStart + h * ode3::kA[0];
  *si->derivativesPtr = f1;
  outputs(0);
  derivatives();

  hB0 = h * ode3::kB[1][0];
  double hB1 = h * ode3::kB[1][1];
  for (int32_t i = 0; i < kContStateCount; ++i) {
    x[i] = y[i] + (f0[i] * hB0 + f1[i] * hB1);
  }
  timeArray[0] = tStart + h * ode3::kA[1];
  *si->derivativesPtr = f2;
  outputs(0);
  derivatives();

  hB0 = h * ode3::kB[2][0];
  hB1 = h * ode3::kB[2][1];
  const double hB2 = h * ode3::kB[2][2];
  for (int32_t i = 0; i < kContStateCount; ++i) {
    x[i] = y[i] + ((f0[i] * hB0 + f1[i] * hB1) + f2[i] * hB2);
  }
  timeArray[0] = tEnd;

  *si->stepPhasePtr = kMajorStep;
}

void rt_Ode3Step(SolverInfo* si);
