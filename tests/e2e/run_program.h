// Runs a program in a fresh temporary directory and captures what it reports.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int exitStatus = -1;  // -1 when the process did not exit by itself
  int termSignal = 0;   // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string dir;  // the working directory it ran in; kept for inspection
};

// An optional signal sent to the running program: once its standard output contains
// afterOutput (when not empty), or else after delayMs milliseconds.
// With untilCaught, the signal waits further until the program has a handler for it, so that a
// slow start on a loaded machine does not meet the default action instead.
struct SignalPlan {
  int signalNumber = 0;  // 0: none
  int delayMs = 0;
  std::string afterOutput;
  bool untilCaught = false;
};

inline constexpr int kDefaultTimeoutMs = 60000;

// Standard input is empty; a program still running after timeoutMs is killed.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const SignalPlan& plan = {}, int timeoutMs = kDefaultTimeoutMs);

#ifdef TAVRIN_PATH
inline ProgramRun runTavrin(const std::vector<std::string>& args, const SignalPlan& plan = {},
                            int timeoutMs = kDefaultTimeoutMs) {
  return runProgram(TAVRIN_PATH, args, plan, timeoutMs);
}
#endif

// The bytes of a file in the run's directory; *exists tells whether it was there.
std::string readRunFile(const ProgramRun& run, const std::string& name, bool* exists);

void removeRunDirectory(const ProgramRun& run);
