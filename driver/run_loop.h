// The entry point of a run: command line, start-up, the run loop with its one-step function,
// and the end-of-run reports.
#pragma once

#include <cstdint>

struct RtModel;

struct RunState {
  int32_t stopExecution;
  int32_t overrunCount;   // steps in progress
  const char* errorMessage;
};

extern RunState runState;

// The final-time value when the command line sets none.
inline constexpr double kNoFinalTime = -2.0;

void rt_PrintUsage();

// Reads the final time from the command line into *finalTime (kNoFinalTime when none is
// given). False after a refused command line, whose message has been printed.
[[nodiscard]] bool rt_ReadCommandLine(int argc, const char* const* argv, double* finalTime);

// One major step of the model with its logging.
void rt_RunStep(RtModel* model);

// Steps while the final time lies ahead, then the final step unless the run was stopped.
// Tends the progress line whenever its timer or its terminal asks for it.
void rt_RunLoop(RtModel* model);

// The whole program; returns the exit status.
[[nodiscard]] int rt_Main(int argc, char** argv);
