// Both programs put their output file in place by the same rules, seen from outside: what its
// name stands for (nothing yet, a file with its mode and owner, a link, another user's link in a
// shared directory, a link of /proc, a FIFO, a device, a directory, the file being read) decides
// where the bytes go and what is left afterwards; the new file is made under a name of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/support/open_hook.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// A results file of 20000 samples that change at every step: its plot is tens of kilobytes.
std::vector<uint8_t> BigFile() {
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) values.push_back((i * 7919) % 1000 * 0.001);
  return kavtest::File({kavtest::Doubles("v", {20000, 1}, values)});
}

// One of the two programs, writing its output under the name output in its working directory.
struct Program {
  const char* what;
  std::string path;
  std::string output;
  std::vector<std::string> args;
  // Args that write more than the smallest pipe holds; with stopped, the run is an endless one
  // that a SIGINT ends.
  std::vector<std::string> bigArgs;
  bool stopped;
  std::string out;  // standard output when the file was written
  int failure;      // the exit status when it was not, with this standard output
  std::string failedOut;
  std::string failedBigOut;
  std::string directoryError;
  std::string brokenPipeError;
  // What it says of a link that it does not follow; a %s stands for where it met the link.
  std::string linkRefused;
  bool readsInput;  // reads in.kav and big.kav from its working directory
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.what; }

const Program kTavrin{"Tavrin", TAVRIN_PATH, "tavrin.kav", {}, {"inf"}, true,
                      kStarting + kCreated, 1, kStarting, kStarting + kForever,
                      "*** Error opening tavrin.kav",
                      "*** Error writing log variable rt_tout to file tavrin.kav",
                      "*** Error opening tavrin.kav*** Error looking up %s: a link of another user "
                      "in a shared directory\n",
                      false};
const Program kKavdump{"Kavdump", KAVDUMP_PATH, "plot.svg",
                       {"--plot", "rt_tout", "in.kav", "-o", "plot.svg"},
                       {"--plot", "v", "big.kav", "-o", "plot.svg"}, false, "", 2, "", "",
                       "kavdump: cannot write plot.svg: Is a directory\n",
                       "kavdump: cannot write plot.svg: Broken pipe\n",
                       "kavdump: cannot write plot.svg: a link of another user in a shared "
                       "directory\n",
                       true};

// Reads a FIFO from before the program opens it, in a thread of its own: everything, or the
// first leaveAfter bytes through a pipe as small as the system allows, and then it leaves.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path, size_t leaveAfter = SIZE_MAX)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (leaveAfter != SIZE_MAX && fd_ >= 0) small_ = fcntl(fd_, F_SETPIPE_SZ, 4096) == 4096;
    thread_ = std::thread([this, leaveAfter] { Read(leaveAfter); });
  }
  ~FifoReader() { Join(); }
  bool ready() const { return fd_ >= 0 && small_; }
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  void Read(size_t leaveAfter) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Before a writer has come, poll reports nothing, not even the end.
    while (fd_ >= 0 && bytes_.size() < leaveAfter && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, leaveAfter - bytes_.size()));
      if (n == 0) break;
      if (n > 0) bytes_.append(buffer, static_cast<size_t>(n));
    }
    if (fd_ >= 0) close(fd_);
  }

  int fd_;
  bool small_ = true;
  std::string bytes_;
  std::thread thread_;
};

class OutputPlace : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    dir_ = makeRunDirectory();
    ASSERT_FALSE(dir_.empty());
    // What the program writes where nothing is in its way: the results of this build's
    // logging profile, or the plot on standard output.
    const Program& p = GetParam();
    if (!p.readsInput) {
      const ProgramRun plain = runProgram(p.path, p.args);
      ASSERT_EQ(plain.exitStatus, 0);
      expected_ = readRunFile(plain, p.output, nullptr);
      removeRunDirectory(plain);
      return;
    }
    WriteFile(At("in.kav"), kavtest::DefaultRunFile());
    WriteFile(At("big.kav"), BigFile());
    const ProgramRun plot = runProgram(p.path, {"--plot", "rt_tout", At("in.kav")});
    ASSERT_EQ(plot.exitStatus, 0);
    expected_ = plot.out;
    removeRunDirectory(plot);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  std::string Output() const { return At(GetParam().output); }

  ProgramRun Run(bool big = false) const {
    const Program& p = GetParam();
    RunOptions options;
    options.dir = dir_;
    options.timeoutMs = 20000;
    if (big && p.stopped) {
      options.signal.signalNumber = SIGINT;
      options.signal.when = UsedProcessorTime(kStepsBegunMs);
      options.signal.untilCaught = true;
    }
    const ProgramRun run = runProgram(p.path, big ? p.bigArgs : p.args, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    return run;
  }

  // A run that wrote its output: the usual messages and nothing else.
  void ExpectWritten(const ProgramRun& run) const {
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
  }

  // What the directory holds besides the program's own inputs.
  std::vector<std::string> Left() const {
    std::vector<std::string> left;
    for (const std::string& name : SortedEntries(dir_)) {
      if (!GetParam().readsInput || (name != "in.kav" && name != "big.kav")) left.push_back(name);
    }
    return left;
  }

  std::string dir_;
  std::string expected_;
};

