#include "driver/stop_signal.h"

volatile std::sig_atomic_t stopSignalled = 0;

namespace {

extern "C" void onStopSignal(int signalNumber) {
  stopSignalled = 1;
  std::signal(signalNumber, SIG_DFL);
}

}  // namespace

void rt_InstallStopHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}
