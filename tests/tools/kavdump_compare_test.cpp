// kavdump --compare: pairs of small files that agree or differ in every way it reports, and
// whole runs of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/tools/kavdump_run.h"

namespace {

using kavtest::TestMatrix;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TestMatrix Signals(const std::vector<std::string>& fieldNames, std::vector<TestMatrix> fields) {
  return kavtest::Struct("signals", {1, 1}, fieldNames, std::move(fields));
}

// A structure variable with time and one signal labelled label.
TestMatrix Logged(const std::string& label, const std::vector<double>& values) {
  return kavtest::Struct(
      "s", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {3, 1}, {0, 0.2, 0.4}),
       Signals({"values", "dimensions", "label"},
               {kavtest::Doubles("values", {3, 1}, values), kavtest::Doubles("dimensions", {1, 1}, {1}),
                kavtest::Chars("label", label)})});
}

std::vector<TestMatrix> Base() {
  return {kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 2.5}), Logged("sig", {1, 2, 3})};
}

const std::string kAllAgree =
    "x: agrees\n"
    "s.time: agrees\n"
    "s.signals.values: agrees\n"
    "s.signals.dimensions: agrees\n"
    "s.signals.label: agrees\n";

struct Pair {
  const char* what;
  std::vector<TestMatrix> a;
  std::vector<TestMatrix> b;
  std::vector<std::string> options;
  int status;
  std::string out;
};

std::vector<TestMatrix> With(std::vector<TestMatrix> variables, size_t i, TestMatrix changed) {
  variables[i] = std::move(changed);
  return variables;
}

using KavdumpCompare = KavdumpRun;

