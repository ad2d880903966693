// The run: start-up, the run loop with its one-step function, and the end-of-run reports. The
// command line is read in driver/command_line.h.
#pragma once

#include <cstdint>

struct RtModel;

struct RunState {
  int32_t stopExecution;
  int32_t overrunCount;   // steps in progress
  const char* errorMessage;
};

extern RunState runState;

// One major step of the model with its logging.
void rt_RunStep(RtModel* model);

// Steps while the final time lies ahead, then the final step unless the run was stopped.
// Tends the progress line whenever its timer or its terminal asks for it.
void rt_RunLoop(RtModel* model);

// The whole program; returns the exit status.
[[nodiscard]] int rt_Main(int argc, char** argv);
