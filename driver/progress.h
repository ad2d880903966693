// The progress line on standard error while a long run goes on at a terminal. It costs the
// step nothing: a timer, or the terminal, raises the run loop's attention flag, and the loop
// tends the line.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

struct RtModel;

// Raised, with loopAttention, when a new line is due: by the timer, and when the process is
// continued after a stop.
extern volatile std::sig_atomic_t progressDue;
// Raised, with loopAttention, when the terminal asks the process to stop (Ctrl-Z).
extern volatile std::sig_atomic_t suspendAsked;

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

// Whether standard error is a terminal whose foreground the process is in: where the line is
// drawn.
[[nodiscard]] bool rt_AtTerminalForeground();

// When standard error is a terminal, arms a timer that asks for the first line after about a
// second and for a new one four times a second after that, and takes the terminal's stop
// request (SIGTSTP) and continuation (SIGCONT) for the line's sake. Otherwise does nothing.
void rt_StartProgress();

// What the run loop does when its attention flag was up for the line: on a stop request it
// erases the line and then stops the process, until it is continued; when a line is due and
// the process is in the foreground of its terminal, it draws the line over the previous one.
void rt_TendProgress(const RtModel* m);

// Stops the timer, erases the line (over the whole width after a stop signal, which may have
// been typed at the terminal and echoed there) and gives the terminal's stop request back to the
// system, so that the terminal holds what it would without the line. A stop request that came
// since the loop last looked stops the process now.
void rt_EndProgress();
