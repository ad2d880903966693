/*
 * Starts a program with its output and error streams on two pipes, loops in the parent until both
 * reach end of file, then reaps the child for its exit status or signal. Reading both pipes in one
 * poll loop keeps a program that fills one of them from blocking for good. The same loop sends the
 * planned signal and enforces the time limit. The run directory outlives the call, so the caller
 * removes it when done with the files.
 */
#include "tests/e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Pause between looks at /proc once the signal's time has passed but no handler is there yet;
// installing one does not wake poll.
constexpr int kCatchPollMs = 10;

// Whether the process has a handler installed for sig, from the caught-signals mask that
// /proc/<pid>/status lists in hexadecimal.
bool catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      // Signal n is bit n - 1 of the mask: SIGINT, number 2, is caught when bit 1 is set, as in a
      // mask of 2. The 7 skips the label.
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return ((mask >> (sig - 1)) & 1ULL) != 0;
    }
  }
  return false;
}

using Clock = std::chrono::steady_clock;

// Empty on failure, which makes runProgram return before it starts anything. mkdtemp fills in the
// X's in place.
std::string makeRunDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

// Runs in the forked child and never returns. Failures leave by _exit, not exit, so that stdio
// buffers copied from the test runner are not flushed a second time; the parent sees status 127.
[[noreturn]] void execChild(const std::string& path, const std::vector<std::string>& args,
                            const std::string& dir, int outFd, int errFd) {
  const int nullFd = open("/dev/null", O_RDONLY);
  if (nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
      dup2(errFd, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0) {
    _exit(127);
  }
  // Whatever the test runner ignores or blocks must not leak into the program.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

// False once the pipe is at end of file or fails, so that the caller closes it; an interrupted
// read counts as still open.
bool drain(int fd, std::string* into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into->append(buffer, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const SignalPlan& plan, int timeoutMs) {
  ProgramRun run;
  run.dir = makeRunDirectory();
  int outPipe[2];
  int errPipe[2];
  if (run.dir.empty() || pipe(outPipe) != 0) {
    return run;
  }
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    execChild(path, args, run.dir, outPipe[1], errPipe[1]);
  }
  // The parent must drop its copies of the write ends, or the pipes would never reach end of file
  // after the child exits.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  const Clock::time_point start = Clock::now();
  const Clock::time_point killAt = start + std::chrono::milliseconds(timeoutMs);
  // With a text to wait for, the delay is only a fallback, and none is given by a delay of 0.
  const bool delayApplies = plan.afterOutput.empty() || plan.delayMs > 0;
  const Clock::time_point signalAt =
      delayApplies ? start + std::chrono::milliseconds(plan.delayMs) : killAt;
  bool signalPending = plan.signalNumber != 0;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int openCount = 2;

  while (openCount > 0) {
    const Clock::time_point now = Clock::now();
    if (signalPending) {
      const bool seen =
          !plan.afterOutput.empty() && run.out.find(plan.afterOutput) != std::string::npos;
      if ((seen || now >= signalAt) && (!plan.untilCaught || catches(pid, plan.signalNumber))) {
        kill(pid, plan.signalNumber);
        signalPending = false;
      }
    }
    if (now >= killAt && !run.timedOut) {
      kill(pid, SIGKILL);
      run.timedOut = true;
    }

    Clock::time_point wakeAt = killAt;
    if (signalPending && signalAt < wakeAt) {
      wakeAt = std::max(signalAt, now + std::chrono::milliseconds(kCatchPollMs));
    }
    // The cast drops the fraction, so 1 is added: with 2.7 ms left the wait is 3, where 2 would
    // wake the loop too early.
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
    const int ready = poll(fds, 2, run.timedOut ? -1 : static_cast<int>(waitMs));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!drain(fds[k].fd, k == 0 ? &run.out : &run.err)) {
          close(fds[k].fd);
          // poll skips negative descriptors, so the other pipe goes on alone.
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
  std::ifstream in(std::filesystem::path(run.dir) / name, std::ios::binary);
  *exists = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void removeRunDirectory(const ProgramRun& run) {
  if (!run.dir.empty()) {
    // With an error code to fill, remove_all reports a failed clean-up there instead of throwing a
    // filesystem error into the test.
    std::error_code ignored;
    std::filesystem::remove_all(run.dir, ignored);
  }
}
