// What reaches the run loop from outside its own code: interrupt, termination and hang-up
// requests, and the progress line's timer and terminal. Each raises loopAttention, the one flag
// the loop tests per step; the loop looks at the reasons only when it is up.
#pragma once

#include <csignal>

// Up when the run loop must look at why: a stop request, or the progress line wants tending.
extern volatile std::sig_atomic_t loopAttention;
// Set by the first stop signal; it only ever goes from 0 to 1.
extern volatile std::sig_atomic_t stopSignalled;

// The first SIGINT, SIGTERM or SIGHUP ends the run after the current step, with the results
// saved. Later ones change nothing: they neither interrupt the step nor the writing of the
// results. A SIGINT or SIGHUP that the process was started to ignore stays ignored: SIGINT as a
// shell without job control starts a background job, SIGHUP as nohup starts a program.
void rt_InstallStopHandlers();
