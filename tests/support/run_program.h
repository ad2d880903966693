// Runs a program in a fresh temporary directory (or a given one), with its streams on pipes or
// a pseudo-terminal, and captures what it reports.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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
  // How much the terminal had shown when each step of the script was played, in order.
  std::vector<size_t> marks;
};

// A condition on the running program, asked again and again until it holds: pid is the
// program's process (the shell's job under job control), run what it has shown so far.
using RunCondition = std::function<bool(int pid, const ProgramRun& run)>;

// An optional signal sent to the running program: once when holds (when set), or else once its
// standard output or its terminal shows afterOutput (when not empty), or else at once. With
// untilCaught, the signal waits further until the program has a handler for it, so that a slow
// start on a loaded machine does not meet the default action instead. No signal waits for a
// fixed delay: on a loaded machine no delay is sure to be long enough.
struct SignalPlan {
  int signalNumber = 0;  // 0: none
  std::string afterOutput;
  RunCondition when;
  bool untilCaught = false;
  // With untilCaught: the signal whose handler is waited for, when it is not the one sent (as
  // for a signal that the program keeps ignored); 0 for the one sent.
  int handlerOf = 0;
  // When 0 or more: the same signal once more, this many microseconds after the first.
  int againAfterUs = -1;
  // The terminal takes no output until the signal has been sent (and a little longer), so the
  // program waits in its first write to it: a signal that arrives before anything after that.
  bool holdTerminal = false;
};

// Which of the program's streams go to a pseudo-terminal (its controlling terminal, with the
// program in its foreground) instead of a pipe. The terminal does not echo what is typed.
enum class Terminal { None, StandardError, Both };

// What the shell of a run with job control does with the program's job.
enum class Job { Keep, Foreground, Background };

// One step of a script played at the program's terminal, after the one before it: once the
// terminal shows the text after (when not empty) afterTimes times since the previous step, with
// untilStopped only once the program has stopped (and a shell has taken the terminal back), and
// once when holds (when set; asked only once all the rest holds). Then each of its actions that
// is set, in this order.
struct TerminalStep {
  std::string after;
  size_t afterTimes = 1;
  bool untilStopped = false;
  RunCondition when;
  int columns = 0;       // when above 0, the terminal is resized to this width
  std::string typed;     // written to the terminal as if typed: "\x1a" is Ctrl-Z, "\x03" Ctrl-C
  Job job = Job::Keep;   // with job control: fg or bg, as typed at the shell
  int signalNumber = 0;  // sent to the program
  bool hangUp = false;   // the terminal goes away (without job control: the program leads it)
};

inline constexpr int kDefaultTimeoutMs = 60000;

struct RunOptions {
  SignalPlan signal;
  int timeoutMs = kDefaultTimeoutMs;
  std::string dir;  // empty: a fresh temporary directory
  Terminal terminal = Terminal::None;
  int terminalColumns = 200;
  long long fileSizeLimit = -1;  // bytes the program may write to one file; -1: no limit
  // The program runs as a job under a shell with job control: in a process group of its own in
  // the terminal's foreground, beneath the session's leader, which takes the terminal back when
  // the job stops, as an interactive shell does. Needs a terminal.
  bool jobControl = false;
  std::vector<TerminalStep> script;  // needs a terminal
  bool outputClosed = false;  // standard output is a pipe that nobody reads any more
  // When not empty, standard output is this file (a device, say), opened for writing in the
  // directory the program runs in, instead of a pipe.
  std::string outputFile;
  int userId = -1;            // when 0 or more, the program runs as this user and group (root only)
  int fileModeMask = 022;     // the program's umask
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
// The program's start-up takes a few milliseconds of processor time, in a sanitized build too:
// a run that has used this much is taking its steps (one takes well under a microsecond). One
// that has used kPastFirstSecondMs has run well past its first second: at most a second of it
// comes before the progress timer's first tick, and the run then has to take that tick.
inline constexpr long long kStepsBegunMs = 300;
inline constexpr long long kPastFirstSecondMs = 1500;

inline ProgramRun runTavrin(const std::vector<std::string>& args, const SignalPlan& plan = {},
                            int timeoutMs = kDefaultTimeoutMs) {
  return runProgram(TAVRIN_PATH, args, plan, timeoutMs);
}
inline ProgramRun runTavrin(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(TAVRIN_PATH, args, options);
}
#endif

// The processor time, user and system, that a process has used so far, in milliseconds; -1
// when it cannot be read. Time spent waiting for a processor does not count, so a program that
// has used more than its start-up ever takes is in its work, however busy the machine is.
long long ProcessorTimeMs(int pid);

// Whether a process is stopped (by SIGSTOP, SIGTSTP, ...).
bool ProcessIsStopped(int pid);

// Conditions on the processor time the program has used: ms in all, or ms more than when the
// condition was first asked.
inline RunCondition UsedProcessorTime(long long ms) {
  return [ms](int pid, const ProgramRun&) { return ProcessorTimeMs(pid) >= ms; };
}
inline RunCondition UsedMoreProcessorTime(long long ms) {
  auto first = std::make_shared<long long>(-1);
  return [first, ms](int pid, const ProgramRun&) {
    const long long used = ProcessorTimeMs(pid);
    if (*first < 0) *first = used;
    return used >= *first + ms;
  };
}

// A fresh temporary directory, for runs that share one.
std::string makeRunDirectory();

// The bytes of a file in the run's directory; *exists tells whether it was there.
std::string readRunFile(const ProgramRun& run, const std::string& name, bool* exists);

void removeRunDirectory(const ProgramRun& run);
