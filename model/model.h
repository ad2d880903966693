// The model's entry points, over the single instances of its records and the model object.
#pragma once

#include <cstdint>

void ModelStart();
void ModelInitStates();
void ModelOutputs(int32_t taskId);
void ModelUpdate(int32_t taskId);
void ModelDerivatives();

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
