#include "driver/stop_signal.h"

#include <signal.h>

volatile std::sig_atomic_t loopAttention = 0;
volatile std::sig_atomic_t stopSignalled = 0;

namespace {

// The reason is stored before the flag, so that a loop that lowers the flag and then reads the
// reasons never misses a stop: one that came before the lowering is seen in the reasons, one
// that came after raises the flag again.
extern "C" void onStopSignal(int) {
  stopSignalled = 1;
  loopAttention = 1;
}

}  // namespace

void rt_InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ignored from the start, a hang-up is meant to leave the run going on without its terminal.
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
  }
}
