// The stop signals' handler: SIGTERM, and SIGINT and SIGHUP unless ignored from the start,
// ask the loop to stop after the current step.
#include "driver/stop_signal.h"

#include <signal.h>

#include <initializer_list>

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

// A stop signal that the process was started to ignore stays ignored: a hang-up, as nohup
// starts a program to outlive its terminal, and an interrupt, as a shell without job control
// starts its background jobs so that a Ctrl-C at the terminal leaves them running. Catching it
// would make such a run stop or not by whether the interrupt came before or after this point.
// Termination is always caught: it is how such a run is stopped on purpose.
void rt_InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  for (int signalNumber : {SIGINT, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      sigaction(signalNumber, &action, nullptr);
    }
  }
}
