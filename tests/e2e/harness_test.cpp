// The harness's own promises that the program's tests rely on.
#include <gtest/gtest.h>

#include <csignal>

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

}  // namespace
