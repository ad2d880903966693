// The results file of the real program, from outside.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/resultfile/kav_check.h"
#include "tests/tools/kav_seed.h"

namespace {

const std::string kStarting = "\n** starting the model **\n";
const std::string kCreated = "** created tavrin.kav **\n\n";

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

int32_t WordAt(const std::string& bytes, size_t offset) {
  int32_t v;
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

  std::string header = "KAVREN 5.0 KAV-file";
  header.resize(124, ' ');
  header += std::string("\x00\x01\x49\x4D", 4);
  EXPECT_EQ(bytes.substr(0, 128), header);
  const std::pair<size_t, int32_t> words[] = {{128, 14}, {132, 2864}, {136, 6},  {140, 8},
                                              {144, 6},  {148, 0},    {152, 5},  {156, 8},
                                              {160, 351}, {164, 1},   {168, 1},  {172, 7},
                                              {184, 9},  {188, 2808}};
  for (const auto& [offset, value] : words) EXPECT_EQ(WordAt(bytes, offset), value) << offset;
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

TEST(ProgramResults, AnInterruptedEndlessRunKeepsTheLastTimes) {
  SignalPlan plan;
  plan.signalNumber = SIGINT;
  plan.delayMs = 1000;  // well after start-up, even on a loaded machine
  plan.untilCaught = true;
  const ProgramRun run = runTavrin({"-tf", "inf"}, plan);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kStarting + "\n**May run forever. Model stop time set to infinity.**\n" + kCreated);
  bool exists = false;
  const std::string bytes = readRunFile(run, "tavrin.kav", &exists);
  ASSERT_TRUE(exists);
  const KavFile file = DecodeChecked(Bytes(bytes));
  ASSERT_EQ(file.variables.size(), 1u);
  const std::vector<double> times = Values(file.variables[0].real);
  ASSERT_EQ(times.size(), 1000u) << "the run should have wrapped its 1000-row buffer";
  // Oldest first and without a gap: the 1000 steps before the stop.
  const double first = std::round(times[0] / 0.2);
  ASSERT_GE(first, 1.0);
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_EQ(times[i], (first + static_cast<double>(i)) * 0.2) << i;
  }
  kav_SaveSeed("resultfile_interrupted_run", Bytes(bytes));
  removeRunDirectory(run);
}

}  // namespace
