// The harness's own promises that the program's tests rely on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "tests/support/run_program.h"

namespace {

TEST(Harness, SeparatesStreamsAndRunsInAFreshDirectory) {
  const ProgramRun run =
      runProgram("/bin/sh", {"-c", "printf out; printf err >&2; ls -A; touch made; exit 3"});
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "err");
  bool exists = false;
  EXPECT_EQ(readRunFile(run, "made", &exists), "");
  EXPECT_TRUE(exists);
  removeRunDirectory(run);
}

TEST(Harness, SignalsOnceTheTextAppears) {
  SignalPlan plan;
  plan.signalNumber = SIGTERM;
  plan.afterOutput = "ready";
  const ProgramRun run = runProgram("/bin/sh", {"-c", "echo ready; exec sleep 30"}, plan);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, SIGTERM);
  removeRunDirectory(run);
}

TEST(Harness, RunsInAGivenDirectory) {
  RunOptions options;
  options.dir = makeRunDirectory();
  ASSERT_FALSE(options.dir.empty());
  const ProgramRun run = runProgram("/bin/sh", {"-c", "pwd"}, options);
  EXPECT_EQ(run.out, options.dir + "\n");
  EXPECT_EQ(run.dir, options.dir);
  removeRunDirectory(run);
}

// Standard error alone, or both streams, on the terminal, with its line ends as a terminal
// writes them.
TEST(Harness, GivesATerminal) {
  RunOptions options;
  options.terminal = Terminal::StandardError;
  const ProgramRun errOnly = runProgram(
      "/bin/sh", {"-c", "[ -t 2 ] && [ ! -t 1 ] && echo out && echo err >&2"}, options);
  EXPECT_EQ(errOnly.out, "out\n");
  EXPECT_EQ(errOnly.err, "");
  EXPECT_EQ(errOnly.terminal, "err\r\n");
  removeRunDirectory(errOnly);

  options.terminal = Terminal::Both;
  const ProgramRun both = runProgram("/bin/sh", {"-c", "[ -t 1 ] && echo out && echo err >&2"}, options);
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.terminal, "out\r\nerr\r\n");
  removeRunDirectory(both);
}

// A held terminal keeps the program in its first write until the signal has come.
TEST(Harness, HoldsTheTerminalUntilTheSignal) {
  RunOptions options;
  options.terminal = Terminal::Both;
  options.signal.signalNumber = SIGINT;
  options.signal.untilCaught = true;
  options.signal.holdTerminal = true;
  const ProgramRun run =
      runProgram("/bin/sh", {"-c", "trap 'echo caught' INT; echo first; echo second"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.terminal, "first\r\ncaught\r\nsecond\r\n");
  removeRunDirectory(run);
}

// A write past the file-size limit meets the system's default action for it.
TEST(Harness, LimitsTheFileSize) {
  RunOptions options;
  options.fileSizeLimit = 50;
  const ProgramRun run =
      runProgram("/bin/sh", {"-c", "head -c 100 /dev/zero > f; echo $?; wc -c < f"}, options);
  EXPECT_EQ(run.out, std::to_string(128 + SIGXFSZ) + "\n50\n");
  removeRunDirectory(run);
}

// A program that closes its streams is still watched, and signalled, until it ends.
TEST(Harness, WatchesAProgramThatClosedItsStreams) {
  SignalPlan plan;
  plan.signalNumber = SIGTERM;
  plan.when = [](int pid, const ProgramRun&) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    return access((fds + "1").c_str(), F_OK) != 0 && access((fds + "2").c_str(), F_OK) != 0;
  };
  const ProgramRun run = runProgram("/bin/sh", {"-c", "exec >&- 2>&-; exec sleep 30"}, plan);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, SIGTERM);
  removeRunDirectory(run);
}

TEST(Harness, GivesAStandardOutputThatNobodyReads) {
  RunOptions options;
  options.outputClosed = true;
  const ProgramRun run = runProgram("/bin/sh", {"-c", "echo lost"}, options);
  EXPECT_EQ(run.termSignal, SIGPIPE);
  removeRunDirectory(run);
}

TEST(Harness, SetsTheFileModeMask) {
  RunOptions options;
  options.fileModeMask = 027;
  const ProgramRun run = runProgram("/bin/sh", {"-c", "umask"}, options);
  EXPECT_EQ(run.out, "0027\n");
  removeRunDirectory(run);
}

TEST(Harness, RunsAsAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "only the superuser can run a program as another user";
  RunOptions options;
  options.userId = 65534;
  const ProgramRun run = runProgram("/bin/sh", {"-c", "id -u; id -g; id -G"}, options);
  EXPECT_EQ(run.out, "65534\n65534\n65534\n");
  removeRunDirectory(run);
}

