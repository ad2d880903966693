// Interrupt and termination requests: the first one ends the run after the current step, with
// the results saved; a second one of the same kind ends the process at once.
#pragma once

#include <csignal>

// Set by the handler; the run loop takes it as a stop request.
extern volatile std::sig_atomic_t stopSignalled;

void rt_InstallStopHandlers();
