// The harness's own promises that the program's tests rely on.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/run_program.h"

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

}  // namespace
