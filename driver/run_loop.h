// The run: start-up, the run loop with its one-step function, and the end-of-run reports. The
// command line is read in driver/command_line.h.
#pragma once

#include <cstdint>

#include "driver/rt_model.h"
#include "logging/log_step.h"
#include "model/model.h"

struct RunState {
  int32_t stopExecution;
  int32_t overrunCount;   // steps in progress
  const char* errorMessage;
};

extern RunState runState;

// The task of the model's base rate, the one rate a step runs.
inline constexpr int32_t kBaseTask = 0;

// One major step of the model with its logging. Defined here, so that each caller (the run
// loop, the step benchmark) expands it in place whatever its size: the loop's steps are the
// program's time, and a call to the step's body would cost each of them the saving and
// restoring of registers.
[[gnu::always_inline]] inline void rt_RunStep(RtModel* m) {
  if (runState.overrunCount++ != 0) {
    runState.stopExecution = 1;
    return;
  }
  if (m->errorText != nullptr) {
    runState.stopExecution = 1;
    return;
  }

  m->solverPtr->stepEndTime = rt_NextHitTime();
  ModelOutputs(kBaseTask);

  // Read once: the model's and the logging's stores cannot move them, but the compiler
  // would read them again after every one.
  LogInfo* const logInfo = m->logInfo;
  const double* const time = m->time;
  runState.errorMessage = rt_LogStep(logInfo, time);
  if (runState.errorMessage != nullptr) {
    runState.stopExecution = 1;
    return;
  }
  rt_LogExtraStep(logInfo, time);

  ModelUpdate(kBaseTask);
  rt_SampleHitsHook(m->sampleTimeCount, m->timingEngine, m->hitFlags, m->time);
  if (m->samplePeriods[0] == 0.0) {
    rt_ContStatesHook(m->solverPtr);
  }

  --runState.overrunCount;
}

// Steps while the final time lies ahead, then the final step unless the run was stopped.
// Tends the progress line whenever its timer or its terminal asks for it.
void rt_RunLoop(RtModel* model);

// The whole program; returns the exit status.
[[nodiscard]] int rt_Main(int argc, char** argv);
