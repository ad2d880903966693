// What reaches the run loop from outside its own code: interrupt and termination requests,
// and the progress timer. Each raises loopAttention, the one flag the loop tests per step; the
// loop looks at the reasons only when it is up.
#pragma once

#include <csignal>

// Up when the run loop must look at why: a stop request, or the progress line is due.
extern volatile std::sig_atomic_t loopAttention;
// Set by the first SIGINT or SIGTERM; it only ever goes from 0 to 1.
extern volatile std::sig_atomic_t stopSignalled;

// The first SIGINT or SIGTERM ends the run after the current step, with the results saved.
// Later ones change nothing: they neither interrupt the step nor the writing of the results.
void rt_InstallStopHandlers();
