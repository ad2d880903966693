// The model's entry points, over the single instances of its records and the model object.
#pragma once

#include <cstdint>

void ModelStart();
void ModelInitStates();
void ModelOutputs(int32_t taskId);
// Ends the step: updates the discrete states and the delay buffer, then calls the integrator
// (rt_Ode3Step, which makes its own minor-step calls of the outputs and derivatives) and
// advances the clock (rt_AdvanceClock).
void ModelUpdate(int32_t taskId);
void ModelDerivatives();

// The integrator's stages are compiled on the promise that the states, the saved states and
// the three stage derivative arrays are five separate arrays that only they touch
// (model/ode3.h). The equations keep it: inside a stage they reach the states and the
// derivative array only through what they are handed, and they never write the integrator's
// arrays. Equations that read contStates or rtModel.derivatives directly there would see
// values the stage has not stored yet.

// A value at a limit yields the limit; NaN fails both tests and passes through.
[[nodiscard]] inline double rt_Saturate(double u, double upper, double lower) {
  if (u >= upper) {
    return upper;
  }
  if (u <= lower) {
    return lower;
  }
  return u;
}

// One run of a sample-based pulse generator: the output for this sample, then the counter
// moves on, restarting at 0 after period - 1.
[[nodiscard]] inline double rt_PulseRun(int32_t* counter, double amplitude, double period,
                                        double width) {
  const double output =
      (static_cast<double>(*counter) < width && *counter >= 0) ? amplitude : 0.0;
  if (static_cast<double>(*counter) >= period - 1.0) {
    *counter = 0;
  } else {
    ++*counter;
  }
  return output;
}