TEST_F(KavdumpCompare, ReportsEachDifferenceAndASummary) {
  const double above = std::nextafter(1.5, 2.0);
  TestMatrix single = kavtest::Numeric<float>("x", 7, 7, {3, 1}, {0.5f, 1.5f, 2.5f});
  TestMatrix complex = kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 2.5});
  complex.flags |= 2048;
  complex.imag = kavtest::Bytes(std::vector<double>{0, 0, 0});
  TestMatrix noLabel = kavtest::Struct(
      "s", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {3, 1}, {0, 0.2, 0.4}),
       Signals({"values", "dimensions"},
               {kavtest::Doubles("values", {3, 1}, {1, 2, 3}), kavtest::Doubles("dimensions", {1, 1}, {1})})});
  std::vector<double> states(15, 0.25);
  const std::vector<TestMatrix> timeProfile = {kavtest::Doubles("rt_tout", {3, 1}, {0, 0.2, 0.4})};
  const std::vector<TestMatrix> statesProfile = {kavtest::Doubles("rt_tout", {3, 1}, {0, 0.2, 0.4}),
                                                 kavtest::Doubles("rt_xout", {3, 5}, states),
                                                 kavtest::Doubles("rt_xFinal", {1, 5}, {1, 2, 3, 4, 5})};
  const std::string agreeSummary =
      "summary: 2 variables, 5 matrices, 13 elements compared; 0 differences, 0 elements differ\n";
  const std::vector<Pair> pairs = {
      {"identical", Base(), Base(), {}, 0, kAllAgree + agreeSummary},
      {"one unit in the last place", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, above, 2.5})),
       Base(), {}, 1,
       "x: 1 of 3 elements differ; first at [1,0]: 1.5000000000000002 against 1.5; largest "
       "difference 2.2204460492503131e-16, relative 1.4802973661668753e-16\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"one unit in the last place, within --rtol",
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, above, 2.5})), Base(), {"--rtol", "1e-15"}, 0,
       kAllAgree + agreeSummary},
      {"just outside --atol", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, 1.75, 2.5})), Base(),
       {"--atol", "0.2499"}, 1,
       "x: 1 of 3 elements differ; first at [1,0]: 1.75 against 1.5; largest difference 0.25, "
       "relative 0.16666666666666666\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"exactly at --atol", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, 1.75, 2.5})), Base(),
       {"--atol", "0.25"}, 0, kAllAgree + agreeSummary},
      {"NaN against NaN", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {kNaN, 1.5, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {kNaN, 1.5, 2.5})), {}, 0, kAllAgree + agreeSummary},
      {"NaN against NaN with a tolerance", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {kNaN, 1.5, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {-kNaN, 1.5, 2.5})), {"--atol", "0"}, 0,
       kAllAgree + agreeSummary},
      {"-0 against +0", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {-0.0, 1.5, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.0, 1.5, 2.5})), {}, 1,
       "x: 1 of 3 elements differ; first at [0,0]: -0 against 0; largest difference 0, relative 0\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"-0 against +0 with a tolerance", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {-0.0, 1.5, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.0, 1.5, 2.5})), {"--rtol", "0"}, 0,
       kAllAgree + agreeSummary},
      {"a value against zero", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 1})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0, 1.5, 0})), {}, 1,
       "x: 2 of 3 elements differ; first at [0,0]: 0.5 against 0; largest difference 1, relative inf\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 2 elements differ\n"},
      {"a missing field", With(Base(), 1, noLabel), Base(), {}, 1,
       "x: agrees\ns.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\n"
       "s.signals.label: only in B\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"a different shape", With(Base(), 0, kavtest::Doubles("x", {1, 3}, {0.5, 1.5, 2.5})), Base(), {}, 1,
       "x: dimensions differ: 1 x 3 against 3 x 1\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"a different class", With(Base(), 0, single), Base(), {}, 1,
       "x: class differs: single against double\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"complex against real", With(Base(), 0, complex), Base(), {}, 1,
       "x: complexity differs: complex against real\n"
       "s.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"a different label", With(Base(), 1, Logged("sih", {1, 2, 3})), Base(), {}, 1,
       "x: agrees\ns.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\n"
       "s.signals.label: text differs: \"sih\" against \"sig\"\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"the same variables in another order", Base(), {Base()[1], Base()[0]}, {}, 0, kAllAgree + agreeSummary},
      {"files of different profiles", timeProfile, statesProfile, {}, 1,
       "rt_tout: agrees\nrt_xout: only in B\nrt_xFinal: only in B\n"
       "summary: 1 variable, 1 matrix, 3 elements compared; 2 differences, 0 elements differ\n"},
      {"files of different profiles, the other way", statesProfile, timeProfile, {}, 1,
       "rt_tout: agrees\nrt_xout: only in A\nrt_xFinal: only in A\n"
       "summary: 1 variable, 1 matrix, 3 elements compared; 2 differences, 0 elements differ\n"},
      {"empty files", {}, {}, {}, 0,
       "summary: 0 variables, 0 matrices, 0 elements compared; 0 differences, 0 elements differ\n"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    const std::string a = Write("a.kav", kavtest::File(p.a));
    const std::string b = Write("b.kav", kavtest::File(p.b, true));
    std::vector<std::string> args = {"--compare", a, b};
    args.insert(args.end(), p.options.begin(), p.options.end());
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, p.status);
    EXPECT_EQ(run.out, p.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(KavdumpCompare, AFileThatIsNotSoundExitsWithTwo) {
  const std::string good = Write("good.kav", kavtest::DefaultRunFile());
  std::vector<uint8_t> cut = kavtest::DefaultRunFile();
  cut.resize(2000);
  const std::string bad = Write("bad.kav", cut);
  for (const auto& args : {std::vector<std::string>{"--compare", good, bad}, {"--compare", bad, good}}) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: " + bad +
                           ": byte offset 132: expected at most 1864 bytes of data after this tag, "
                           "found a byte count of 2864\n");
  }
}

// Whole runs of the program: a run agrees with itself; a longer one keeps one more step.
TEST_F(KavdumpCompare, RunsOfTheProgram) {
  const ProgramRun first = runTavrin({});
  const ProgramRun again = runTavrin({});
  const ProgramRun longer = runTavrin({"-tf", "70.1"});
  runs_.insert(runs_.end(), {first, again, longer});
  for (const ProgramRun& run : runs_) ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string file = "/tavrin.kav";
  const ProgramRun same = Kavdump({"--compare", first.dir + file, again.dir + file});
  EXPECT_EQ(same.exitStatus, 0);
  EXPECT_EQ(same.out,
            "rt_tout: agrees\n"
            "summary: 1 variable, 1 matrix, 351 elements compared; 0 differences, 0 elements differ\n");
  const ProgramRun differ = Kavdump({"--compare", first.dir + file, longer.dir + file});
  EXPECT_EQ(differ.exitStatus, 1);
  EXPECT_EQ(differ.out,
            "rt_tout: dimensions differ: 351 x 1 against 352 x 1\n"
            "summary: 1 variable, 0 matrices, 0 elements compared; 1 difference, 0 elements differ\n");
  EXPECT_EQ(differ.err, "");
}

}  // namespace
