// kavdump's input files: one that is no results file at all, and one that changes while
// kavdump reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/support/test_files.h"
#include "tests/tools/kavdump_run.h"

namespace {

namespace fs = std::filesystem;

class KavdumpInputTest : public KavdumpRun {};

TEST_F(KavdumpInputTest, AFileThatIsNoResultsFileSaysSo) {
  std::string table = "time,x\n";
  for (int i = 0; i < 20; ++i) table += std::to_string(i) + ",0.5\n";
  const std::string text = Write("table_bad.kav", std::vector<uint8_t>(table.begin(), table.end()));
  const std::string shortFile = Write("short_bad.kav", std::vector<uint8_t>(10, 'K'));
  const std::string sound = Write("tavrin.kav", kavtest::DefaultRunFile());
  const std::string none = ": not a results file (expected the header text to begin with \"KAVREN\")\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{text}, 1, text + none},
      {{"--check", text}, 1, text + none},
      {{"-v", "x", text}, 1, text + none},
      {{"--csv", "x", text}, 1, text + none},
      {{"--plot", "x", text}, 1, text + none},
      {{"--compare", sound, text}, 2, text + none},
      {{"--check", shortFile}, 1,
       shortFile + ": not a results file (expected a 128-byte header, but the file has only 10 bytes)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = Kavdump(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: " + c.err);
  }
}

// How a run of kavdump ended.
struct Ending {
  int exitStatus = -1;
  int termSignal = 0;
  std::string err;
};

// Runs kavdump with its standard output on a pipe of one page that is not read until kavdump
// has filled it: kavdump then waits in a write, in the middle of its mode, with more to read
// and print. change() runs there; then the output is read to its end.
Ending RunChangedMidway(const std::vector<std::string>& args, const std::string& errPath,
                        const std::function<void()>& change) {
  Ending ending;
  int out[2];
  if (pipe(out) != 0) return ending;
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  const int capacity = fcntl(out[0], F_GETPIPE_SZ);
  std::vector<char*> argv = {const_cast<char*>(KAVDUMP_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (err < 0 || in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      _exit(127);
    }
    close(out[0]);
    execv(KAVDUMP_PATH, argv.data());
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  bool ended = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int held = 0; held < capacity;) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended || ioctl(out[0], FIONREAD, &held) != 0 || std::chrono::steady_clock::now() > giveUp) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(ended) << "kavdump ended before it filled its output";
  change();
  char buffer[65536];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  if (!ended) waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ending.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.termSignal = WTERMSIG(status);
  ending.err = ReadFile(errPath);
  return ending;
}

// A file cut short or written while kavdump reads it is reported, in every mode that reads
// while it prints; none ends by a signal.
TEST_F(KavdumpInputTest, AFileThatChangesWhileReadIsReported) {
  // "x", 100000 x 1 doubles (800 kB), then 2000 1 x 1 variables; the other file's small ones
  // hold other values, so that each one differs.
  std::vector<double> values(100000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) / 7;
  std::vector<kavtest::TestMatrix> variables = {kavtest::Doubles("x", {100000, 1}, values)};
  std::vector<kavtest::TestMatrix> others = variables;
  for (int i = 0; i < 2000; ++i) {
    variables.push_back(kavtest::Doubles("v" + std::to_string(i), {1, 1}, {1.0 * i}));
    others.push_back(kavtest::Doubles("v" + std::to_string(i), {1, 1}, {-1.0 * i}));
  }
  const std::vector<uint8_t> bytes = kavtest::File(variables);
  const std::string other = Write("other.kav", kavtest::File(others));
  const std::string big = (dir_ / "big.kav").string();
  const std::string errPath = (dir_ / "err.txt").string();
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"cut short", [&] { fs::resize_file(big, 4096); }},
      // The same size, other bytes: as a writer that rewrites the file in place.
      {"written", [&] { WriteFile(big, std::vector<uint8_t>(bytes.size(), 0)); }},
  };
  const std::vector<std::vector<std::string>> modes = {
      {big}, {"-v", "x", big}, {"--csv", "x", big}, {"--plot", "x", big}, {"--compare", big, other}};
  for (const auto& c : changes) {
    for (const std::vector<std::string>& args : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + args[0]);
      WriteFile(big, bytes);
      // Long enough ago that a write now shows in the modification time.
      fs::last_write_time(big, fs::file_time_type::clock::now() - std::chrono::hours(1));
      const Ending ending = RunChangedMidway(args, errPath, c.change);
      EXPECT_EQ(ending.termSignal, 0);
      EXPECT_EQ(ending.exitStatus, 2);
      EXPECT_EQ(ending.err, "kavdump: " + big + ": the file changed while it was read\n");
    }
  }
}

}  // namespace
