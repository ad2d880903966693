// kavdump's input files: one that is no results file at all, one that is no regular file, and one
// that changes while kavdump reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/support/open_hook.h"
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

// Every mode refuses what is not a regular file at once, before it opens it: a FIFO that nobody
// writes would hold the open forever, a socket refuses to be opened, and a device may act when
// it is opened.
void ExpectRefusedInEveryMode(const std::string& path, const std::string& sound) {
  const std::vector<std::vector<std::string>> modes = {
      {path},       {"--check", path}, {"-v", "x", path},     {"--csv", "x", path},
      {"--plot", "x", path}, {"--plot", "x", path, "-o", path + ".svg"}, {"--compare", sound, path},
      {"--compare", path, sound}};
  for (const std::vector<std::string>& args : modes) {
    SCOPED_TRACE(args.size() == 1 ? "the listing" : args[0]);
    RunOptions options;
    options.timeoutMs = 20000;
    const ProgramRun run = runProgram(KAVDUMP_PATH, args, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: cannot read " + path + ": not a regular file\n");
    removeRunDirectory(run);
  }
  EXPECT_FALSE(fs::exists(path + ".svg"));
}

TEST_F(KavdumpInputTest, AFifoOrASocketIsRefusedAtOnce) {
  const std::string sound = Write("tavrin.kav", kavtest::DefaultRunFile());
  const std::string fifo = (dir_ / "fifo.kav").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    SCOPED_TRACE("a FIFO");
    ExpectRefusedInEveryMode(fifo, sound);
  }
  const std::string socketPath = (dir_ / "socket.kav").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  {
    SCOPED_TRACE("a socket");
    ExpectRefusedInEveryMode(socketPath, sound);
  }
  close(listener);
}

TEST_F(KavdumpInputTest, ADeviceIsRefusedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make a device node (mknod)";
  const std::string sound = Write("tavrin.kav", kavtest::DefaultRunFile());
  // Private nodes: a copy of the null device, and one of a device number that no driver ever
  // serves, whose open would fail with "No such device or address".
  const struct {
    const char* what;
    dev_t number;
  } devices[] = {{"the null device", makedev(1, 3)}, {"no driver's device", makedev(0, 0)}};
  for (const auto& d : devices) {
    SCOPED_TRACE(d.what);
    const std::string device = (dir_ / "device.kav").string();
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, d.number), 0);
    ExpectRefusedInEveryMode(device, sound);
    fs::remove(device);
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
// while it prints (for --compare, either of its two files); none ends by a signal.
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
      {big}, {"-v", "x", big}, {"--csv", "x", big}, {"--plot", "x", big},
      {"--compare", big, other}, {"--compare", other, big}};
  for (const auto& c : changes) {
    for (const std::vector<std::string>& args : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + args[0] + (args[0] == "--compare" && args[2] == big ? " B" : ""));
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

// The image drawn from a file that changed while it was read is never put in place. Here the
// file is cut short just before kavdump makes its new file beside OUT (by a hook in kavdump's
// open), after it has checked the file and before it draws from it. The change is reported, the
// new file is removed, and an older OUT stays as it was; without one, none is left.
TEST_F(KavdumpInputTest, AnImageOfAFileThatChangedIsNeverPutInPlace) {
  std::vector<double> values(100000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) / 7;
  const std::vector<uint8_t> bytes = kavtest::File({kavtest::Doubles("x", {100000, 1}, values)});
  const std::string big = (dir_ / "big.kav").string();
  const std::string image = (dir_ / "plot.svg").string();
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "an older image" : "no older image");
    WriteFile(big, bytes);
    if (older) WriteFile(image, "an older image");
    RunOptions options;
    options.dir = dir_.string();
    options.timeoutMs = 20000;
    const ProgramRun run = runProgram(
        kEnvPath,
        WithOpenHook(KAVDUMP_PATH, {"--plot", "x", big, "-o", image},
                     {"TAVRIN_HOOK_PREFIX=plot.svg.", "TAVRIN_HOOK_CUT=" + big}),
        options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: " + big + ": the file changed while it was read\n");
    EXPECT_EQ(fs::file_size(big), 4096u) << "the hook did not cut the file";
    if (older) {
      EXPECT_EQ(ReadFile(image), "an older image");
      EXPECT_EQ(SortedEntries(dir_.string()), (std::vector<std::string>{"big.kav", "plot.svg"}));
    } else {
      EXPECT_EQ(SortedEntries(dir_.string()), std::vector<std::string>{"big.kav"});
    }
    fs::remove(image);
  }
}

}  // namespace
