// The runner: the child's streams on pipes or a pseudo-terminal, a signal sent on cue, a script
// played at the terminal, a timeout, and what the run left in its directory.
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/test_files.h"

namespace {

constexpr int kCatchPollMs = 10;
// How long a held terminal stays held after the signal, so that the program surely takes the
// signal while it still waits in its write.
constexpr int kHoldAfterSignalMs = 100;

// Whether the process has a handler installed for sig, from the caught-signals mask that
// /proc/<pid>/status lists in hexadecimal.
bool catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return ((mask >> (sig - 1)) & 1ULL) != 0;
    }
  }
  return false;
}

using Clock = std::chrono::steady_clock;

// The two ends of a pseudo-terminal of the given width; the master is -1 on failure.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
};

bool resize(int fd, int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  return ioctl(fd, TIOCSWINSZ, &size) == 0;
}

// Neither end reaches the program but as its standard streams, so that closing the master here
// hangs the terminal up. Nothing typed is echoed: what the terminal shows is the program's.
PseudoTerminal openTerminal(int columns) {
  PseudoTerminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.master < 0) return t;
  const char* name = nullptr;
  if (grantpt(t.master) == 0 && unlockpt(t.master) == 0 && (name = ptsname(t.master)) != nullptr) {
    t.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  termios modes{};
  const bool quiet = t.slave >= 0 && tcgetattr(t.slave, &modes) == 0 &&
                     (modes.c_lflag &= ~static_cast<tcflag_t>(ECHO),
                      tcsetattr(t.slave, TCSANOW, &modes) == 0);
  if (!quiet || !resize(t.master, columns)) {
    close(t.master);
    if (t.slave >= 0) close(t.slave);
    return PseudoTerminal{};
  }
  return t;
}

// What the child needs to become the program.
struct ChildSetup {
  const char* path;
  char* const* argv;
  const RunOptions* options;
  const char* dir;
  int outFd;
  int errFd;
  int terminalFd;
  int runnerFds[5];  // the runner's ends and pipes, which a shell must let go of
  int reportFd;    // a shell's report to the runner
};

[[noreturn]] void execProgram(const ChildSetup& c) {
  const RunOptions& options = *c.options;
  const int nullFd = open("/dev/null", O_RDONLY);
  if (nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 || dup2(c.outFd, STDOUT_FILENO) < 0 ||
      dup2(c.errFd, STDERR_FILENO) < 0 || chdir(c.dir) != 0) {
    _exit(127);
  }
  if (!options.outputFile.empty()) {
    const int outFd = open(options.outputFile.c_str(), O_WRONLY);
    if (outFd < 0 || dup2(outFd, STDOUT_FILENO) < 0) _exit(127);
    close(outFd);
  }
  if (options.fileSizeLimit >= 0) {
    const auto bytes = static_cast<rlim_t>(options.fileSizeLimit);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (options.userId >= 0) {
    const auto id = static_cast<uid_t>(options.userId);
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(127);
  }
  umask(static_cast<mode_t>(options.fileModeMask));
  // Whatever the test runner ignores or blocks must not leak into the program.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU,
                  SIGCONT}) {
    std::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(c.path, c.argv);
  _exit(127);
}

// The shell of a run with job control, and what the runner asks of it.
pid_t gJob = -1;
int gJobTerminal = -1;

extern "C" void resumeInForeground(int) {
  tcsetpgrp(gJobTerminal, gJob);
  kill(-gJob, SIGCONT);
}

extern "C" void resumeInBackground(int) { kill(-gJob, SIGCONT); }

void onSignal(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Starts the program as its job in the terminal's foreground, tells the runner its process id,
// takes the terminal back whenever the job stops, resumes it on SIGUSR1 (fg) or SIGUSR2 (bg),
// and tells the runner how it ended.
[[noreturn]] void runShell(const ChildSetup& c) {
  // Taking the terminal back from the background would stop the shell otherwise.
  std::signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(c.terminalFd, getpid());
    execProgram(c);
  }
  if (job < 0) _exit(127);
  // As the job does too, whichever of the two runs first.
  setpgid(job, job);
  tcsetpgrp(c.terminalFd, job);
  for (int fd : c.runnerFds) close(fd);
  gJob = job;
  gJobTerminal = c.terminalFd;
  onSignal(SIGUSR1, resumeInForeground);
  onSignal(SIGUSR2, resumeInBackground);
  if (write(c.reportFd, &job, sizeof job) != sizeof job) _exit(127);
  int status = 0;
  for (;;) {
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(127);
    }
    if (!WIFSTOPPED(status)) break;
    tcsetpgrp(c.terminalFd, getpgrp());
  }
  _exit(write(c.reportFd, &status, sizeof status) == sizeof status ? 0 : 127);
}

