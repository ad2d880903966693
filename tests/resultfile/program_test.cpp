// The results file of the real program, from outside: its bytes, how it is put in place, and
// what becomes of it when the run is stopped, limited or meets something of its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/resultfile/kav_check.h"
#include "tests/support/kav_seed.h"
#include "tests/support/kav_test_writer.h"
#include "tests/support/program_texts.h"
#include "tests/support/test_files.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

uint32_t WordAt(const std::string& bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

TEST(ProgramResults, DefaultRunWritesTheThreeThousandByteFile) {
  const ProgramRun run = runTavrin({});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  EXPECT_EQ(run.err, "");
  bool exists = false;
  const std::string bytes = readRunFile(run, "tavrin.kav", &exists);
  ASSERT_TRUE(exists);
  ASSERT_EQ(bytes.size(), 3000u);

  EXPECT_EQ(Bytes(bytes.substr(0, 128)), kavtest::Header());
  for (const auto& [offset, value] : kavtest::kDefaultRunWords) {
    EXPECT_EQ(WordAt(bytes, offset), value) << offset;
  }
  EXPECT_EQ(bytes.substr(176, 8), std::string("rt_tout\0", 8));

  const KavFile file = DecodeChecked(Bytes(bytes));
  ASSERT_EQ(file.variables.size(), 1u);
  const std::vector<double> times = Values(file.variables[0].real);
  ASSERT_EQ(times.size(), 351u);
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], i * 0.2) << i;
  EXPECT_EQ(times.back(), 70.0);
  kav_SaveSeed("resultfile_default_run", Bytes(bytes));
  removeRunDirectory(run);
}

TEST(ProgramResults, FinalTimeSetsTheRowsLogged) {
  struct Case {
    std::vector<std::string> args;
    size_t rows;
    double last;
  };
  // 70.00000000000001 reads as one ulp past 70, within the run's stopping tolerance there.
  const Case cases[] = {{{"-tf", "5.1"}, 27, 5.2}, {{"-tf", "0"}, 1, 0.0}, {{"3"}, 16, 3.0},
                        {{"-tf", "70.00000000000001"}, 351, 70.0},
                        {{"-tf", "70.00000000001"}, 352, 70.2}};
  for (const Case& c : cases) {
    const ProgramRun run = runTavrin(c.args);
    EXPECT_EQ(run.exitStatus, 0) << c.args.back();
    EXPECT_EQ(run.out, kStarting + kCreated);
    bool exists = false;
    const std::string bytes = readRunFile(run, "tavrin.kav", &exists);
    ASSERT_TRUE(exists);
    const KavFile file = DecodeChecked(Bytes(bytes));
    ASSERT_EQ(file.variables.size(), 1u);
    EXPECT_EQ(file.variables[0].dimensions, (std::vector<int32_t>{static_cast<int32_t>(c.rows), 1}));
    const std::vector<double> times = Values(file.variables[0].real);
    ASSERT_EQ(times.size(), c.rows);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], i * 0.2) << i;
    EXPECT_DOUBLE_EQ(times.back(), c.last);
    removeRunDirectory(run);
  }
}

// The file of an endless run: every step time it kept, oldest first and without a gap,
// the last 1000 of them once it has taken more steps than that. *kept, when given, receives
// the times.
void ExpectWholeTimes(const std::string& bytes, std::vector<double>* kept = nullptr) {
  const KavFile file = DecodeChecked(Bytes(bytes));
  ASSERT_EQ(file.variables.size(), 1u);
  EXPECT_EQ(file.variables[0].name, "rt_tout");
  const std::vector<double> times = Values(file.variables[0].real);
  ASSERT_FALSE(times.empty());
  ASSERT_LE(times.size(), 1000u);
  const double first = std::round(times[0] / 0.2);
  if (times.size() < 1000u) {
    ASSERT_EQ(first, 0.0);
  }
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_EQ(times[i], (first + static_cast<double>(i)) * 0.2) << i;
  }
  if (kept != nullptr) *kept = times;
}

