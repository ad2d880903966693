// One fixed step of the third-order explicit Runge-Kutta method (three stages, no error
// estimate) over the model's continuous states.
#pragma once

#include <cstdint>
#include <cstring>

#include "model/model_data.h"
#include "model/ode3_work.h"

namespace ode3 {

inline constexpr double kA[3] = {0.5, 0.75, 1.0};
inline constexpr double kB[3][3] = {
    {0.5, 0.0, 0.0},
    {0.0, 0.75, 0.0},
    {2.0 / 9.0, 1.0 / 3.0, 4.0 / 9.0},
};

}  // namespace ode3

// The step over the states, the saved states y and the stage derivatives f0, f1 and f2, which
// are five separate arrays. Saying so lets the compiler carry what one stage stores straight
// on to the next in registers; it only does that for a function of its own.
template <typename Outputs, typename Derivatives>
[[gnu::noinline]] void rt_Ode3Stages(SolverInfo* si, ContStates* __restrict states,
                                     double* __restrict y, double* __restrict f0,
                                     double* __restrict f1, double* __restrict f2,
                                     Outputs outputs, Derivatives derivatives) {
  double* timeArray = *si->timePtr;
  const double tStart = timeArray[0];
  const double tEnd = si->stepEndTime;
  const double h = *si->stepPtr;
  double* x = rt_StateVector(states);

  *si->stepPhasePtr = kMinorStep;
  std::memcpy(y, x, kContStateCount * sizeof(double));

  // Stage 1 reuses the outputs of the major step.
  *si->derivativesPtr = f0;
  derivatives(*states, f0);

  double hB0 = h * ode3::kB[0][0];
  for (int32_t i = 0; i < kContStateCount; ++i) {
    x[i] = y[i] + f0[i] * hB0;
  }
  timeArray[0] = tStart + h * ode3::kA[0];
  *si->derivativesPtr = f1;
  outputs(*states);
  derivatives(*states, f1);

  hB0 = h * ode3::kB[1][0];
  double hB1 = h * ode3::kB[1][1];
  for (int32_t i = 0; i < kContStateCount; ++i) {
    x[i] = y[i] + (f0[i] * hB0 + f1[i] * hB1);
  }
  timeArray[0] = tStart + h * ode3::kA[1];
  *si->derivativesPtr = f2;
  outputs(*states);
  derivatives(*states, f2);

  hB0 = h * ode3::kB[2][0];
  hB1 = h * ode3::kB[2][1];
  const double hB2 = h * ode3::kB[2][2];
  for (int32_t i = 0; i < kContStateCount; ++i) {
    x[i] = y[i] + ((f0[i] * hB0 + f1[i] * hB1) + f2[i] * hB2);
  }
  timeArray[0] = tEnd;

  *si->stepPhasePtr = kMajorStep;
}

// The step with the model's outputs and derivatives given as callables, so that the step can
// be watched from outside; the program's step passes the model's own equations, inlined.
// outputs(states) and derivatives(states, dX) are handed the states being integrated and,
// for the derivatives, the array the derivatives pointer designates at that call. They must
// reach the states and that array only through what they are handed.
template <typename Outputs, typename Derivatives>
inline void rt_Ode3StepWith(SolverInfo* si, Outputs outputs, Derivatives derivatives) {
  const Ode3Work* work = si->methodData;
  rt_Ode3Stages(si, *si->statesPtr, work->y, work->f0, work->f1, work->f2, outputs,
                derivatives);
}

// The step over the model's own equations; defined with them in model/model.cpp, which
// passes them to rt_Ode3StepWith.
void rt_Ode3Step(SolverInfo* si);