// Made beside where it belongs and renamed there, a new file has the mode that any new file
// gets under the process's umask (022 here).
TEST_P(OutputPlace, ANewFileGetsTheModeOfEveryNewFile) {
  ExpectWritten(Run());
  EXPECT_EQ(ReadFile(Output()), expected_);
  EXPECT_EQ(fs::status(Output()).permissions(), fs::perms(0644));
  EXPECT_EQ(Left(), std::vector<std::string>{GetParam().output});
}

// A file replaced keeps its permissions, and its owner where the process may give the new one
// away, as the superuser may; a set-user-ID, set-group-ID or sticky bit was the older content's
// and is not kept.
TEST_P(OutputPlace, AReplacedFileKeepsItsPermissionsAndOwner) {
  const bool root = getuid() == 0;
  const struct {
    mode_t before;
    mode_t after;
  } modes[] = {{0600, 0600}, {0440, 0440}, {0777, 0777}, {04755, 0755}, {02750, 0750},
               {01644, 0644}, {07777, 0777}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.before);
    WriteFile(Output(), "an older file");
    ASSERT_EQ(chmod(Output().c_str(), mode.before), 0);
    if (root) {
      ASSERT_EQ(chown(Output().c_str(), 1234, 5678), 0);
      // chown takes the set-ID bits away again.
      ASSERT_EQ(chmod(Output().c_str(), mode.before), 0);
    }
    ExpectWritten(Run());
    EXPECT_EQ(ReadFile(Output()), expected_);
    struct stat status {};
    ASSERT_EQ(stat(Output().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode.after);
    EXPECT_EQ(status.st_uid, root ? 1234u : getuid());
    EXPECT_EQ(status.st_gid, root ? 5678u : getgid());
    EXPECT_EQ(Left(), std::vector<std::string>{GetParam().output});
  }
}

// Through a link the file it leads to is replaced and the link stays, also when the target's
// name is as long as a name may be and leaves no room to add to it.
TEST_P(OutputPlace, ThroughALinkTheTargetIsReplacedAndTheLinkStays) {
  for (const std::string& target : {std::string("older.kav"), std::string(255, 'n')}) {
    SCOPED_TRACE(target.size());
    fs::create_directory(At("kept"));
    WriteFile(At("kept/" + target), "an older file");
    fs::create_symlink("kept/" + target, Output());
    ExpectWritten(Run());
    EXPECT_TRUE(fs::is_symlink(Output()));
    EXPECT_EQ(fs::read_symlink(Output()), "kept/" + target);
    EXPECT_EQ(ReadFile(At("kept/" + target)), expected_);
    EXPECT_EQ(SortedEntries(At("kept")), std::vector<std::string>{target});
    fs::remove_all(At("kept"));
    fs::remove(Output());
  }
}