// The same with 1000 rows.
void ExpectLastThousandTimes(const std::string& bytes, std::vector<double>* kept = nullptr) {
  std::vector<double> times;
  ASSERT_NO_FATAL_FAILURE(ExpectWholeTimes(bytes, &times));
  ASSERT_EQ(times.size(), 1000u) << "the run should have wrapped its 1000-row buffer";
  if (kept != nullptr) *kept = times;
}

TEST(ProgramResults, AnInterruptedEndlessRunKeepsTheLastTimes) {
  SignalPlan plan;
  plan.signalNumber = SIGINT;
  plan.when = UsedProcessorTime(kStepsBegunMs);
  plan.untilCaught = true;
  const ProgramRun run = runTavrin({"-tf", "inf"}, plan);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kStarting + kForever + kCreated);
  bool exists = false;
  const std::string bytes = readRunFile(run, "tavrin.kav", &exists);
  ASSERT_TRUE(exists);
  ExpectLastThousandTimes(bytes);
  kav_SaveSeed("resultfile_interrupted_run", Bytes(bytes));
  removeRunDirectory(run);
}

class SecondStopSignal : public testing::TestWithParam<int> {};

// A second stop signal of any kind, from right after the first to a millisecond later,
// comes while the step ends, the results are written or the process ends, and changes
// nothing: every run ends as a stopped run does, with its whole file. The first comes once the
// run takes its steps.
TEST_P(SecondStopSignal, LosesNothing) {
  const int signalNumber = GetParam();
  const int kGapUs[] = {0, 25, 50, 75, 100, 150, 200, 300, 500, 1000};
  for (int gapUs : kGapUs) {
    SCOPED_TRACE(std::to_string(gapUs) + " us apart");
    SignalPlan plan;
    plan.signalNumber = signalNumber;
    plan.when = UsedProcessorTime(kStepsBegunMs);
    plan.untilCaught = true;
    plan.againAfterUs = gapUs;
    const ProgramRun run = runTavrin({"inf"}, plan);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.termSignal, 0);
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.out, kStarting + kForever + kCreated);
    ASSERT_EQ(run.err, "");
    bool exists = false;
    const std::string bytes = readRunFile(run, "tavrin.kav", &exists);
    ASSERT_TRUE(exists);
    ExpectWholeTimes(bytes);
    ASSERT_EQ(SortedEntries(run.dir), std::vector<std::string>{"tavrin.kav"});
    removeRunDirectory(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondStopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Whether a terminal shows a progress line of a run that has taken at least one step: its
// "N steps" with N above 0 (not the "R steps/s" beside it).
bool ShowsAStep(const std::string& terminal) {
  const std::string steps = " steps";
  for (size_t at = terminal.find(steps); at != std::string::npos; at = terminal.find(steps, at + 1)) {
    if (at + steps.size() < terminal.size() && terminal[at + steps.size()] == '/') continue;
    size_t digits = at;
    while (digits > 0 && terminal[digits - 1] >= '0' && terminal[digits - 1] <= '9') --digits;
    if (digits < at && terminal.substr(digits, at - digits).find_first_not_of('0') != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The stop of a command-line time limit, which delivers its signal twice. The limit's timer
// is the one signal timeout takes for it (SIGALRM), sent here once the run shows its steps on
// the terminal; what the terminal keeps after the run is blank but the line that says what the
// file kept of the run's many steps, so no other message was written.
TEST(ProgramResults, StoppedByTimeoutTheRunKeepsItsWholeFile) {
  const char* timeoutPath = "/usr/bin/timeout";
  if (!std::filesystem::exists(timeoutPath)) GTEST_SKIP() << "no timeout command here";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    RunOptions options;
    options.terminal = Terminal::StandardError;
    options.signal.signalNumber = SIGALRM;
    options.signal.untilCaught = true;
    options.signal.when = [](int, const ProgramRun& shown) { return ShowsAStep(shown.terminal); };
    const ProgramRun run =
        runProgram(timeoutPath, {"--preserve-status", "1000", TAVRIN_PATH, "inf"}, options);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.out, kStarting + kForever + kCreated);
    const size_t kept = run.terminal.rfind("tavrin: tavrin.kav holds the last 1000 of ");
    ASSERT_NE(kept, std::string::npos) << run.terminal;
    ASSERT_EQ(run.terminal.find('\n'), run.terminal.size() - 1) << run.terminal;
    const std::string shown = run.terminal.substr(0, kept);
    ASSERT_EQ(shown.back(), '\r') << run.terminal;
    const size_t erased = shown.rfind('\r', shown.size() - 2);
    ASSERT_NE(erased, std::string::npos);
    ASSERT_EQ(shown.find_first_not_of(' ', erased + 1), shown.size() - 1) << run.terminal;
    bool exists = false;
    ExpectWholeTimes(readRunFile(run, "tavrin.kav", &exists));
    ASSERT_TRUE(exists);
    removeRunDirectory(run);
  }
}

// Held at its first line on the terminal, the program takes the signal after its handlers are
// in place and before its first step: it says so, leaves no results file (and no older one),
// and fails. Every stop signal's handler is in place before the program writes anything.
TEST(ProgramResults, AStopBeforeTheFirstStepLeavesNoFileAndFails) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    RunOptions options;
    options.dir = makeRunDirectory();
    ASSERT_FALSE(options.dir.empty());
    WriteFile(options.dir + "/tavrin.kav", "an earlier run's results");
    options.terminal = Terminal::Both;
    options.signal.signalNumber = signalNumber;
    options.signal.untilCaught = true;
    options.signal.holdTerminal = true;
    options.timeoutMs = 10000;
    const ProgramRun run = runTavrin({"inf"}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.terminal,
              "\r\n** starting the model **\r\n"
              "\r\n**May run forever. Model stop time set to infinity.**\r\n"
              "tavrin: stopped before the first step, no results written\r\n");
    EXPECT_TRUE(SortedEntries(run.dir).empty());
    removeRunDirectory(run);
  }
}

