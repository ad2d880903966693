// The progress line on standard error while a long run goes on at a terminal. It costs the
// step nothing: a timer raises the run loop's attention flag, and the loop draws the line.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

struct RtModel;

// Raised, with loopAttention, by the progress timer when a new line is due.
extern volatile std::sig_atomic_t progressDue;

// What one progress line shows.
struct ProgressFigures {
  double time;      // simulated time reached
  double stopTime;  // the final time, or kRunForever
  uint64_t steps;   // steps done
  double elapsed;   // seconds since the run loop started
};

// Writes the line without a line break into text: as many of its fields as fit in size - 1
// characters, the most useful first (the first field cut if need be). Returns its length.
size_t rt_FormatProgress(const ProgressFigures& figures, char* text, size_t size);

// When standard error is a terminal, arms a timer that asks for the first line after about a
// second and for a new one four times a second after that. Otherwise does nothing.
void rt_StartProgress();

// Draws the line over the previous one. The run loop calls it when progressDue is up.
void rt_ShowProgress(const RtModel* m);

// Stops the timer and erases the line, so that the terminal holds what it would without it.
void rt_EndProgress();
