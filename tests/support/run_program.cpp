// The runner: the child's streams on pipes or a pseudo-terminal, a signal sent on cue, a
// timeout, and what the run left in its directory.
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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

PseudoTerminal openTerminal(int columns) {
  PseudoTerminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0) return t;
  const char* name = nullptr;
  if (grantpt(t.master) == 0 && unlockpt(t.master) == 0 && (name = ptsname(t.master)) != nullptr) {
    t.slave = open(name, O_RDWR | O_NOCTTY);
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (t.slave < 0 || ioctl(t.master, TIOCSWINSZ, &size) != 0) {
    close(t.master);
    if (t.slave >= 0) close(t.slave);
    return PseudoTerminal{};
  }
  return t;
}

[[noreturn]] void execChild(const std::string& path, char* const* argv, const std::string& dir,
                            int outFd, int errFd, int terminalFd, long long fileSizeLimit) {
  // The terminal becomes the controlling one of a session of the program's own, with the
  // program in its foreground, as at an interactive shell.
  if (terminalFd >= 0 && (setsid() < 0 || ioctl(terminalFd, TIOCSCTTY, 0) != 0)) {
    _exit(127);
  }
  const int nullFd = open("/dev/null", O_RDONLY);
  if (nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
      dup2(errFd, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0) {
    _exit(127);
  }
  if (fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  // Whatever the test runner ignores or blocks must not leak into the program.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(path.c_str(), argv);
  _exit(127);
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

}  // namespace

std::string makeRunDirectory() { return MakeTempDirectory("tavrin-run"); }

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
  const SignalPlan& plan = options.signal;
  ProgramRun run;
  run.dir = options.dir.empty() ? makeRunDirectory() : options.dir;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  PseudoTerminal terminal;
  if (options.terminal != Terminal::None) {
    terminal = openTerminal(options.terminalColumns);
    if (terminal.master < 0) return run;
  }
  if (run.dir.empty() || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    closeAll({&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &terminal.master,
              &terminal.slave});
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

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int outFd = options.terminal == Terminal::Both ? terminal.slave : outPipe[1];
    const int errFd = options.terminal != Terminal::None ? terminal.slave : errPipe[1];
    execChild(path, argv.data(), run.dir, outFd, errFd, terminal.slave, options.fileSizeLimit);
  }
  closeAll({&outPipe[1], &errPipe[1]});
  if (!held) closeAll({&terminal.slave});
  if (pid < 0) {
    closeAll({&outPipe[0], &errPipe[0], &terminal.master, &terminal.slave});
    return run;
  }

  const Clock::time_point start = Clock::now();
  const Clock::time_point killAt = start + std::chrono::milliseconds(options.timeoutMs);
  // With a text to wait for, the delay is only a fallback, and none is given by a delay of 0.
  const bool delayApplies = plan.afterOutput.empty() || plan.delayMs > 0;
  const Clock::time_point signalAt =
      delayApplies ? start + std::chrono::milliseconds(plan.delayMs) : killAt;
  bool signalPending = plan.signalNumber != 0;
  Clock::time_point releaseAt = killAt;
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {terminal.master, POLLIN, 0}};
  std::string* into[3] = {&run.out, &run.err, &run.terminal};
  int openCount = terminal.master >= 0 ? 3 : 2;

  while (openCount > 0) {
    const Clock::time_point now = Clock::now();
    if (signalPending) {
      const bool seen = !plan.afterOutput.empty() &&
                        (run.out.find(plan.afterOutput) != std::string::npos ||
                         run.terminal.find(plan.afterOutput) != std::string::npos);
      if ((seen || now >= signalAt) && (!plan.untilCaught || catches(pid, plan.signalNumber))) {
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
    if (!signalPending && now >= releaseAt) release();
    if (now >= killAt && !run.timedOut) {
      kill(pid, SIGKILL);
      run.timedOut = true;
      release();
    }

    Clock::time_point wakeAt = killAt;
    if (signalPending && signalAt < wakeAt) {
      wakeAt = std::max(signalAt, now + std::chrono::milliseconds(kCatchPollMs));
    }
    if (signalPending && !plan.afterOutput.empty()) {
      wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(kCatchPollMs));
    }
    if (held && !signalPending) wakeAt = std::min(wakeAt, releaseAt);
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
    const int ready = poll(fds, 3, run.timedOut ? -1 : static_cast<int>(std::max<long long>(waitMs, 0)));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    for (int k = 0; k < 3; ++k) {
      if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!drain(fds[k].fd, into[k])) {
          close(fds[k].fd);
          fds[k].fd = -1;
          --openCount;
        }
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) {
      close(p.fd);
    }
  }
  closeAll({&terminal.slave});

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