// In a directory that everyone may write to and only a name's owner may remove it from (sticky
// and world-writable, as /tmp), a link is followed only when it is the program's user's own or
// the directory owner's, as the kernel has it for the links it follows itself: another user's
// link there may have been made to have the program write where that user may not. It is
// refused, also when another link leads to it, and the file it leads to is untouched; at the
// rule's edges (a directory that is not sticky, or not writable by all, or the directory
// owner's link) the link is followed. The kernel's own protection plays no part: the programs
// read their links themselves.
TEST_P(OutputPlace, ALinkOfAnotherUserInASharedDirectoryIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only the superuser can give a link to another user (chown -h)";
  }
  const Program& p = GetParam();
  constexpr uid_t kRoot = 0;
  constexpr uid_t kOther = 65534;
  constexpr uid_t kThird = 1234;
  const struct {
    const char* what;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t linkOwner;
    bool throughOwnLink;  // the name is the program's user's link to the link judged
    bool followed;
  } cases[] = {
      {"another user's link", 01777, kRoot, kOther, false, false},
      {"a link of neither", 01777, kOther, kThird, false, false},
      {"another user's link behind one's own", 01777, kRoot, kOther, true, false},
      {"one's own link", 01777, kRoot, kRoot, false, true},
      {"the directory owner's link", 01777, kOther, kOther, false, true},
      {"not sticky", 0777, kRoot, kOther, false, true},
      {"not writable by all", 01775, kRoot, kOther, false, true},
  };
  const std::string victim = At("rootonly/victim");
  fs::create_directory(At("rootonly"));
  ASSERT_EQ(chmod(At("rootonly").c_str(), 0700), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(victim, "precious");
    const std::string judged = c.throughOwnLink ? "hop" : p.output;
    fs::create_symlink("rootonly/victim", At(judged));
    ASSERT_EQ(lchown(At(judged).c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    if (c.throughOwnLink) fs::create_symlink("hop", Output());
    ASSERT_EQ(chown(dir_.c_str(), c.directoryOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(dir_.c_str(), c.directoryMode), 0);
    const ProgramRun run = Run();
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir_.c_str(), kRoot, static_cast<gid_t>(-1)), 0);
    if (c.followed) {
      ExpectWritten(run);
      EXPECT_EQ(ReadFile(victim), expected_);
    } else {
      std::string refused = p.linkRefused;
      const size_t at = refused.find("%s");
      if (at != std::string::npos) refused.replace(at, 2, judged);
      EXPECT_EQ(run.exitStatus, p.failure);
      EXPECT_EQ(run.out, p.failedOut);
      EXPECT_EQ(run.err, refused);
      EXPECT_EQ(ReadFile(victim), "precious");
    }
    EXPECT_EQ(fs::read_symlink(At(judged)), "rootonly/victim");
    EXPECT_EQ(SortedEntries(At("rootonly")), std::vector<std::string>{"victim"});
    std::vector<std::string> left = {"rootonly", p.output};
    if (c.throughOwnLink) left.push_back("hop");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Left(), left);
    fs::remove(Output());
    fs::remove(At("hop"));
  }
}

// The new file is made under a name of its own, exclusively: a link that someone makes under
// that very name just before the program opens it (here a hook in the program's open makes it)
// is neither opened nor followed. The file it leads to is untouched, the write goes on under
// another name, and the link, which is not the program's, is left where it was made.
TEST_P(OutputPlace, TheNewFileIsMadeExclusivelyUnderItsName) {
  const Program& p = GetParam();
  const std::string victim = At("victim");
  WriteFile(victim, "precious");
  RunOptions options;
  options.dir = dir_;
  options.timeoutMs = 20000;
  const std::vector<std::string> hook = {"TAVRIN_HOOK_PREFIX=" + p.output + ".",
                                         "TAVRIN_HOOK_LINK=" + victim};
  const ProgramRun run = runProgram(kEnvPath, WithOpenHook(p.path, p.args, hook), options);
  ExpectWritten(run);
  EXPECT_EQ(ReadFile(Output()), expected_);
  EXPECT_EQ(ReadFile(victim), "precious");
  std::vector<std::string> planted;
  for (const std::string& name : Left()) {
    if (name != p.output && name != "victim") planted.push_back(name);
  }
  ASSERT_EQ(planted.size(), 1u) << "the hook made no link";
  EXPECT_EQ(planted[0].rfind(p.output + ".", 0), 0u) << planted[0];
  EXPECT_EQ(fs::read_symlink(At(planted[0])), victim);
}

// A link of /proc to an open file, as /dev/stdout leads to the process's descriptor 1, stands
// for that open file, which is written where it is, from its start, even when it no longer has a
// name: nothing is made under the text the link reads as (a name followed by " (deleted)").
TEST_P(OutputPlace, ALinkOfProcToAnOpenFileIsWrittenWhereItIs) {
  const Program& p = GetParam();
  WriteFile(At("older"), std::string(100000, 'x'));
  fs::create_symlink("/proc/self/fd/3", Output());
  std::vector<std::string> shell = {
      "-c", "exec 3<>older && rm older && \"$0\" \"$@\"; status=$?; cat <&3 >copy; exit $status",
      p.path};
  shell.insert(shell.end(), p.args.begin(), p.args.end());
  RunOptions options;
  options.dir = dir_;
  options.timeoutMs = 20000;
  ExpectWritten(runProgram("/bin/sh", shell, options));
  EXPECT_EQ(ReadFile(At("copy")), expected_);
  EXPECT_TRUE(fs::is_symlink(Output()));
  std::vector<std::string> left = {"copy", p.output};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Left(), left);
}

TEST_P(OutputPlace, AFifoIsWrittenWhereItIsAndStays) {
  ASSERT_EQ(mkfifo(Output().c_str(), 0600), 0);
  FifoReader reader(Output());
  ExpectWritten(Run());
  EXPECT_EQ(reader.Join(), expected_);
  EXPECT_TRUE(fs::is_fifo(Output()));
  EXPECT_EQ(Left(), std::vector<std::string>{GetParam().output});
}