// False at the end of the stream; a terminal whose last user has gone reports an error.
bool drain(int fd, std::string* into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into->append(buffer, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

void closeAll(std::initializer_list<int*> fds) {
  for (int* fd : fds) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The fields of /proc/<pid>/stat after the process's name (which may itself hold blanks and
// parentheses), from the state on; empty when the process is gone.
std::vector<std::string> StatFields(int pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t nameEnd = text.rfind(')');
  std::vector<std::string> fields;
  if (nameEnd == std::string::npos) return fields;
  size_t at = nameEnd + 1;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = text.find(' ', at);
    fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  return fields;
}

}  // namespace

long long ProcessorTimeMs(int pid) {
  // The state is the stat file's third field, user and system time its 14th and 15th.
  constexpr size_t kUserTime = 14 - 3;
  constexpr size_t kSystemTime = 15 - 3;
  const std::vector<std::string> fields = StatFields(pid);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (fields.size() <= kSystemTime || ticksPerSecond <= 0) return -1;
  const long long ticks = std::atoll(fields[kUserTime].c_str()) + std::atoll(fields[kSystemTime].c_str());
  return ticks * 1000 / ticksPerSecond;
}

bool ProcessIsStopped(int pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return !fields.empty() && fields[0] == "T";
}

std::string makeRunDirectory() { return MakeTempDirectory("tavrin-run"); }

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  const SignalPlan& plan = options.signal;
  ProgramRun run;
  run.dir = options.dir.empty() ? makeRunDirectory() : options.dir;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int report[2] = {-1, -1};
  PseudoTerminal terminal;
  if (options.terminal != Terminal::None) {
    terminal = openTerminal(options.terminalColumns);
    if (terminal.master < 0) return run;
  }
  if (run.dir.empty() || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      (options.jobControl && pipe2(report, O_CLOEXEC) != 0)) {
    closeAll({&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &report[0], &report[1],
              &terminal.master, &terminal.slave});
    return run;
  }
  // Output held from the start: the program blocks in its first write to the terminal.
  bool held = plan.holdTerminal && terminal.slave >= 0 && tcflow(terminal.slave, TCOOFF) == 0;
  auto release = [&] {
    if (!held) return;
    tcflow(terminal.slave, TCOON);
    closeAll({&terminal.slave});
    held = false;
  };

  // Closed before the child exists: a program that writes a little and ends at once must
  // still find nobody reading, however soon it runs.
  if (options.outputClosed) closeAll({&outPipe[0]});

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const ChildSetup setup{
        path.c_str(),
        argv.data(),
        &options,
        run.dir.c_str(),
        options.terminal == Terminal::Both ? terminal.slave : outPipe[1],
        options.terminal != Terminal::None ? terminal.slave : errPipe[1],
        terminal.slave,
        {outPipe[0], outPipe[1], errPipe[0], errPipe[1], terminal.master},
        report[1]};
    // The terminal becomes the controlling one of a session of the child's own, with the
    // program in its foreground, as at an interactive shell.
    if (terminal.slave >= 0 && (setsid() < 0 || ioctl(terminal.slave, TIOCSCTTY, 0) != 0)) {
      _exit(127);
    }
    if (options.jobControl) runShell(setup);
    execProgram(setup);
  }
  closeAll({&outPipe[1], &errPipe[1], &report[1]});
  if (!held) closeAll({&terminal.slave});
  if (child < 0) {
    closeAll({&outPipe[0], &errPipe[0], &report[0], &terminal.master, &terminal.slave});
    return run;
  }
  // Signals go to the program, which is the shell's job when there is a shell.
  pid_t pid = child;
  if (options.jobControl && read(report[0], &pid, sizeof pid) != sizeof pid) pid = child;

  const Clock::time_point start = Clock::now();
  const Clock::time_point killAt = start + std::chrono::milliseconds(options.timeoutMs);
  bool signalPending = plan.signalNumber != 0;
  Clock::time_point releaseAt = killAt;
  size_t step = 0;
  size_t stepMark = 0;
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {terminal.master, POLLIN, 0}};
  std::string* into[3] = {&run.out, &run.err, &run.terminal};
  int openCount = 0;
  for (const pollfd& p : fds) openCount += p.fd >= 0 ? 1 : 0;

  // Reads what the streams have, waiting up to timeoutMs for something: how many had something,
  // or -1 on a failure.
  const auto collect = [&](int timeoutMs) {
    const int ready = poll(fds, 3, timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    for (int k = 0; k < 3; ++k) {
      if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
          !drain(fds[k].fd, into[k])) {
        closeAll({&fds[k].fd});
        --openCount;
      }
    }
    return ready;
  };

  // Until the streams are closed and the child has ended: a program that sends its streams
  // elsewhere closes them long before it ends.
  int status = 0;
  bool ended = false;
  while (openCount > 0 || !ended) {
    ended = ended || waitpid(child, &status, WNOHANG) == child;
    const Clock::time_point now = Clock::now();
    // Once the program has ended it is asked nothing and sent nothing, and its terminal is
    // held no longer: the system may have given its process id to another process by then.
    if (ended) {
      signalPending = false;
      release();
    }
    if (signalPending) {
      const bool seen = !plan.afterOutput.empty() &&
                        (run.out.find(plan.afterOutput) != std::string::npos ||
                         run.terminal.find(plan.afterOutput) != std::string::npos);
      const int handled = plan.handlerOf != 0 ? plan.handlerOf : plan.signalNumber;
      const bool due = plan.when ? plan.when(pid, run) : plan.afterOutput.empty() || seen;
      if (due && (!plan.untilCaught || catches(pid, handled))) {
        kill(pid, plan.signalNumber);
        signalPending = false;
        releaseAt = now + std::chrono::milliseconds(kHoldAfterSignalMs);
        // Waited for here, more finely than the loop below can: the program may take less
        // than a millisecond from the first signal to its end.
        if (plan.againAfterUs >= 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(plan.againAfterUs));
          kill(pid, plan.signalNumber);
        }
      }
    }
    if (step < options.script.size() && fds[2].fd >= 0 && !ended) {
      const TerminalStep& s = options.script[step];
      // All that the program wrote before the step counts as before it: a program that has
      // stopped has written all it will.
      int ready = 0;
      while ((ready = collect(0)) > 0) {
      }
      if (ready < 0) break;
      size_t shown = 0;
      for (size_t at = stepMark; !s.after.empty() && shown < s.afterTimes &&
                                 (at = run.terminal.find(s.after, at)) != std::string::npos;
           at += s.after.size()) {
        ++shown;
      }
      if ((s.after.empty() || shown == s.afterTimes) &&
          (!s.untilStopped || (ProcessIsStopped(pid) && (!options.jobControl ||
                                                          tcgetpgrp(fds[2].fd) != pid))) &&
          (!s.when || s.when(pid, run))) {
        // The new width first: what is typed may make the program look at it at once.
        if (s.columns > 0) resize(fds[2].fd, s.columns);
        if (!s.typed.empty()) {
          const ssize_t written = write(fds[2].fd, s.typed.data(), s.typed.size());
          static_cast<void>(written);
        }
        if (s.job != Job::Keep) kill(child, s.job == Job::Foreground ? SIGUSR1 : SIGUSR2);
        if (s.signalNumber != 0) kill(pid, s.signalNumber);
        run.marks.push_back(run.terminal.size());
        if (s.hangUp) {
          closeAll({&fds[2].fd});
          --openCount;
        }
        stepMark = run.terminal.size();
        ++step;
      }
    }
    if (!signalPending && now >= releaseAt) release();
    if (now >= killAt && !run.timedOut) {
      if (!ended) {
        kill(pid, SIGKILL);
        kill(child, SIGKILL);
      }
      run.timedOut = true;
      release();
    }

    Clock::time_point wakeAt = killAt;
    if (signalPending || step < options.script.size() || openCount == 0) {
      wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(kCatchPollMs));
    }
    if (held && !signalPending) wakeAt = std::min(wakeAt, releaseAt);
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
    const bool waitForStreams = run.timedOut && openCount > 0;
    if (collect(waitForStreams ? -1 : static_cast<int>(std::max<long long>(waitMs, 0))) < 0) break;
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) {
      close(p.fd);
    }
  }
  closeAll({&terminal.slave});

  while (!ended && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A shell that ended by itself tells how its job did.
  if (options.jobControl && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      read(report[0], &status, sizeof status) != sizeof status) {
    status = 0;
  }
  closeAll({&report[0]});
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.termSignal = WTERMSIG(status);
  }
  return run;
}

std::string readRunFile(const ProgramRun& run, const std::string& name, bool* exists) {
  return ReadFile((std::filesystem::path(run.dir) / name).string(), exists);
}

void removeRunDirectory(const ProgramRun& run) {
  if (!run.dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(run.dir, ignored);
  }
}
