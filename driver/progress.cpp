// The progress line: when it is shown, what it says at the terminal's width, and drawing and
// erasing it.
#include "driver/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/rt_model.h"
#include "driver/stop_signal.h"

volatile std::sig_atomic_t progressDue = 0;
volatile std::sig_atomic_t suspendAsked = 0;

namespace {

constexpr long kFirstLineUs = 1000000;
constexpr long kRedrawUs = 250000;
constexpr long kUsPerSecond = 1000000;
constexpr int kBarWidth = 10;
constexpr int kFieldCount = 5;
constexpr size_t kFieldSize = 64;
constexpr size_t kDurationSize = 24;
constexpr const char* kFieldSeparator = "  ";
constexpr size_t kLineSize = 256;
// A terminal that does not tell its width is taken to be this wide.
constexpr size_t kDefaultColumns = 80;
// Durations beyond this many hours print as a bound: an estimate that far out says nothing
// more precise.
constexpr double kMaxHours = 99999.0;

struct ProgressLine {
  bool armed;
  bool takesSuspend;   // the terminal's stop request comes to the line first
  size_t shownLength;  // columns the line on the screen covers; 0 when none is there
  double start;        // seconds on the monotonic clock
};

ProgressLine line;

// Each stores the reason before the flag, as the stop handlers do.
extern "C" void onProgressTimer(int) {
  progressDue = 1;
  loopAttention = 1;
}

extern "C" void onSuspend(int) {
  suspendAsked = 1;
  loopAttention = 1;
}

// Continued after a stop, the line is drawn again at once.
extern "C" void onContinue(int) {
  progressDue = 1;
  loopAttention = 1;
}

void Catch(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

// Seconds on a clock that no change of the date moves. The C library's, so that the program
// needs no C++ runtime library.
double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Zero for both stops the timer.
void SetTimer(long firstUs, long intervalUs) {
  itimerval timer{};
  timer.it_value.tv_sec = firstUs / kUsPerSecond;
  timer.it_value.tv_usec = firstUs % kUsPerSecond;
  timer.it_interval.tv_sec = intervalUs / kUsPerSecond;
  timer.it_interval.tv_usec = intervalUs % kUsPerSecond;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// h:mm:ss, or a bound for what would not fit.
void FormatDuration(double seconds, char* text, size_t size) {
  if (!(seconds >= 0.0) || seconds / 3600.0 > kMaxHours) {
    std::snprintf(text, size, "over %.0f h", kMaxHours);
    return;
  }
  const auto whole = static_cast<unsigned long>(seconds + 0.5);
  std::snprintf(text, size, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
}

// A line wider than the terminal would wrap, and a carriage return would then go back only
// to the start of its last part; the last column is left free for the cursor, so a terminal of
// one column has room for nothing.
size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col - 1U;
  }
  return kDefaultColumns - 1;
}

// A run in the background of an interactive shell keeps its terminal free: the shell's prompt
// and the foreground job's text are there.
bool InForeground() { return tcgetpgrp(STDERR_FILENO) == getpgrp(); }

void WriteAll(const char* text, size_t length) { std::fwrite(text, 1, length, stderr); }

// Blanks over the line, and with wholeWidth over the rest of the terminal's width too, never
// past it. From the background nothing is written: the line is forgotten, as the shell has
// written over it.
void Erase(bool wholeWidth) {
  const size_t shown = line.shownLength;
  line.shownLength = 0;
  if (shown == 0 || !InForeground()) return;
  const size_t columns = std::min(TerminalColumns(), kLineSize);
  const size_t length = wholeWidth ? columns : std::min(shown, columns);
  if (length == 0) return;
  char text[kLineSize + 2];
  text[0] = '\r';
  std::memset(text + 1, ' ', length);
  text[1 + length] = '\r';
  WriteAll(text, length + 2);
}

void Show(const RtModel* m) {
  progressDue = 0;
  if (!line.armed || !InForeground()) return;
  // A continuation within the first second draws nothing: a short run shows no line.
  const double elapsed = Now() - line.start;
  if (elapsed * kUsPerSecond < kFirstLineUs) return;
  const size_t columns = std::min(TerminalColumns(), kLineSize);
  if (columns == 0) return;
  // One tick of the base rate per step.
  const uint64_t steps = uint64_t{m->tickHigh0} << 32 | m->tickLow0;
  const ProgressFigures figures{m->time[0], m->stopTime, steps, elapsed};
  char text[kLineSize + 1] = "\r";
  size_t length = rt_FormatProgress(figures, text + 1, columns + 1);
  const size_t shown = length;
  // Blanks over the rest of a longer line before, but never past the terminal's width now:
  // they would wrap onto the next line.
  while (length < line.shownLength && length < columns) text[1 + length++] = ' ';
  WriteAll(text, 1 + length);
  line.shownLength = shown;
}

// The line goes before the process stops, over the whole width, as the terminal may have
// echoed the stop character after it; the stop is the system's own, so that the shell sees
// the job stopped as any other.
void Suspend() {
  suspendAsked = 0;
  Erase(true);
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  Catch(SIGTSTP, onSuspend);
}

}  // namespace

size_t rt_FormatProgress(const ProgressFigures& f, char* text, size_t size) {
  if (size == 0) return 0;
  text[0] = '\0';
  const auto steps = static_cast<unsigned long long>(f.steps);
  char fields[kFieldCount][kFieldSize];
  char elapsed[kDurationSize];
  FormatDuration(f.elapsed, elapsed, sizeof elapsed);
  if (f.stopTime == kRunForever) {
    const double rate = f.elapsed > 0.0 ? static_cast<double>(f.steps) / f.elapsed : 0.0;
    std::snprintf(fields[0], kFieldSize, "t = %.1f s", f.time);
    std::snprintf(fields[1], kFieldSize, "%llu steps", steps);
    std::snprintf(fields[2], kFieldSize, "%.0f steps/s", rate);
    std::snprintf(fields[3], kFieldSize, "Ctrl-C stops the run");
    fields[4][0] = '\0';
  } else {
    const double share = f.stopTime > 0.0 ? std::clamp(f.time / f.stopTime, 0.0, 1.0) : 1.0;
    char bar[kBarWidth + 1];
    const int filled = static_cast<int>(share * kBarWidth);
    std::memset(bar, '#', static_cast<size_t>(filled));
    std::memset(bar + filled, '-', static_cast<size_t>(kBarWidth - filled));
    bar[kBarWidth] = '\0';
    // The time still to go at the pace so far; unknown before the clock has moved.
    char left[kDurationSize];
    const double toGo = std::max(f.stopTime - f.time, 0.0);
    FormatDuration(f.time > 0.0 ? f.elapsed * toGo / f.time : -1.0, left, sizeof left);
    std::snprintf(fields[0], kFieldSize, "[%s] %3d%%", bar, static_cast<int>(share * 100.0));
    std::snprintf(fields[1], kFieldSize, "%s left", left);
    std::snprintf(fields[2], kFieldSize, "%s elapsed", elapsed);
    std::snprintf(fields[3], kFieldSize, "t = %.1f s", f.time);
    std::snprintf(fields[4], kFieldSize, "%llu steps", steps);
  }
  // The most useful fields first, as many whole ones as fit; only the first may be cut.
  size_t length = 0;
  for (int i = 0; i < kFieldCount && fields[i][0] != '\0'; ++i) {
    const char* separator = i == 0 ? "" : kFieldSeparator;
    const size_t need = std::strlen(separator) + std::strlen(fields[i]);
    if (i > 0 && length + need > size - 1) break;
    std::snprintf(text + length, size - length, "%s%s", separator, fields[i]);
    length = std::strlen(text);
  }
  return length;
}

bool rt_AtTerminalForeground() { return isatty(STDERR_FILENO) != 0 && InForeground(); }

void rt_StartProgress() {
  if (isatty(STDERR_FILENO) == 0) return;
  Catch(SIGALRM, onProgressTimer);
  // A shell without job control starts its commands with the stop request ignored.
  struct sigaction suspend {};
  const bool takesSuspend =
      sigaction(SIGTSTP, nullptr, &suspend) == 0 && suspend.sa_handler != SIG_IGN;
  if (takesSuspend) Catch(SIGTSTP, onSuspend);
  Catch(SIGCONT, onContinue);
  line = ProgressLine{true, takesSuspend, 0, Now()};
  SetTimer(kFirstLineUs, kRedrawUs);
}

void rt_TendProgress(const RtModel* m) {
  if (suspendAsked != 0) Suspend();
  if (progressDue != 0) Show(m);
}

void rt_EndProgress() {
  if (!line.armed) return;
  SetTimer(0, 0);
  line.armed = false;
  progressDue = 0;
  // A run stopped from its terminal by Ctrl-C has had "^C" echoed after the line, so the
  // erasing then covers the whole width, as before a stop by Ctrl-Z.
  Erase(stopSignalled != 0);
  std::signal(SIGCONT, SIG_DFL);
  if (!line.takesSuspend) return;
  std::signal(SIGTSTP, SIG_DFL);
  if (suspendAsked != 0) {
    suspendAsked = 0;
    std::raise(SIGTSTP);
  }
}