// Each step once the one before it has been played: the width changes, a line is typed (and
// not echoed), and the marks tell what the terminal had shown by then.
TEST(Harness, PlaysAScriptAtTheTerminal) {
  RunOptions options;
  options.terminal = Terminal::Both;
  options.terminalColumns = 80;
  TerminalStep resizeAndType;
  resizeAndType.after = "ready";
  resizeAndType.columns = 40;
  resizeAndType.typed = "hello\n";
  options.script = {resizeAndType};
  const ProgramRun run = runProgram(
      "/bin/sh", {"-c", "echo ready; read line < /dev/tty; stty size < /dev/tty; echo \"[$line]\""},
      options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.terminal, "ready\r\n24 40\r\n[hello]\r\n");
  EXPECT_EQ(run.marks, std::vector<size_t>{7});
  removeRunDirectory(run);
}

// Under job control the program is a job in the terminal's foreground: a typed Ctrl-Z stops
// it, and the shell resumes it in the foreground or the background as asked.
TEST(Harness, RunsTheProgramAsAJobOfAShell) {
  const std::string script =
      "where() { set -- $(cat /proc/$$/stat); [ \"$5\" = \"$8\" ] && echo fg || echo bg; }; "
      "where; kill -TSTP $$; where";
  for (const Job job : {Job::Foreground, Job::Background}) {
    RunOptions options;
    options.terminal = Terminal::StandardError;
    options.jobControl = true;
    options.timeoutMs = 10000;
    TerminalStep resume;
    resume.untilStopped = true;
    resume.job = job;
    options.script = {resume};
    const ProgramRun run = runProgram("/bin/sh", {"-c", script}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, job == Job::Foreground ? "fg\nfg\n" : "fg\nbg\n");
    removeRunDirectory(run);
  }

  RunOptions options;
  options.terminal = Terminal::Both;
  options.jobControl = true;
  options.timeoutMs = 10000;
  TerminalStep suspend;
  suspend.after = "ready";
  suspend.typed = "\x1a";
  TerminalStep resume;
  resume.untilStopped = true;
  resume.job = Job::Foreground;
  TerminalStep end;
  end.when = [](int pid, const ProgramRun&) { return !ProcessIsStopped(pid); };
  end.signalNumber = SIGTERM;
  options.script = {suspend, resume, end};
  const ProgramRun typed =
      runProgram("/bin/sh", {"-c", "echo ready; exec sleep 30"}, options);
  EXPECT_FALSE(typed.timedOut);
  EXPECT_EQ(typed.termSignal, SIGTERM);
  EXPECT_EQ(typed.marks.size(), 3u);
  removeRunDirectory(typed);
}

// The terminal going away hangs up the program that leads its session.
TEST(Harness, HangsTheTerminalUp) {
  RunOptions options;
  options.terminal = Terminal::StandardError;
  TerminalStep hangUp;
  hangUp.after = "ready";
  hangUp.hangUp = true;
  options.script = {hangUp};
  const ProgramRun run = runProgram(
      "/bin/sh", {"-c", "trap 'echo hung up; exit 5' HUP; echo ready >&2; while :; do sleep 0.05; done"},
      options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 5);
  EXPECT_EQ(run.out, "hung up\n");
  removeRunDirectory(run);
}

// A program that has ended is neither asked about nor signalled again, also while a process it
// started holds its streams or its terminal open: its process id is free by then, for the
// system to give to any other process of the machine.
TEST(Harness, LeavesAProgramAloneOnceItHasEnded) {
  for (const bool atTerminal : {false, true}) {
    SCOPED_TRACE(atTerminal ? "a step at the terminal" : "a signal");
    bool askedAfterTheEnd = false;
    const RunCondition never = [&askedAfterTheEnd](int pid, const ProgramRun&) {
      if (kill(pid, 0) != 0 && errno == ESRCH) askedAfterTheEnd = true;
      return false;
    };
    RunOptions options;
    if (atTerminal) {
      options.terminal = Terminal::Both;
      TerminalStep step;
      step.when = never;
      step.signalNumber = SIGTERM;
      options.script = {step};
    } else {
      options.signal.signalNumber = SIGTERM;
      options.signal.when = never;
    }
    // The sleep outlives the shell with its streams, and without its hang-up.
    const ProgramRun run = runProgram("/bin/sh", {"-c", "trap '' HUP; sleep 1 & exit 3"}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_FALSE(askedAfterTheEnd);
    removeRunDirectory(run);
  }
}

}  // namespace
