// The progress line at a terminal, seen from outside: shown on a long run, erased before the
// run's own text, fitted to the terminal's width as it changes, gone while the run is stopped
// from the terminal and never written from the background; nothing at all on a pipe, a file
// or a short run.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/program_texts.h"

namespace {

// What a terminal shows after the text: each carriage return goes back to the start of the
// line, each line feed to a new line, and characters overwrite what is under them. Trailing
// blanks are dropped, as they show nothing.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// The terminal text of a shown line: draws, each a carriage return and a line padded with
// blanks, then the erasing blanks between two carriage returns.
struct Drawn {
  std::vector<std::string> lines;
  bool erased = false;
};

Drawn Draws(const std::string& text) {
  Drawn drawn;
  size_t at = text.find('\r');
  while (at != std::string::npos) {
    const size_t next = text.find('\r', at + 1);
    std::string line = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) drawn.lines.push_back(line);
    at = next;
  }
  drawn.erased = text.size() >= 2 && text.back() == '\r' &&
                 text.find_last_not_of(' ', text.size() - 2) == text.rfind('\r', text.size() - 2);
  return drawn;
}

size_t Digits(const std::string& s, size_t at) {
  size_t n = 0;
  while (at + n < s.size() && s[at + n] >= '0' && s[at + n] <= '9') ++n;
  return n;
}

// Whether line has the shape of pattern, in which %d stands for one or more digits, %n for a
// number (digits, perhaps a point and more digits), %_ for one or more blanks, %b for a bar of
// ten '#' or '-', %t for a duration (h:mm:ss, or "over 99999 h"); every other character stands
// for itself.
bool Shaped(const std::string& line, const std::string& pattern) {
  size_t at = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%' || p + 1 == pattern.size()) {
      if (at >= line.size() || line[at++] != pattern[p]) return false;
      continue;
    }
    const char token = pattern[++p];
    size_t n = 0;
    if (token == 'd') {
      n = Digits(line, at);
    } else if (token == '_') {
      while (at + n < line.size() && line[at + n] == ' ') ++n;
    } else if (token == 'b') {
      while (n < 10 && at + n < line.size() && (line[at + n] == '#' || line[at + n] == '-')) ++n;
      if (n != 10) return false;
    } else if (token == 't') {
      const std::string bound = "over 99999 h";
      if (line.compare(at, bound.size(), bound) == 0) {
        n = bound.size();
      } else {
        const size_t hours = Digits(line, at);
        const bool shaped = hours > 0 && at + hours + 6 <= line.size() &&
                            line[at + hours] == ':' && Digits(line, at + hours + 1) == 2 &&
                            line[at + hours + 3] == ':' && Digits(line, at + hours + 4) >= 2;
        n = shaped ? hours + 6 : 0;
      }
    } else if (token == 'n') {
      n = Digits(line, at);
      if (n > 0 && at + n + 1 < line.size() && line[at + n] == '.' && Digits(line, at + n + 1) > 0) {
        n += 1 + Digits(line, at + n + 1);
      }
    } else if (token == '%') {
      n = at < line.size() && line[at] == '%' ? 1 : 0;
    }
    if (n == 0) return false;
    at += n;
  }
  return at == line.size();
}

const std::vector<std::string> kFiniteLine = {
    "[%b]%_%d%%  %t left  %t elapsed  t = %d.%d s  %d steps"};
const std::vector<std::string> kForeverLine = {
    "t = %d.%d s  %d steps  %d steps/s  Ctrl-C stops the run"};
// What fits in 29 columns: the bar and the share, and the time left when it is short.
const std::vector<std::string> kNarrowLine = {"[%b]%_%d%%", "[%b]%_%d%%  %t left"};

bool ShapedAsOneOf(const std::string& line, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (Shaped(line, pattern)) return true;
  }
  return false;
}

