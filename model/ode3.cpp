/*
 * Runs one integration step by passing the model's own equations to rt_Ode3StepWith.
 */
#include "model/ode3.h"

#include "model/model.h"

void rt_Ode3Step(SolverInfo* si) {
  rt_Ode3StepWith(
      si, [](int32_t taskId) { ModelOutputs(taskId); }, [] { ModelDerivatives(); });
}