// A FIFO whose reader leaves before the end is a write that failed, reported as every other;
// no signal ends the program, and the FIFO stays.
TEST_P(OutputPlace, AFifoWhoseReaderLeavesEarlyIsAFailedWrite) {
  ASSERT_EQ(mkfifo(Output().c_str(), 0600), 0);
  FifoReader reader(Output(), 100);
  ASSERT_TRUE(reader.ready());
  const ProgramRun run = Run(true);
  EXPECT_EQ(reader.Join().size(), 100u);
  EXPECT_EQ(run.exitStatus, GetParam().failure);
  EXPECT_EQ(run.out, GetParam().failedBigOut);
  // A profile that logs structure variables tells of the first of them too.
  EXPECT_EQ(run.err.rfind(GetParam().brokenPipeError, 0), 0u) << run.err;
  EXPECT_TRUE(fs::is_fifo(Output()));
  EXPECT_EQ(Left(), std::vector<std::string>{GetParam().output});
}

// A device of the name (a null device of the test's own) is written where it is and stays a
// device.
TEST_P(OutputPlace, ADeviceIsWrittenWhereItIsAndStays) {
  const std::string reason = MakeDeviceNode(Output(), 1, 3);
  if (!reason.empty()) GTEST_SKIP() << reason;
  ExpectWritten(Run());
  EXPECT_TRUE(fs::is_character_file(Output()));
  EXPECT_EQ(Left(), std::vector<std::string>{GetParam().output});
}

TEST_P(OutputPlace, ADirectoryIsRefusedAndLeftAlone) {
  fs::create_directory(Output());
  WriteFile(Output() + "/inside", "kept");
  const ProgramRun run = Run();
  EXPECT_EQ(run.exitStatus, GetParam().failure);
  EXPECT_EQ(run.out, GetParam().failedOut);
  EXPECT_EQ(run.err, GetParam().directoryError);
  EXPECT_EQ(SortedEntries(Output()), std::vector<std::string>{"inside"});
  EXPECT_EQ(Left(), std::vector<std::string>{GetParam().output});
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputPlace, ::testing::Values(kTavrin, kKavdump),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           return std::string(info.param.what);
                         });

// The file plotted is never written over, by its name, through a link or under another name
// of the same file: the plot is refused and the file is as it was.
TEST(KavdumpOutput, TheFileReadIsRefusedAndUntouched) {
  const std::string dir = makeRunDirectory();
  ASSERT_FALSE(dir.empty());
  const std::vector<uint8_t> input = kavtest::DefaultRunFile();
  WriteFile(dir + "/in.kav", input);
  fs::create_symlink("in.kav", dir + "/link.kav");
  fs::create_hard_link(dir + "/in.kav", dir + "/same.kav");
  for (const std::string output : {"in.kav", "link.kav", "same.kav"}) {
    SCOPED_TRACE(output);
    RunOptions options;
    options.dir = dir;
    const ProgramRun run = runProgram(KAVDUMP_PATH, {"--plot", "rt_tout", "in.kav", "-o", output}, options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: cannot write " + output + ": it is the input file\n");
    EXPECT_EQ(ReadFileBytes(dir + "/in.kav"), input);
    EXPECT_TRUE(fs::is_symlink(dir + "/link.kav"));
    EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"in.kav", "link.kav", "same.kav"}));
  }
  fs::remove_all(dir);
}

// -o /dev/stdout writes to the open file of the standard output, here a pipe, as without -o.
// The name is a link of the test's own that leads where /dev/stdout leads, so that a fault in
// putting the file in place can replace nothing of the machine's.
TEST(KavdumpOutput, DevStdoutIsTheStandardOutputsOpenFile) {
  const std::string dir = makeRunDirectory();
  ASSERT_FALSE(dir.empty());
  WriteFile(dir + "/in.kav", kavtest::DefaultRunFile());
  fs::create_symlink("/proc/self/fd/1", dir + "/stdout");
  RunOptions options;
  options.dir = dir;
  const ProgramRun plain = runProgram(KAVDUMP_PATH, {"--plot", "rt_tout", "in.kav"}, options);
  ASSERT_EQ(plain.exitStatus, 0);
  const ProgramRun run =
      runProgram(KAVDUMP_PATH, {"--plot", "rt_tout", "in.kav", "-o", "stdout"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, plain.out);
  EXPECT_EQ(SortedEntries(dir), (std::vector<std::string>{"in.kav", "stdout"}));
  EXPECT_EQ(fs::read_symlink(dir + "/stdout"), "/proc/self/fd/1");
  fs::remove_all(dir);
}

}  // namespace
