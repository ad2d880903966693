// Runs a program in a fresh temporary directory (or a given one), with its streams on pipes or
// a pseudo-terminal, and captures what it reports.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int exitStatus = -1;  // -1 when the process did not exit by itself
  int termSignal = 0;   // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string terminal;  // what the program wrote to its terminal, line ends as "\r\n"
  std::string dir;       // the working directory it ran in; kept for inspection
};

// An optional signal sent to the running program: once its standard output or its terminal
// shows afterOutput (when not empty), or else after delayMs milliseconds.
// With untilCaught, the signal waits further until the program has a handler for it, so that a
// slow start on a loaded machine does not meet the default action instead.
struct SignalPlan {
  int signalNumber = 0;  // 0: none
  int delayMs = 0;
  std::string afterOutput;
  bool untilCaught = false;
  // When 0 or more: the same signal once more, this many microseconds after the first.
  int againAfterUs = -1;
  // The terminal takes no output until the signal has been sent (and a little longer), so the
  // program waits in its first write to it: a signal that arrives before anything after that.
  bool holdTerminal = false;
};

// Which of the program's streams go to a pseudo-terminal (its controlling terminal, with the
// program in its foreground) instead of a pipe.
enum class Terminal { None, StandardError, Both };

inline constexpr int kDefaultTimeoutMs = 60000;

struct RunOptions {
  SignalPlan signal;
  int timeoutMs = kDefaultTimeoutMs;
  std::string dir;  // empty: a fresh temporary directory
  Terminal terminal = Terminal::None;
  int terminalColumns = 200;
  long long fileSizeLimit = -1;  // bytes the program may write to one file; -1: no limit
};

// Standard input is empty; a program still running after the timeout is killed.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options);

inline ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                             const SignalPlan& plan = {}, int timeoutMs = kDefaultTimeoutMs) {
  RunOptions options;
  options.signal = plan;
  options.timeoutMs = timeoutMs;
  return runProgram(path, args, options);
}

#ifdef TAVRIN_PATH
inline ProgramRun runTavrin(const std::vector<std::string>& args, const SignalPlan& plan = {},
                            int timeoutMs = kDefaultTimeoutMs) {
  return runProgram(TAVRIN_PATH, args, plan, timeoutMs);
}
inline ProgramRun runTavrin(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(TAVRIN_PATH, args, options);
}
#endif

// A fresh temporary directory, for runs that share one.
std::string makeRunDirectory();

// The bytes of a file in the run's directory; *exists tells whether it was there.
std::string readRunFile(const ProgramRun& run, const std::string& name, bool* exists);

void removeRunDirectory(const ProgramRun& run);