// A run started with SIGINT or SIGHUP ignored keeps it ignored: SIGINT as a shell without job
// control (sh -c 'tavrin inf &') starts a background job, so that a Ctrl-C at the terminal
// leaves it running, SIGHUP as nohup starts a program. Held at its first line on the terminal,
// after its handlers are in place and before its first step, the run takes the ignored signal
// and goes on to its end with all its results; SIGTERM still stops it there.
TEST(ProgramResults, AStopSignalIgnoredFromTheStartStaysIgnored) {
  const ProgramRun plain = runTavrin({"-tf", "100"});
  bool exists = false;
  const std::string reference = readRunFile(plain, "tavrin.kav", &exists);
  ASSERT_TRUE(exists);
  removeRunDirectory(plain);
  const std::string kStartingLine = "\r\n** starting the model **\r\n";
  const std::string kCreatedLine = "** created tavrin.kav **\r\n\r\n";
  const struct {
    const char* ignored;
    int signalNumber;
    bool completes;
  } cases[] = {{"INT", SIGINT, true}, {"HUP", SIGHUP, true}, {"INT", SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ignored) + " ignored, signal " + std::to_string(c.signalNumber));
    RunOptions options;
    options.terminal = Terminal::Both;
    options.signal.signalNumber = c.signalNumber;
    options.signal.untilCaught = true;
    options.signal.handlerOf = SIGTERM;
    options.signal.holdTerminal = true;
    options.timeoutMs = 10000;
    const std::string ignoring = std::string("trap '' ") + c.ignored + "; exec \"$0\" -tf 100";
    const ProgramRun run = runProgram("/bin/sh", {"-c", ignoring, TAVRIN_PATH}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    if (c.completes) {
      EXPECT_EQ(run.exitStatus, 0);
      // A loaded machine may hold the run long enough for a progress line between the two.
      EXPECT_EQ(run.terminal.rfind(kStartingLine, 0), 0u) << run.terminal;
      EXPECT_GE(run.terminal.size(), kCreatedLine.size());
      EXPECT_EQ(run.terminal.substr(run.terminal.size() - kCreatedLine.size()), kCreatedLine);
      EXPECT_EQ(readRunFile(run, "tavrin.kav", &exists), reference);
      EXPECT_TRUE(exists);
    } else {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.terminal,
                kStartingLine + "tavrin: stopped before the first step, no results written\r\n");
      EXPECT_TRUE(SortedEntries(run.dir).empty());
    }
    removeRunDirectory(run);
  }
}

