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

// Every signal of either kind only sets the flags: a second one neither ends the process nor
// takes the handler away.
TEST(StopHandlers, EverySignalSetsTheFlagsAndTheHandlerStays) {
  rt_InstallStopHandlers();
  for (int signalNumber : {SIGINT, SIGTERM}) {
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

}  // namespace
