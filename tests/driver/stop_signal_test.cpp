// The stop handlers: what each stop signal does to the run loop's flags.
#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>

#include "driver/stop_signal.h"

namespace {

void LowerFlags() {
  loopAttention = 0;
  stopSignalled = 0;
}

// Every signal of each kind only sets the flags: a second one neither ends the process nor
// takes the handler away.
TEST(StopHandlers, EverySignalSetsTheFlagsAndTheHandlerStays) {
  rt_InstallStopHandlers();
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    LowerFlags();
    std::raise(signalNumber);
    EXPECT_EQ(stopSignalled, 1);
    EXPECT_EQ(loopAttention, 1);
    loopAttention = 0;
    std::raise(signalNumber);
    EXPECT_EQ(stopSignalled, 1);
    EXPECT_EQ(loopAttention, 1);
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_NE(now.sa_handler, SIG_IGN);
  }
  LowerFlags();
}

// Started with hang-ups ignored, as nohup starts a program, the run outlives its terminal.
TEST(StopHandlers, AHangUpIgnoredFromTheStartStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGHUP, &ignore, &before);
  rt_InstallStopHandlers();
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
