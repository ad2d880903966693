// The integrator's records: the solver record through which it reaches the model object's
// time, step, phase and states, and its work record. The model object embeds both; they live
// here so that the integrator needs nothing of the driver.
#pragma once

#include <cstdint>

struct ContStates;
struct RtModel;

inline constexpr int32_t kMajorStep = 1;
inline constexpr int32_t kMinorStep = 0;

// Where the integrator keeps the start states and its stage derivatives.
struct Ode3Work {
  double* y;
  double* f0;
  double* f1;
  double* f2;
};

struct SolverInfo {
  RtModel* model;
  int32_t* stepPhasePtr;
  Ode3Work* methodData;
  const char* methodName;
  double stepEndTime;
  double* stepPtr;
  double fixedStep;
  double** derivativesPtr;
  double** timePtr;
  int32_t* stateCountPtr;
  ContStates** statesPtr;
  const char** errorTextPtr;
};
