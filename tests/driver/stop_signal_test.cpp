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

// Started with hang-ups ignored, as nohup starts a program, the run outlives its terminal;
// started with interrupts ignored, as a shell without job control starts a background job, it
// outlives a Ctrl-C at the terminal. A termination ignored from the start is caught all the
// same: it is how such a run is stopped.
TEST(StopHandlers, AnInterruptOrHangUpIgnoredFromTheStartStaysIgnored) {
  const struct {
    int signalNumber;
    bool staysIgnored;
  } cases[] = {{SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signalNumber);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(c.signalNumber, &ignore, &before);
    rt_InstallStopHandlers();
    struct sigaction now {};
    sigaction(c.signalNumber, nullptr, &now);
    EXPECT_EQ(now.sa_handler == SIG_IGN, c.staysIgnored);
    sigaction(c.signalNumber, &before, nullptr);
  }
}

}  // namespace