// A run of more than 1000 steps ends at the terminal with a line that says what the results
// file keeps. The terminal's text before that line, which *kept receives without its line end.
const std::vector<std::string> kKeptLine = {
    "tavrin: tavrin.kav holds the last 1000 of %d logged steps (t = %n ... %n)"};

std::string BeforeKeptLine(const std::string& terminal, std::string* kept) {
  const size_t at = terminal.rfind("tavrin: tavrin.kav holds ");
  kept->clear();
  if (at == std::string::npos || terminal.size() < 2 || terminal.compare(terminal.size() - 2, 2, "\r\n") != 0) {
    return terminal;
  }
  *kept = terminal.substr(at, terminal.size() - 2 - at);
  return terminal.substr(0, at);
}

RunOptions StoppedOnceShown(Terminal terminal, const std::string& shows) {
  RunOptions options;
  options.terminal = terminal;
  options.signal.signalNumber = SIGINT;
  options.signal.afterOutput = shows;
  options.signal.untilCaught = true;
  return options;
}

struct ShownCase {
  const char* name;
  std::vector<std::string> args;
  std::string shows;  // a part of the line to wait for
  const std::vector<std::string>* line;
  std::string out;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class ProgressShown : public ::testing::TestWithParam<ShownCase> {};

// With standard error at a terminal, a long run draws the line in place and erases it before
// the results are reported; standard output is exactly today's.
TEST_P(ProgressShown, OnStandardErrorAndErasedAtTheEnd) {
  const ShownCase& c = GetParam();
  const ProgramRun run = runTavrin(c.args, StoppedOnceShown(Terminal::StandardError, c.shows));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, c.out);
  std::string kept;
  const std::string shown = BeforeKeptLine(run.terminal, &kept);
  EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
  const Drawn drawn = Draws(shown);
  ASSERT_FALSE(drawn.lines.empty()) << run.terminal;
  for (const std::string& line : drawn.lines) {
    EXPECT_TRUE(ShapedAsOneOf(line, *c.line)) << line;
  }
  EXPECT_TRUE(drawn.erased) << run.terminal;
  EXPECT_EQ(Screen(shown), std::vector<std::string>{""});
  removeRunDirectory(run);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressShown,
    ::testing::Values(ShownCase{"Forever", {"inf"}, "steps/s", &kForeverLine,
                                kStarting + kForever + kCreated},
                      ShownCase{"Finite", {"-tf", "1e12"}, " left", &kFiniteLine,
                                kStarting + kCreated}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// Both streams at one terminal, as at a shell: what stays on the screen is today's text.
TEST(Progress, LeavesTheScreenAsWithoutIt) {
  const ProgramRun run = runTavrin({"inf"}, StoppedOnceShown(Terminal::Both, "steps/s"));
  EXPECT_EQ(run.exitStatus, 0);
  std::string kept;
  EXPECT_EQ(Screen(BeforeKeptLine(run.terminal, &kept)), Screen(kStarting + kForever + kCreated));
  EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
  EXPECT_NE(run.terminal.find("Ctrl-C stops the run"), std::string::npos);
  removeRunDirectory(run);
}

// On a narrow terminal the line is cut short of the last column, so that it never wraps.
TEST(Progress, FitsANarrowTerminal) {
  RunOptions options = StoppedOnceShown(Terminal::StandardError, "%");
  options.terminalColumns = 30;
  const ProgramRun run = runTavrin({"-tf", "1e12"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  std::string kept;
  const std::string shown = BeforeKeptLine(run.terminal, &kept);
  EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
  const Drawn drawn = Draws(shown);
  ASSERT_FALSE(drawn.lines.empty());
  for (const std::string& line : drawn.lines) {
    EXPECT_TRUE(ShapedAsOneOf(line, kNarrowLine)) << line;
  }
  for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
    const size_t next = shown.find('\r', at + 1);
    if (next != std::string::npos) {
      EXPECT_LE(next - at - 1, 29u);
    }
  }
  EXPECT_EQ(Screen(shown), std::vector<std::string>{""});
  removeRunDirectory(run);
}

// The draws of a line after the carriage returns in text, in order, blanks kept.
std::vector<std::string> Segments(const std::string& text) {
  std::vector<std::string> segments;
  for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    const size_t next = text.find('\r', at + 1);
    segments.push_back(text.substr(at + 1, next == std::string::npos ? next : next - at - 1));
  }
  return segments;
}

// Narrowed while a line is shown, the terminal gets lines of its new width. The first of them
// puts blanks over the rest of the longer line before it, but only as far as the terminal is
// wide now: beyond that they would wrap onto a new line.
TEST(Progress, NarrowedMidRunPadsOnlyToTheNewWidth) {
  RunOptions options;
  options.terminal = Terminal::StandardError;
  options.timeoutMs = 20000;
  TerminalStep narrow;
  narrow.after = " elapsed";
  narrow.columns = 30;
  // Three draws after the change, of which only the first can be of the width before it.
  TerminalStep stop;
  stop.after = "\r[";
  stop.afterTimes = 3;
  stop.signalNumber = SIGINT;
  options.script = {narrow, stop};
  const ProgramRun run = runTavrin({"-tf", "1e12"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  ASSERT_EQ(run.marks.size(), 2u);
  std::string kept;
  const std::string beforeKept = BeforeKeptLine(run.terminal, &kept);
  EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
  std::vector<std::string> narrowed = Segments(beforeKept.substr(run.marks[0]));
  // A line drawn just before the change may come after it.
  while (!narrowed.empty() && narrowed.front().find(" elapsed") != std::string::npos) {
    narrowed.erase(narrowed.begin());
  }
  ASSERT_GE(narrowed.size(), 3u) << run.terminal;
  const std::string& first = narrowed.front();
  const std::string shown = first.substr(0, first.find_last_not_of(' ') + 1);
  EXPECT_TRUE(ShapedAsOneOf(shown, kNarrowLine)) << first;
  EXPECT_EQ(first, shown + std::string(29 - shown.size(), ' '));
  for (const std::string& segment : narrowed) EXPECT_LE(segment.size(), 29u) << segment;
  EXPECT_EQ(narrowed.back().find_first_not_of(' '), std::string::npos) << "erased at the end";
  // What the wider line held past the new width is the terminal's to cut or wrap on resizing.
  const std::vector<std::string> screen = Screen(beforeKept);
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].substr(0, 29).find_first_not_of(' '), std::string::npos) << screen[0];
  removeRunDirectory(run);
}

// One column is the one the cursor needs: a terminal of one column gets no line at all, and
// one of two columns a line of one. Each run is stopped once it has run well past the second
// after which a line is drawn.
TEST(Progress, OnlyWhatFitsATerminalOfOneOrTwoColumns) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    RunOptions options;
    options.terminal = Terminal::StandardError;
    options.terminalColumns = columns;
    options.signal.signalNumber = SIGINT;
    options.signal.when = UsedProcessorTime(kPastFirstSecondMs);
    options.signal.untilCaught = true;
    const ProgramRun run = runTavrin({"-tf", "1e12"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, kStarting + kCreated);
    // The line that says what the file keeps is a message as any other, whatever the width.
    std::string kept;
    const std::string shown = BeforeKeptLine(run.terminal, &kept);
    EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
    if (columns == 1) {
      EXPECT_EQ(shown, "");
      continue;
    }
    const std::vector<std::string> segments = Segments(shown);
    ASSERT_GE(segments.size(), 3u) << run.terminal;
    for (size_t i = 0; i + 2 < segments.size(); ++i) EXPECT_EQ(segments[i], "[") << i;
    EXPECT_EQ(segments[segments.size() - 2], " ");
    EXPECT_EQ(segments.back(), "");
  }
}

// Ctrl-C at the terminal stops the run; the terminal may have echoed "^C" after the line, so
// the line's erasing covers the whole width (199 columns of 200), as before a stop by Ctrl-Z.
TEST(Progress, ErasedOverTheWholeWidthAfterCtrlC) {
  RunOptions options;
  options.terminal = Terminal::StandardError;
  options.timeoutMs = 20000;
  TerminalStep interrupt;
  interrupt.after = " elapsed";
  interrupt.typed = "\x03";
  options.script = {interrupt};
  const ProgramRun run = runTavrin({"-tf", "1e12"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  std::string kept;
  const std::string shown = BeforeKeptLine(run.terminal, &kept);
  EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
  const std::vector<std::string> segments = Segments(shown);
  ASSERT_GE(segments.size(), 3u) << run.terminal;
  EXPECT_EQ(segments[segments.size() - 2], std::string(199, ' '));
  EXPECT_EQ(segments.back(), "");
  EXPECT_EQ(Screen(shown), std::vector<std::string>{""});
  removeRunDirectory(run);
}

// As at a shell with job control: Ctrl-Z, then fg or bg, then the end of the run.
RunOptions StoppedFromTheTerminal(Job resumed, TerminalStep end) {
  RunOptions options;
  options.terminal = Terminal::StandardError;
  options.jobControl = true;
  options.timeoutMs = 20000;
  TerminalStep suspend;
  suspend.after = " elapsed";
  suspend.typed = "\x1a";
  TerminalStep resume;
  resume.untilStopped = true;
  resume.job = resumed;
  options.script = {suspend, resume, end};
  return options;
}

// Ctrl-Z erases the line before the process stops, so that the shell's text starts on a clean
// line; continued in the foreground, the run draws it again.
TEST(Progress, ErasedBeforeCtrlZStopsTheRunAndDrawnAgainInTheForeground) {
  TerminalStep end;
  end.after = " elapsed";
  end.signalNumber = SIGINT;
  const ProgramRun run = runTavrin({"-tf", "1e12"}, StoppedFromTheTerminal(Job::Foreground, end));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  ASSERT_EQ(run.marks.size(), 3u);
  std::string kept;
  const std::string shown = BeforeKeptLine(run.terminal, &kept);
  EXPECT_TRUE(ShapedAsOneOf(kept, kKeptLine)) << run.terminal;
  const std::string untilStopped = shown.substr(0, run.marks[1]);
  EXPECT_FALSE(Draws(untilStopped).lines.empty());
  EXPECT_TRUE(Draws(untilStopped).erased) << untilStopped;
  EXPECT_EQ(Screen(untilStopped), std::vector<std::string>{""});
  const Drawn again = Draws(shown.substr(run.marks[1]));
  ASSERT_FALSE(again.lines.empty());
  for (const std::string& line : again.lines) EXPECT_TRUE(ShapedAsOneOf(line, kFiniteLine)) << line;
  EXPECT_EQ(Screen(shown), std::vector<std::string>{""});
  removeRunDirectory(run);
}

// Continued in the background, the run leaves the terminal to the shell: no line, and no
// erasing at its end over whatever the terminal shows then. It ends once it has run on in the
// background for a second, through several of the ticks that draw the line in the foreground.
TEST(Progress, NothingIsWrittenFromTheBackground) {
  TerminalStep end;
  end.when = UsedMoreProcessorTime(1000);
  end.signalNumber = SIGINT;
  const ProgramRun run = runTavrin({"-tf", "1e12"}, StoppedFromTheTerminal(Job::Background, end));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  ASSERT_EQ(run.marks.size(), 3u);
  EXPECT_EQ(Screen(run.terminal.substr(0, run.marks[1])), std::vector<std::string>{""});
  EXPECT_EQ(run.terminal.substr(run.marks[1]), "");
  removeRunDirectory(run);
}

// A run that ends within the first second shows nothing: byte for byte today's text.
TEST(Progress, NotShownOnAShortRun) {
  RunOptions options;
  options.terminal = Terminal::Both;
  const ProgramRun run = runTavrin({"-tf", "5"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.terminal, "\r\n** starting the model **\r\n** created tavrin.kav **\r\n\r\n");
  removeRunDirectory(run);
}

class NothingChanges : public ::testing::TestWithParam<std::vector<std::string>> {};

// Standard error on a pipe or in a file: a run well past the first second writes exactly
// today's bytes, on both streams.
TEST_P(NothingChanges, OffATerminal) {
  const std::vector<std::string>& args = GetParam();
  const std::string out = kStarting + (args.back() == "inf" ? kForever : "") + kCreated;
  SignalPlan plan;
  plan.signalNumber = SIGINT;
  plan.when = UsedProcessorTime(kPastFirstSecondMs);
  plan.untilCaught = true;
  const ProgramRun piped = runTavrin(args, plan);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.out, out);
  EXPECT_EQ(piped.err, "");
  removeRunDirectory(piped);

  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >out.txt 2>err.txt", TAVRIN_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  const ProgramRun filed = runProgram("/bin/sh", shell, plan);
  EXPECT_EQ(filed.exitStatus, 0);
  bool exists = false;
  EXPECT_EQ(readRunFile(filed, "out.txt", &exists), out);
  EXPECT_EQ(readRunFile(filed, "err.txt", &exists), "");
  EXPECT_TRUE(exists);
  removeRunDirectory(filed);
}

INSTANTIATE_TEST_SUITE_P(Runs, NothingChanges,
                         ::testing::Values(std::vector<std::string>{"inf"},
                                           std::vector<std::string>{"-tf", "1e12"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return std::string(info.param.back() == "inf" ? "Forever" : "Finite");
                         });

// A short run with both streams in files.
TEST(Progress, NothingChangesOffATerminalOnAShortRun) {
  const ProgramRun shortRun =
      runProgram("/bin/sh", {"-c", "exec \"$0\" >out.txt 2>err.txt", TAVRIN_PATH});
  bool exists = false;
  EXPECT_EQ(readRunFile(shortRun, "out.txt", &exists), kStarting + kCreated);
  EXPECT_EQ(readRunFile(shortRun, "err.txt", &exists), "");
  EXPECT_TRUE(exists);
  removeRunDirectory(shortRun);
}

// A run at a terminal whose time variable kept fewer rows than the run logged says so after
// the run, under the line's rules: on the terminal only. Standard output, a standard error on a
// pipe and the results file are the same as without a terminal. 1000 steps fill the rows
// exactly and lose nothing; 1001 lose the first.
TEST(Progress, ALongRunAtATerminalSaysWhatTheFileKeeps) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> screen;
  } cases[] = {
      {{"-tf", "199.8"}, {""}},
      {{"-tf", "200"}, {"tavrin: tavrin.kav holds the last 1000 of 1001 logged steps (t = 0.2 ... 200)", ""}},
      {{"-tf", "2e6"},
       {"tavrin: tavrin.kav holds the last 1000 of 10000001 logged steps (t = 1999800.2 ... 2000000)", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RunOptions atTerminal;
    atTerminal.terminal = Terminal::StandardError;
    const ProgramRun shown = runTavrin(c.args, atTerminal);
    const ProgramRun piped = runTavrin(c.args);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(shown.out, kStarting + kCreated);
    EXPECT_EQ(piped.out, kStarting + kCreated);
    // A line drawn on a slow machine is erased before, and leaves nothing on the screen.
    EXPECT_EQ(Screen(shown.terminal), c.screen) << shown.terminal;
    EXPECT_EQ(piped.err, "");
    bool shownWritten = false, pipedWritten = false;
    EXPECT_EQ(readRunFile(shown, "tavrin.kav", &shownWritten), readRunFile(piped, "tavrin.kav", &pipedWritten));
    EXPECT_TRUE(shownWritten && pipedWritten);
    removeRunDirectory(shown);
    removeRunDirectory(piped);
  }
}

}  // namespace
