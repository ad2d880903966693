// The program's command line, start-up messages, streams and exit statuses, seen from outside.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/program_texts.h"
#include "tests/support/test_files.h"

namespace {

// Runs the program as a child process through runTavrin and judges it by what it leaves behind:
// its streams, its exit status or the signal that ended it. One table of argument lists covers
// runs that end by themselves, a loop repeats the early exits with a standard output that has no
// reader, and a second table interrupts runs too long to wait for. Expected output is built from
// the constants here and the shared start-up texts, and is compared whole, so a change of wording
// or line breaks in the program has to be matched in these strings.
const std::string kUsage =
    "usage: tavrin -tf <finaltime> -w -port <TCPport>\n"
    "arguments:\n"
    "  -tf <finaltime> - overrides final time specified in Veldris (inf for no limit).\n"
    "  -w              - waits for Veldris to start model in External Mode.\n"
    "  -port <TCPport> - overrides 17725 default port in External Mode, valid range 256 to "
    "65535.\n";
const std::string kBadFinalTime =
    "finaltime must be a positive, real value or inf\n"
    "\nUsage: tavrin -option1 val1 -option2 val2 -option3 ...\n\n"
    "\t-tf 20 - sets final time to 20 seconds\n";

// The word named need not be one that was typed: a second positional value, as in "20 17725", is
// reported as "-port".
std::string unexpected(const std::string& arg) {
  return "Unexpected command line argument: " + arg + "\n";
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failing case is shown as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, PrintsAndExitsAsExpected) {
  const Case& c = GetParam();
  const ProgramRun run = runTavrin(c.args);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, c.status);
  EXPECT_EQ(run.out, c.out);
  // Refusals are expected on standard output too, so this stream stays empty even when the status
  // is 1.
  EXPECT_EQ(run.err, "");
  // The checks above are EXPECT, not ASSERT, so a failed one still lets the directory be removed.
  removeRunDirectory(run);
}

// The text is the same whatever the final time, so cases that expect it show that a value was
// accepted, not which value was read.
const std::string kCompleted = kStarting + kCreated;
// Words whose last character is a letter: at 201 characters it is past the 200 that are read.
const std::string kWordOf199 = std::string(198, '0') + "x";
const std::string kWordOf200 = std::string(199, '0') + "x";
// The cut leaves 200 zeros, which read as 0, a valid final time, so the run completes. With 199
// zeros the x is the 200th character, still read, and the value is refused.
const std::string kWordOf201 = std::string(200, '0') + "x";