// The terminal going away (a closed window, a dropped connection) stops the run as a stop
// signal does: the results are written whole, and only the terminal's text is lost.
TEST(ProgramResults, WhenItsTerminalGoesAwayTheRunStopsWithItsResults) {
  RunOptions options;
  options.terminal = Terminal::StandardError;
  options.timeoutMs = 20000;
  TerminalStep hangUp;
  hangUp.after = "steps/s";
  hangUp.hangUp = true;
  options.script = {hangUp};
  const ProgramRun run = runTavrin({"inf"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kForever + kCreated);
  bool exists = false;
  ExpectLastThousandTimes(readRunFile(run, "tavrin.kav", &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(SortedEntries(run.dir), std::vector<std::string>{"tavrin.kav"});
  removeRunDirectory(run);
}

// Standard output carries messages only: a reader that has gone away (as in "tavrin | true")
// loses them, and the run goes on and ends as it would, with its whole results file.
TEST(ProgramResults, AStandardOutputThatNobodyReadsLosesOnlyTheMessages) {
  RunOptions options;
  options.outputClosed = true;
  const ProgramRun run = runTavrin({}, options);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  bool exists = false;
  EXPECT_EQ(Bytes(readRunFile(run, "tavrin.kav", &exists)), kavtest::DefaultRunFile());
  EXPECT_EQ(SortedEntries(run.dir), std::vector<std::string>{"tavrin.kav"});
  removeRunDirectory(run);
}

// Whoever may create files in the directory cannot block the write with names made ahead of
// time: here every name of the process that a temporary file could once take.
TEST(ProgramResults, NamesMadeAheadOfTimeDoNotBlockTheWrite) {
  const std::string plant =
      ": > \"tavrin.kav.$$.tmp\"; i=1; while [ $i -lt 100 ]; do : > \"tavrin.kav.$$.$i.tmp\"; "
      "i=$((i + 1)); done; exec \"$0\"";
  const ProgramRun run = runProgram("/bin/sh", {"-c", plant, TAVRIN_PATH});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  EXPECT_EQ(run.err, "");
  bool exists = false;
  EXPECT_EQ(Bytes(readRunFile(run, "tavrin.kav", &exists)), kavtest::DefaultRunFile());
  const std::vector<std::string> left = SortedEntries(run.dir);
  EXPECT_EQ(left.size(), 101u);
  for (const std::string& name : left) {
    if (name == "tavrin.kav") continue;
    EXPECT_EQ(std::filesystem::file_size(run.dir + "/" + name), 0u) << name;
  }
  removeRunDirectory(run);
}

// Runs the program as a user without the superuser's rights, in options.dir: as the superuser,
// as user 65534, from a copy of the program that user can reach (the build tree may lie below a
// private home directory); otherwise as the test's own user.
ProgramRun RunUnprivileged(RunOptions options) {
  std::string program = TAVRIN_PATH;
  std::string copyDir;
  if (getuid() == 0) {
    options.userId = 65534;
    EXPECT_EQ(chmod(options.dir.c_str(), 0755), 0);
    copyDir = MakeTempDirectory("tavrin-program");
    EXPECT_FALSE(copyDir.empty());
    EXPECT_EQ(chmod(copyDir.c_str(), 0755), 0);
    program = copyDir + "/tavrin";
    std::filesystem::copy_file(TAVRIN_PATH, program);
    EXPECT_EQ(chmod(program.c_str(), 0755), 0);
  }
  const ProgramRun run = runProgram(program, {}, options);
  if (!copyDir.empty()) std::filesystem::remove_all(copyDir);
  return run;
}

// A results file behind a directory that the run may not search: the lookup's failure is told
// with its reason, the run fails as for any file it cannot write, and what is there is left as
// it is.
TEST(ProgramResults, ALookupThatIsRefusedIsReportedAndFailsTheRun) {
  RunOptions options;
  options.dir = makeRunDirectory();
  ASSERT_FALSE(options.dir.empty());
  const std::string locked = options.dir + "/locked";
  std::filesystem::create_directory(locked);
  WriteFile(locked + "/results.kav", "an earlier run's results");
  std::filesystem::create_symlink("locked/results.kav", options.dir + "/tavrin.kav");
  ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
  const ProgramRun run = RunUnprivileged(options);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, kStarting);
  EXPECT_EQ(run.err,
            "*** Error opening tavrin.kav"
            "*** Error looking up locked/results.kav: Permission denied\n");
  ASSERT_EQ(chmod(locked.c_str(), 0700), 0);
  EXPECT_EQ(ReadFile(locked + "/results.kav"), "an earlier run's results");
  EXPECT_EQ(SortedEntries(options.dir), (std::vector<std::string>{"locked", "tavrin.kav"}));
  removeRunDirectory(run);
}

// In a directory that the run may not write, no temporary file can be made beside the results
// file: the failure is told with its reason, and the run fails with nothing left behind.
TEST(ProgramResults, ATemporaryFileThatCannotBeMadeIsReportedWithItsReason) {
  RunOptions options;
  options.dir = makeRunDirectory();
  ASSERT_FALSE(options.dir.empty());
  ASSERT_EQ(chmod(options.dir.c_str(), 0555), 0);
  const ProgramRun run = RunUnprivileged(options);
  ASSERT_EQ(chmod(options.dir.c_str(), 0700), 0);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, kStarting);
  EXPECT_EQ(run.err,
            "*** Error opening tavrin.kav"
            "*** Error creating a temporary file beside tavrin.kav: Permission denied\n");
  EXPECT_TRUE(SortedEntries(options.dir).empty());
  removeRunDirectory(run);
}

// Twenty copies in one directory, each with a final time of its own: whatever the order in
// which they finish, the file is one run's whole file and no temporary file is left.
TEST(ProgramResults, ConcurrentRunsInOneDirectoryLeaveOneWholeFile) {
  constexpr int kCopies = 20;
  constexpr int kRounds = 25;
  const std::string script =
      "i=0; while [ $i -lt " + std::to_string(kCopies) +
      " ]; do \"$0\" -tf $((200 + i)) & i=$((i + 1)); done; wait";
  std::string everyCopy;
  for (int i = 0; i < kCopies; ++i) everyCopy += kStarting + kCreated;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const ProgramRun run = runProgram("/bin/sh", {"-c", script, TAVRIN_PATH});
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.out, everyCopy);
    ASSERT_EQ(run.err, "");
    ASSERT_EQ(SortedEntries(run.dir), std::vector<std::string>{"tavrin.kav"});
    bool exists = false;
    std::vector<double> times;
    ASSERT_NO_FATAL_FAILURE(
        ExpectLastThousandTimes(readRunFile(run, "tavrin.kav", &exists), &times));
    const double last = times.back();
    ASSERT_TRUE(last >= 200.0 && last <= 200.0 + kCopies - 1 && last == std::round(last)) << last;
    removeRunDirectory(run);
  }
}

