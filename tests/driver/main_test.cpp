// The whole program in this process, through its entry point: a start of logging that fails at
// each of its allocations in turn ends with the logging's messages, the driver's report and
// status 1, writes no results file and gives back all it took; a stop before the first step
// saves nothing, removes an earlier run's file and fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/rt_model.h"
#include "driver/run_loop.h"
#include "driver/stop_signal.h"
#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_files.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

struct MainRun {
  int status;
  std::string out;
  std::string err;
};

class Main : public InScratchDir {
 protected:
  void TearDown() override {
    rt_AllocFailNth(0);
    stopSignalled = 0;
    loopAttention = 0;
    InScratchDir::TearDown();
  }

  static MainRun Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    CaptureStdout();
    CaptureStderr();
    MainRun run;
    run.status = rt_Main(static_cast<int>(args.size()), argv.data());
    run.out = GetCapturedStdout();
    run.err = GetCapturedStderr();
    return run;
  }
};

const std::string kStartFailed =
    "*** Errors occured when starting data logging.\n"
    "Error starting data logging: Memory allocation error\n";

class MainSweep : public Main, public testing::WithParamInterface<bool> {
 protected:
  // The n-th allocation fails, and with the parameter every one after it too.
  static void Arm(int64_t n) { GetParam() ? rt_AllocFailFrom(n) : rt_AllocFailNth(n); }
};

// The start of the model's own logging allocates the set, then the record and the buffer of its
// one variable, rt_tout: 351 rows of one double for the default 70 s, then the plan of what
// each step appends.
TEST_P(MainSweep, FailingStartOfLoggingEndsWithStatusOneAndNoFile) {
  const std::string expectedErr[] = {
      kStartFailed,
      "*** Error allocating memory for logging tout\n" + kStartFailed,
      "*** Error allocating memory for the circular buffer\n"
      "*** Details:\n"
      "       varName         = tout\n"
      "       nRows           = 351\n"
      "       nCols           = 1\n"
      "       elementSize     = 8\n"
      "       Bytes Requested = 2808\n\n" +
          kStartFailed,
      kStartFailed,
  };
  const int64_t live = rt_AllocLiveCount();
  for (int n = 1; n <= 4; ++n) {
    Arm(n);
    const MainRun run = Run({"tavrin"});
    rt_AllocFailNth(0);
    EXPECT_EQ(run.status, 1) << "allocation " << n;
    EXPECT_EQ(run.out, "") << "allocation " << n;
    EXPECT_EQ(run.err, expectedErr[n - 1]) << "allocation " << n;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "allocation " << n;
    EXPECT_EQ(rt_AllocLiveCount(), live) << "allocation " << n;
  }

  // The start takes no more than those four: armed for the fifth, the run completes.
  Arm(5);
  const MainRun run = Run({"tavrin"});
  rt_AllocFailNth(0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n** starting the model **\n** created tavrin.kav **\n\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"tavrin.kav"});
  EXPECT_EQ(rt_AllocLiveCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Failures, MainSweep, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FromThenOn" : "Once");
                         });

// A stop that came before the first step: nothing is saved, an earlier run's file is removed,
// the run says so on standard error and ends with status 1.
TEST_F(Main, StoppedBeforeTheFirstStepSaysSoRemovesTheOldFileAndFails) {
  WriteFile("tavrin.kav", "an earlier run's results");
  stopSignalled = 1;
  loopAttention = 1;
  const MainRun run = Run({"tavrin"});
  EXPECT_EQ(run.out, "\n** starting the model **\n");
  EXPECT_EQ(run.err, "tavrin: stopped before the first step, no results written\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(rtModel.logInfo->logVarSet, nullptr);
}

}  // namespace