// Several cases fix the order of the checks. "-tf" takes the next word whatever it is, so "-tf -tf
// 5" fails on the value "-tf", while a last "-tf" with nothing after it is itself a leftover. A
// bad value is reported ahead of a leftover standing before it, and of several leftovers only the
// first is named. The usage text comes with status 0 when asked for, but with 1 for three or four
// positional words.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Case{"NoArguments", {}, kCompleted, 0},
        Case{"Help", {"--help"}, kUsage, 0},
        Case{"ShortHelp", {"-h"}, kUsage, 0},
        Case{"Version", {"--version"}, "tavrin " TAVRIN_VERSION "\n", 0},
        Case{"HelpOnlyAlone", {"--help", "-tf", "5"}, unexpected("--help"), 1},
        Case{"ShortHelpOnlyAlone", {"-tf", "5", "-h"}, unexpected("-h"), 1},
        Case{"VersionOnlyAlone", {"--version", "--version"}, unexpected("--version"), 1},
        Case{"HelpMisspelt", {"-help"}, unexpected("-help"), 1},
        Case{"FinalTimeZero", {"-tf", "0"}, kCompleted, 0},
        Case{"FinalTimeNotOnStep", {"-tf", "5.1"}, kCompleted, 0},
        Case{"NegativeZero", {"-tf", "-0"}, kCompleted, 0},
        Case{"ExponentForm", {"-tf", "2e1"}, kCompleted, 0},
        Case{"OnlyFirstWordCounts", {"-tf", "10 abc"}, kCompleted, 0},
        Case{"LeadingBlanksSkipped", {"-tf", "  3"}, kCompleted, 0},
        Case{"WordCutAt200", {"-tf", kWordOf201}, kCompleted, 0},
        Case{"LetterInWordOf200", {"-tf", kWordOf200}, kBadFinalTime, 1},
        Case{"LetterInWordOf199", {"-tf", kWordOf199}, kBadFinalTime, 1},
        Case{"LaterFinalTimeWins", {"-tf", "20", "-tf", "30"}, kCompleted, 0},
        Case{"Positional", {"20"}, kCompleted, 0},
        Case{"MinusOneRefused", {"-tf", "-1"}, kBadFinalTime, 1},
        Case{"TrailingLetters", {"-tf", "10abc"}, kBadFinalTime, 1},
        Case{"NotANumber", {"-tf", "abc"}, kBadFinalTime, 1},
        Case{"EmptyValue", {"-tf", ""}, kBadFinalTime, 1},
        Case{"BlankValue", {"-tf", "   "}, kBadFinalTime, 1},
        Case{"NanRefused", {"-tf", "nan"}, kBadFinalTime, 1},
        Case{"BeyondDoubleRange", {"-tf", "1e400"}, kBadFinalTime, 1},
        Case{"CapitalInf", {"-tf", "Inf"}, kBadFinalTime, 1},
        Case{"InfinitySpelledOut", {"-tf", "infinity"}, kBadFinalTime, 1},
        Case{"PlusInf", {"-tf", "+inf"}, kBadFinalTime, 1},
        Case{"MinusInf", {"-tf", "-inf"}, kBadFinalTime, 1},
        Case{"ValueIsConsumedWhateverItIs", {"-tf", "-tf", "5"}, kBadFinalTime, 1},
        Case{"BadValueAfterGoodOne", {"-tf", "5", "-tf", "x"}, kBadFinalTime, 1},
        Case{"PositionalNotANumber", {"abc"}, kBadFinalTime, 1},
        Case{"PositionalBadBeforePort", {"abc", "def"}, kBadFinalTime, 1},
        Case{"FinalTimeOptionLast", {"-tf"}, unexpected("-tf"), 1},
        Case{"FinalTimeOptionLastAfterGoodOne", {"-tf", "5", "-tf"}, unexpected("-tf"), 1},
        Case{"TwoPositionals", {"20", "17725"}, unexpected("-port"), 1},
        Case{"ThreePositionals", {"20", "-tf", "5"}, kUsage, 1},
        Case{"FourPositionals", {"1", "2", "3", "4"}, kUsage, 1},
        Case{"WaitOption", {"-w"}, unexpected("-w"), 1},
        Case{"PortOption", {"-port", "17725"}, unexpected("-port"), 1},
        Case{"PortAfterFinalTime", {"-tf", "5", "-port", "300"}, unexpected("-port"), 1},
        Case{"LeftoverAfterFinalTime", {"-tf", "5", "20"}, unexpected("20"), 1},
        Case{"BadValueReportedBeforeLeftover", {"-x", "-tf", "abc"}, kBadFinalTime, 1},
        Case{"FirstLeftoverNamed", {"-x", "-tf", "5", "-y"}, unexpected("-x"), 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The early exits with a standard output that nobody reads any more (as in "tavrin --help |
// true"): what they print is lost, and each ends with its own status, not by SIGPIPE.
TEST(CommandLineOutputLost, EarlyExitsEndWithTheirOwnStatus) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--help"}, 0},        {{"-h"}, 0},         {{"--version"}, 0},
      {{"-x"}, 1},            {{"-tf", "abc"}, 1}, {{"20", "17725"}, 1},
      {{"20", "-tf", "5"}, 1},
  };
  RunOptions options;
  options.outputClosed = true;
  for (const auto& c : cases) {
    // Uses the first word as the label, so no argument list above may be empty.
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = runTavrin(c.args, options);
    EXPECT_FALSE(run.timedOut);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action would show up here
    // as the ending signal.
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.err, "");
    // The run starts in a fresh directory, so any entry found would mean that an early exit had
    // created a file.
    EXPECT_TRUE(SortedEntries(run.dir).empty());
    removeRunDirectory(run);
  }
}

struct StopCase {
  const char* name;
  std::vector<std::string> args;
  int signalNumber;
  std::string out;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public ::testing::TestWithParam<StopCase> {};

// Without an end of its own, a run ends cleanly on a signal that comes while it takes its
// steps, with its results saved.
TEST_P(StopSignal, EndsTheRunWithStatusZero) {
  const StopCase& c = GetParam();
  SignalPlan plan;
  plan.signalNumber = c.signalNumber;
  // Waits for processor time used rather than time passed, so a busy machine delays the signal
  // instead of letting it arrive before the steps have begun.
  plan.when = UsedProcessorTime(kStepsBegunMs);
  plan.untilCaught = true;
  const ProgramRun run = runTavrin(c.args, plan);
  EXPECT_FALSE(run.timedOut);
  // Together with status 0 this shows that the program caught the signal and ended by itself; the
  // default action of SIGINT or SIGTERM would be recorded here.
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  removeRunDirectory(run);
}

// An endless run prints one more text, between the two that a finite run prints.
const std::string kForeverRun = kStarting + kForever + kCreated;

// The value " inf later" shows that inf is read like a number: leading blanks are skipped and only
// the first word counts. The finite case needs about 5e12 steps of 0.2 s, far too many to finish
// before the signal, and expects the output without the endless-run text.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopSignal,
    ::testing::Values(StopCase{"PositionalInfInterrupted", {"inf"}, SIGINT, kForeverRun},
                      StopCase{"InfTerminated", {"-tf", "inf"}, SIGTERM, kForeverRun},
                      StopCase{"InfFirstWordOfValue", {"-tf", " inf later"}, SIGINT, kForeverRun},
                      StopCase{"LongFiniteRunInterrupted", {"-tf", "1e12"}, SIGINT, kCompleted}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