// One way for the results file to fail, or not: what stands in the directory before the run,
// the file-size limit the run has, and everything the run leaves.
struct SaveCase {
  const char* what;
  std::function<void(const std::string& dir)> prepare;
  long long fileSizeLimit;
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> left;
  // What the name stands for afterwards, when something is left.
  std::function<bool(const std::string& name)> leftAs;
};

// A run whose results do not reach the file fails, after the usual messages, and leaves no
// results file: neither the new one nor an older one. Under a file-size limit the write fails
// exactly at the file's size, and no signal ends the process. A FIFO nobody reads or a
// directory of the file's name neither holds the run nor is removed.
TEST(ProgramResults, AResultsFileNotWrittenWholeFailsTheRun) {
  const auto nothing = [](const std::string&) {};
  const auto olderFile = [](const std::string& dir) {
    WriteFile(dir + "/tavrin.kav", "an earlier run's results");
  };
  const auto fifo = [](const std::string& dir) {
    ASSERT_EQ(mkfifo((dir + "/tavrin.kav").c_str(), 0600), 0);
  };
  const auto directory = [](const std::string& dir) {
    std::filesystem::create_directory(dir + "/tavrin.kav");
    WriteFile(dir + "/tavrin.kav/inside", "kept");
  };
  const auto theNewFile = [](const std::string& name) {
    return std::filesystem::is_regular_file(name) && std::filesystem::file_size(name) == 3000u;
  };
  const auto aFifo = [](const std::string& name) { return std::filesystem::is_fifo(name); };
  const auto theDirectory = [](const std::string& name) {
    return std::filesystem::is_directory(name) && SortedEntries(name) == std::vector<std::string>{"inside"};
  };
  const std::string writing = "*** Error writing to tavrin.kav";
  const std::string opening = "*** Error opening tavrin.kav";
  const SaveCase cases[] = {
      {"room for the file", olderFile, 3000, 0, kStarting + kCreated, "", {"tavrin.kav"}, theNewFile},
      {"a byte short", nothing, 2999, 1, kStarting, writing, {}, {}},
      {"a byte short, older file", olderFile, 2999, 1, kStarting, writing, {}, {}},
      {"no room", olderFile, 0, 1, kStarting, writing, {}, {}},
      {"a FIFO nobody reads", fifo, -1, 1, kStarting, opening, {"tavrin.kav"}, aFifo},
      {"a directory of the name", directory, -1, 1, kStarting, opening, {"tavrin.kav"}, theDirectory},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.dir = makeRunDirectory();
    ASSERT_FALSE(options.dir.empty());
    ASSERT_NO_FATAL_FAILURE(c.prepare(options.dir));
    options.fileSizeLimit = c.fileSizeLimit;
    options.timeoutMs = 20000;
    const ProgramRun run = runTavrin({}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(SortedEntries(run.dir), c.left);
    if (c.leftAs) {
      EXPECT_TRUE(c.leftAs(options.dir + "/tavrin.kav"));
    }
    removeRunDirectory(run);
  }
}

// A device that takes no bytes, behind a link: the write fails, and neither the link nor the
// device is removed. The device is a node of the test's own, so that a fault here can remove
// nothing of the machine's.
TEST(ProgramResults, AFullDeviceBehindALinkFailsTheRunAndStays) {
  RunOptions options;
  options.dir = makeRunDirectory();
  ASSERT_FALSE(options.dir.empty());
  const std::string reason = MakeDeviceNode(options.dir + "/full", 1, 7);
  if (!reason.empty()) {
    std::filesystem::remove_all(options.dir);
    GTEST_SKIP() << reason;
  }
  std::filesystem::create_symlink("full", options.dir + "/tavrin.kav");
  options.timeoutMs = 20000;
  const ProgramRun run = runTavrin({}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, kStarting);
  EXPECT_EQ(run.err, "*** Error writing to tavrin.kav");
  EXPECT_EQ(SortedEntries(run.dir), (std::vector<std::string>{"full", "tavrin.kav"}));
  EXPECT_TRUE(std::filesystem::is_symlink(options.dir + "/tavrin.kav"));
  EXPECT_EQ(std::filesystem::read_symlink(options.dir + "/tavrin.kav"), "full");
  EXPECT_TRUE(std::filesystem::is_character_file(options.dir + "/full"));
  removeRunDirectory(run);
}

// A link of /proc to an open regular file (here the shell's descriptor 3 on out.kav) is written
// where it is, and cannot be removed as a file of the name would be: when a run leaves no
// results, its write cut short by a file-size limit or its stop coming before the first step,
// the file is left empty, holding neither a part of this run's results nor an earlier run's.
TEST(ProgramResults, AnOpenFileBehindALinkOfProcHoldsNothingWhenNoResultsAreWritten) {
  const std::string kStopped = "tavrin: stopped before the first step, no results written\r\n";
  const struct {
    const char* what;
    const char* finalTime;
    long long fileSizeLimit;
    bool stopBeforeTheFirstStep;
    std::string out;
    std::string err;
    std::string terminal;
  } cases[] = {
      {"a write cut short", "300", 1024, false, kStarting,
       "*** Error writing log variable rt_tout to file tavrin.kav", ""},
      {"a stop before the first step", "inf", -1, true, "", "",
       "\r\n** starting the model **\r\n"
       "\r\n**May run forever. Model stop time set to infinity.**\r\n" + kStopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.dir = makeRunDirectory();
    ASSERT_FALSE(options.dir.empty());
    WriteFile(options.dir + "/out.kav", "an earlier run's results");
    std::filesystem::create_symlink("/proc/self/fd/3", options.dir + "/tavrin.kav");
    options.fileSizeLimit = c.fileSizeLimit;
    options.timeoutMs = 20000;
    if (c.stopBeforeTheFirstStep) {
      options.terminal = Terminal::Both;
      options.signal.signalNumber = SIGTERM;
      options.signal.untilCaught = true;
      options.signal.holdTerminal = true;
    }
    const ProgramRun run =
        runProgram("/bin/sh", {"-c", "exec 3<>out.kav; exec \"$0\" -tf \"$1\"", TAVRIN_PATH, c.finalTime}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.terminal, c.terminal);
    bool exists = false;
    EXPECT_EQ(readRunFile(run, "out.kav", &exists), "");
    EXPECT_TRUE(exists);
    EXPECT_EQ(std::filesystem::read_symlink(options.dir + "/tavrin.kav"), "/proc/self/fd/3");
    EXPECT_EQ(SortedEntries(run.dir), (std::vector<std::string>{"out.kav", "tavrin.kav"}));
    removeRunDirectory(run);
  }
}

TEST(ProgramResults, ThroughASymbolicLinkTheTargetIsReplaced) {
  const ProgramRun plain = runTavrin({});
  bool exists = false;
  const std::string reference = readRunFile(plain, "tavrin.kav", &exists);
  ASSERT_TRUE(exists);
  removeRunDirectory(plain);

  RunOptions options;
  options.dir = makeRunDirectory();
  ASSERT_FALSE(options.dir.empty());
  std::filesystem::create_directory(options.dir + "/kept");
  WriteFile(options.dir + "/kept/results.kav", "an earlier run's results");
  std::filesystem::create_symlink("kept/results.kav", options.dir + "/tavrin.kav");
  const ProgramRun run = runTavrin({}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_symlink(options.dir + "/tavrin.kav"));
  EXPECT_EQ(readRunFile(run, "kept/results.kav", &exists), reference);
  EXPECT_EQ(SortedEntries(options.dir + "/kept"), std::vector<std::string>{"results.kav"});
  removeRunDirectory(run);
}

}  // namespace
