// kavdump --compare: pairs of small files that agree or differ in every way it reports, and
// whole runs of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tools/kavdump/compare_pairs.h"
#include "tools/kavdump/print.h"
#include "tests/tools/kavdump_run.h"

namespace {

using kavtest::TestMatrix;

// NaN is unequal to itself under ==, so a plain value comparison would report NaN against NaN as a
// difference. The cases below expect it to agree, with and without a tolerance, and whatever its
// sign bit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An infinite reference makes a relative bound infinite too: |1.5 - inf| <= 1e-12 * inf holds as
// inf <= inf. The cases with infinity expect a difference there all the same, and agreement when
// both sides are the same infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds the inner 1 x 1 structure named signals that the structures with time wrap. Names and
// fields correspond by position, so both lists need the same length and order.
TestMatrix Signals(const std::vector<std::string>& fieldNames, std::vector<TestMatrix> fields) {
  return kavtest::Struct("signals", {1, 1}, fieldNames, std::move(fields));
}

// A structure variable with time and one signal labelled label.
TestMatrix Logged(const std::string& label, const std::vector<double>& values) {
  // The dimensions of time and values are fixed at three rows, so values must hold three numbers.
  // With a label of three characters the structure holds 3 + 3 + 1 + 3 = 10 elements in 4
  // matrices, and the expected summaries count on that: a label of another length would change
  // them.
  return kavtest::Struct(
      "s", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {3, 1}, {0, 0.2, 0.4}),
       Signals({"values", "dimensions", "label"},
               {kavtest::Doubles("values", {3, 1}, values), kavtest::Doubles("dimensions", {1, 1}, {1}),
                kavtest::Chars("label", label)})});
}

// The file that most cases start from. x has 3 elements and the structure 10 in 4 matrices, which
// gives the "2 variables, 5 matrices, 13 elements" of the summaries. Any change here changes the
// expected text of nearly every case of the first test.
std::vector<TestMatrix> Base() {
  return {kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 2.5}), Logged("sig", {1, 2, 3})};
}

// What --all prints when Base() is compared with an equal file: a line for each matrix, in file
// order and with nested fields by their full path. The label is added in parentheses to the values
// line alone.
const std::string kAllAgree =
    "x: agrees\n"
    "s.time: agrees\n"
    "s.signals.values (sig): agrees\n"
    "s.signals.dimensions: agrees\n"
    "s.signals.label: agrees\n";

// One comparison and what it must give: variables of both files, arguments put after the two file
// names, exit status and standard output. Status 0 means agreement and 1 a difference. In
// ReportsEachDifferenceAndASummary out is the text with --all, from which the shorter text is
// derived; in SamplesPairByTheirTimes it is the exact output for the options given.
struct Pair {
  const char* what;
  std::vector<TestMatrix> a;
  std::vector<TestMatrix> b;
  std::vector<std::string> options;
  int status;
  std::string out;
};

// Takes the list by value, so a case can change one variable of a fresh Base() without touching
// the other side. i must be a valid index: in Base(), 0 is x and 1 is the structure s.
std::vector<TestMatrix> With(std::vector<TestMatrix> variables, size_t i, TestMatrix changed) {
  variables[i] = std::move(changed);
  return variables;
}

// The lines of a comparison that say that something differs, and the summary.
std::string WithoutAgreeing(const std::string& out) {
  // Only lines ending in exactly ": agrees" are dropped. A line such as "rt_tout: dimensions
  // differ: ...; the 4 common times agree" ends otherwise and stays, as does the summary.
  std::string kept;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The length is tested first because line.size() - agrees.size() is unsigned: for a line
    // shorter than the suffix it would wrap around, and compare would throw for a position past
    // the end.
    const std::string agrees = ": agrees";
    if (line.size() < agrees.size() || line.compare(line.size() - agrees.size(), agrees.size(), agrees) != 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// Adds a shorthand to KavdumpRun for tests that need each pair of files once. Tests that reuse
// files over several runs, or need the file names in expected messages, call Write and Kavdump
// themselves.
class KavdumpCompare : public KavdumpRun {
 protected:
  // --compare of A's variables against B's, with the options given after the files.
  ProgramRun Compare(const std::vector<TestMatrix>& a, const std::vector<TestMatrix>& b,
                     const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--compare", Write("a.kav", kavtest::File(a)), Write("b.kav", kavtest::File(b))};
    // The options may hold PATH arguments as well as switches, since both follow the file names.
    // Their order is kept, so a switch and its value, such as "--rtol", "1e-12", must stand next
    // to each other.
    args.insert(args.end(), options.begin(), options.end());
    return Kavdump(args);
  }
};

TEST_F(KavdumpCompare, ReportsEachDifferenceAndASummary) {
  // The next double after 1.5 is 1.5 + 2^-52, printed as 1.5000000000000002. The gap of 2.22e-16
  // divided by B's 1.5 gives the expected relative 1.48e-16, which is why --rtol 1e-15 accepts it.
  const double above = std::nextafter(1.5, 2.0);
  // The values 0.5, 1.5 and 2.5 are exact in single precision too, so the class is the one thing
  // that sets this x apart from Base()'s. The case expects the class to be reported and the
  // elements not to be compared.
  TestMatrix single = kavtest::Numeric<float>("x", 7, 7, {3, 1}, {0.5f, 1.5f, 2.5f});
  // Its real part equals Base()'s x and its imaginary part is all zero, so the numbers are equal
  // in value. The comparison must still report the complexity, and leave the matrix out of the
  // counts.
  TestMatrix complex = kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 2.5});
  complex.flags |= 2048;
  complex.imag = kavtest::Bytes(std::vector<double>{0, 0, 0});
  // Leaving out the label has two effects in the expected text: B's label is reported as only in
  // B, and the values line loses its "(sig)" although B still has the label. The summary drops to
  // 4 matrices and 10 elements, as a field without a partner is not counted as compared.
  TestMatrix noLabel = kavtest::Struct(
      "s", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {3, 1}, {0, 0.2, 0.4}),
       Signals({"values", "dimensions"},
               {kavtest::Doubles("values", {3, 1}, {1, 2, 3}), kavtest::Doubles("dimensions", {1, 1}, {1})})});
  // Fifteen equal values fill the 3 x 5 rt_xout below. Their size matters little, since the matrix
  // has no partner in the other file and is never compared.
  std::vector<double> states(15, 0.25);
  // Two files that share rt_tout alone. Swapping them in two cases checks that the same unpaired
  // variables are reported as only in B one way and only in A the other, each counting as a
  // difference but not as elements that differ.
  const std::vector<TestMatrix> timeProfile = {kavtest::Doubles("rt_tout", {3, 1}, {0, 0.2, 0.4})};
  const std::vector<TestMatrix> statesProfile = {kavtest::Doubles("rt_tout", {3, 1}, {0, 0.2, 0.4}),
                                                 kavtest::Doubles("rt_xout", {3, 5}, states),
                                                 kavtest::Doubles("rt_xFinal", {1, 5}, {1, 2, 3, 4, 5})};
  // Shared by the cases that agree, including those that agree only thanks to a tolerance: a
  // difference within tolerance leaves no trace in the counts.
  const std::string agreeSummary =
      "summary: 2 variables, 5 matrices, 13 elements compared; 0 differences, 0 elements differ\n";
  // Without a tolerance -0 and +0 differ, with a difference of 0; giving any tolerance, even 0,
  // makes them agree. Tolerances are inclusive: 1.75 against 1.5 passes --atol 0.25 and fails
  // 0.2499. The relative difference divides by B, so 0.25 against 1.5 gives 0.1666..., and a
  // nonzero value against 0 gives inf. A mismatch of shape, class or complexity is one difference
  // with no elements compared, hence 4 matrices and 10 elements. Text of one changed character
  // counts as one element.
  const std::vector<Pair> pairs = {
      {"identical", Base(), Base(), {}, 0, kAllAgree + agreeSummary},
      {"one unit in the last place", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, above, 2.5})),
       Base(), {}, 1,
       "x: 1 of 3 elements differ; first at [1,0]: 1.5000000000000002 against 1.5; largest "
       "difference 2.220446049250313e-16 at [1,0], relative 1.4802973661668753e-16\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"one unit in the last place, within --rtol",
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, above, 2.5})), Base(), {"--rtol", "1e-15"}, 0,
       kAllAgree + agreeSummary},
      {"just outside --atol", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, 1.75, 2.5})), Base(),
       {"--atol", "0.2499"}, 1,
       "x: 1 of 3 elements differ; first at [1,0]: 1.75 against 1.5; largest difference 0.25 at [1,0], "
       "relative 0.16666666666666666\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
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
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"-0 against +0 with a tolerance", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {-0.0, 1.5, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.0, 1.5, 2.5})), {"--rtol", "0"}, 0,
       kAllAgree + agreeSummary},
      {"a number against infinity, with --rtol",
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, kInf, 2.5})), {"--rtol", "1e-12"}, 1,
       "x: 1 of 3 elements differ; first at [1,0]: 1.5 against inf; largest difference inf at [1,0], relative inf\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"-inf against +inf, with --rtol and --atol",
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, -kInf, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, kInf, 2.5})), {"--rtol", "1", "--atol", "1"}, 1,
       "x: 1 of 3 elements differ; first at [1,0]: -inf against inf; largest difference inf at [1,0], relative inf\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"infinity against itself, with --rtol", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, -kInf, 2.5})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, -kInf, 2.5})), {"--rtol", "1e-12"}, 0,
       kAllAgree + agreeSummary},
      {"a value against zero", With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0.5, 1.5, 1})),
       With(Base(), 0, kavtest::Doubles("x", {3, 1}, {0, 1.5, 0})), {}, 1,
       "x: 2 of 3 elements differ; first at [0,0]: 0.5 against 0; largest difference 1 at [2,0], relative inf\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 2 elements differ\n"},
      {"a missing field", With(Base(), 1, noLabel), Base(), {}, 1,
       "x: agrees\ns.time: agrees\ns.signals.values: agrees\ns.signals.dimensions: agrees\n"
       "s.signals.label: only in B\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"a different shape", With(Base(), 0, kavtest::Doubles("x", {1, 3}, {0.5, 1.5, 2.5})), Base(), {}, 1,
       "x: dimensions differ: 1 x 3 against 3 x 1\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"a different class", With(Base(), 0, single), Base(), {}, 1,
       "x: class differs: single against double\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"complex against real", With(Base(), 0, complex), Base(), {}, 1,
       "x: complexity differs: complex against real\n"
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "summary: 2 variables, 4 matrices, 10 elements compared; 1 difference, 0 elements differ\n"},
      {"a different label", With(Base(), 1, Logged("sih", {1, 2, 3})), Base(), {}, 1,
       "x: agrees\ns.time: agrees\ns.signals.values (sih): agrees\ns.signals.dimensions: agrees\n"
       "s.signals.label: text differs: \"sih\" against \"sig\"\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 1 element differs\n"},
      {"the same variables in another order", Base(), {Base()[1], Base()[0]}, {}, 0, kAllAgree + agreeSummary},
      {"a name twice in A and once in B, in another order", {Base()[1], Base()[0], Base()[0]},
       {Base()[0], Base()[1]}, {}, 1,
       "s.time: agrees\ns.signals.values (sig): agrees\ns.signals.dimensions: agrees\ns.signals.label: agrees\n"
       "x: agrees\nx: only in A\n"
       "summary: 2 variables, 5 matrices, 13 elements compared; 1 difference, 0 elements differ\n"},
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
    // B is written with a further argument to File that A is not, so the pairs, "identical"
    // included, compare files that were not written in the same way. The expected results depend
    // on the variables alone.
    const std::string b = Write("b.kav", kavtest::File(p.b, true));
    // Each pair runs with and without --all. The status must be the same both times: --all adds
    // lines for what agrees but does not change the verdict or the summary.
    for (const bool all : {true, false}) {
      std::vector<std::string> args = {"--compare", a, b};
      args.insert(args.end(), p.options.begin(), p.options.end());
      if (all) args.push_back("--all");
      const ProgramRun run = Kavdump(args);
      EXPECT_EQ(run.exitStatus, p.status);
      EXPECT_EQ(run.out, all ? p.out : WithoutAgreeing(p.out)) << (all ? "with --all" : "without --all");
      EXPECT_EQ(run.err, "");
    }
  }
}

// The relative tolerance is measured against B, the reference: 1.1 is not within 9.5% of 1.0,
// but 1.0 is within 9.5% of 1.1.
TEST_F(KavdumpCompare, TheRelativeToleranceIsMeasuredAgainstB) {
  const std::string big = Write("big.kav", kavtest::File({kavtest::Doubles("x", {1, 1}, {1.1})}));
  const std::string one = Write("one.kav", kavtest::File({kavtest::Doubles("x", {1, 1}, {1.0})}));
  // The difference is 0.1 and the bound 0.095 * 1.0 = 0.095, so the values differ. Measured
  // against A the bound would be 0.1045 and they would agree, so this run tells the two rules
  // apart.
  const ProgramRun differ = Kavdump({"--compare", big, one, "--rtol", "0.095"});
  EXPECT_EQ(differ.exitStatus, 1);
  EXPECT_EQ(differ.out,
            "x: 1 of 1 elements differ; first at [0,0]: 1.1 against 1; largest difference "
            "0.10000000000000009 at [0,0], relative 0.10000000000000009\n"
            "summary: 1 variable, 1 matrix, 1 element compared; 1 difference, 1 element differs\n");
  // With the files swapped the bound is 0.095 * 1.1 = 0.1045, which covers the same 0.1. Without
  // --all an agreeing comparison prints the summary alone.
  const ProgramRun agree = Kavdump({"--compare", one, big, "--rtol", "0.095"});
  EXPECT_EQ(agree.exitStatus, 0);
  EXPECT_EQ(agree.out, "summary: 1 variable, 1 matrix, 1 element compared; 0 differences, 0 elements differ\n");
}

// A run's variables as the program logs them: rt_tout, a matrix of its rows, a 2 x 1 sample
// matrix of each row, and a structure with a time of its own.
std::vector<TestMatrix> LoggedRun(const std::vector<double>& time, std::vector<double> second, std::vector<double> signal) {
  // The number of samples sets the dimensions of each matrix but the label, so second and signal
  // must hold as many values as time. For 4 samples the matrices hold 4 + 8 + 8 + 4 + 4 + 3 = 31
  // elements, the last 3 being the label's.
  const auto n = static_cast<int32_t>(time.size());
  std::vector<double> xout;
  // The first column numbers the rows from 1 in each run, whatever their times. Runs that start at
  // different times therefore disagree here even at common times: the row of 0.2 is number 2 in a
  // run from 0 and number 1 in a run from 0.2.
  for (size_t r = 0; r < time.size(); ++r) xout.push_back(static_cast<double>(r + 1));
  // Matrices are stored column by column, so the second column follows the whole first one rather
  // than alternating with it.
  xout.insert(xout.end(), second.begin(), second.end());
  // Each sample of the cube is a 2 x 1 page and time runs along the last dimension. All its values
  // are equal, so the cube agrees at any time two runs share and only its length can be reported.
  std::vector<double> cube(2 * time.size(), 0.5);
  return {kavtest::Doubles("rt_tout", {n, 1}, time), kavtest::Doubles("rt_xout", {n, 2}, xout),
          kavtest::Doubles("cube", {2, 1, n}, cube),
          kavtest::Struct("s", {1, 1}, {"time", "signals"},
                          {kavtest::Doubles("time", {n, 1}, time),
                           Signals({"values", "label"},
                                   {kavtest::Doubles("values", {n, 1}, signal), kavtest::Chars("label", "sig")})})};
}

// A time series gives the times of its first and largest differences, and one of another length
// is compared at the times both files hold.
TEST_F(KavdumpCompare, TimeSeriesAreComparedAtTheirTimes) {
  // Files that differ from this one in a single respect, or in their range of times, make up most
  // of the cases below.
  const std::vector<TestMatrix> base = LoggedRun({0, 0.2, 0.4, 0.6}, {5, 6, 7, 8}, {1, 2, 3, 4});
  // Neither name is one the comparison takes as a time by itself: the same change in m is reported
  // with "(time 1)" when --time clock is given and with the bare position when it is not.
  const std::vector<TestMatrix> clocked = {kavtest::Doubles("clock", {4, 1}, {0, 1, 2, 3}),
                                           kavtest::Doubles("m", {4, 1}, {1, 2, 3, 4})};
  // Has no status, unlike Pair: each case here contains at least one difference, and the loop
  // expects 1 throughout.
  struct Case {
    const char* what;
    std::vector<TestMatrix> a;
    std::vector<TestMatrix> b;
    std::vector<std::string> options;
    std::string out;
  };
  // Matrices of different length still count as compared when they pair by time: the longer run
  // compares all 31 elements, where the differing shapes of the first test compared none. In the
  // run that kept its last rows, 0.2, 0.4 and 0.6 are shared, giving 3 + 6 + 6 + 3 + 3 + 3 = 24
  // elements. Its 4 differences are the three row numbers and 7 against 7.5. Positions are A's:
  // time 0.2 is reported at [1,0], although it is row 0 in B.
  const std::vector<Case> cases = {
      {"values changed", base, LoggedRun({0, 0.2, 0.4, 0.6}, {5, 6, 7.5, 8}, {1, 2, 3, 4.5}), {},
       "rt_xout: 1 of 8 elements differ; first at [2,1] (time 0.4): 7 against 7.5; largest difference 0.5 at "
       "[2,1] (time 0.4), relative 0.06666666666666667\n"
       "s.signals.values (sig): 1 of 4 elements differ; first at [3,0] (time 0.6): 4 against 4.5; largest "
       "difference 0.5 at [3,0] (time 0.6), relative 0.1111111111111111\n"
       "summary: 4 variables, 6 matrices, 31 elements compared; 2 differences, 2 elements differ\n"},
      {"a longer run", base, LoggedRun({0, 0.2, 0.4, 0.6, 0.8}, {5, 6, 7, 8, 9}, {1, 2, 3, 4, 5}), {},
       "rt_tout: dimensions differ: 4 x 1 against 5 x 1; the 4 common times agree\n"
       "rt_xout: dimensions differ: 4 x 2 against 5 x 2; the 4 common times agree\n"
       "cube: dimensions differ: 2 x 1 x 4 against 2 x 1 x 5; the 4 common times agree\n"
       "s.time: dimensions differ: 4 x 1 against 5 x 1; the 4 common times agree\n"
       "s.signals.values (sig): dimensions differ: 4 x 1 against 5 x 1; the 4 common times agree\n"
       "summary: 4 variables, 6 matrices, 31 elements compared; 5 differences, 0 elements differ\n"},
      {"a run that kept its last rows", base, LoggedRun({0.2, 0.4, 0.6, 0.8, 1}, {6, 7.5, 8, 9, 10}, {2, 3, 4, 5, 6}),
       {},
       "rt_tout: dimensions differ: 4 x 1 against 5 x 1; the 3 common times agree\n"
       "rt_xout: dimensions differ: 4 x 2 against 5 x 2; at the 3 common times 4 of 6 elements differ; first "
       "at [1,0] (time 0.2): 2 against 1; largest difference 1 at [1,0] (time 0.2), relative 1\n"
       "cube: dimensions differ: 2 x 1 x 4 against 2 x 1 x 5; the 3 common times agree\n"
       "s.time: dimensions differ: 4 x 1 against 5 x 1; the 3 common times agree\n"
       "s.signals.values (sig): dimensions differ: 4 x 1 against 5 x 1; the 3 common times agree\n"
       "summary: 4 variables, 6 matrices, 24 elements compared; 5 differences, 4 elements differ\n"},
      {"no common times", LoggedRun({0, 0.2}, {5, 6}, {1, 2}), LoggedRun({1, 2, 3}, {5, 6, 7}, {1, 2, 3}), {"rt_tout"},
       "rt_tout: dimensions differ: 2 x 1 against 3 x 1; no common times\n"
       "summary: 1 variable, 1 matrix, 0 elements compared; 1 difference, 0 elements differ\n"},
      // The sample of 0.4 against the one of 0.5 is not compared: neither file has the other's time.
      {"one time differs", base, LoggedRun({0, 0.2, 0.5, 0.6}, {5, 6, 7.5, 8}, {1, 2, 3, 4}), {"rt_tout", "rt_xout"},
       "rt_tout: times differ at sample 2: 0.4 against 0.5; the 3 common times agree\n"
       "rt_xout: times differ at sample 2: 0.4 against 0.5; the 3 common times agree\n"
       "summary: 2 variables, 2 matrices, 9 elements compared; 2 differences, 0 elements differ\n"},
      {"a time series only against its time", clocked,
       {clocked[0], kavtest::Doubles("m", {4, 1}, {1, 9, 3, 4})}, {"--time", "clock"},
       "m: 1 of 4 elements differ; first at [1,0] (time 1): 2 against 9; largest difference 7 at [1,0] "
       "(time 1), relative 0.7777777777777778\n"
       "summary: 2 variables, 2 matrices, 8 elements compared; 1 difference, 1 element differs\n"},
      {"no time", clocked, {clocked[0], kavtest::Doubles("m", {4, 1}, {1, 9, 3, 4})}, {},
       "m: 1 of 4 elements differ; first at [1,0]: 2 against 9; largest difference 7 at [1,0], relative "
       "0.7777777777777778\n"
       "summary: 2 variables, 2 matrices, 8 elements compared; 1 difference, 1 element differs\n"},
      {"the digits asked for", base, LoggedRun({0, 0.2, 0.4, 0.6}, {5, 6, 7.5, 8}, {1, 2, 3, 4}),
       {"rt_xout", "--precision", "2"},
       "rt_xout: 1 of 8 elements differ; first at [2,1] (time 0.4): 7 against 7.5; largest difference 0.5 at "
       "[2,1] (time 0.4), relative 0.067\n"
       "summary: 1 variable, 1 matrix, 8 elements compared; 1 difference, 1 element differs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = Compare(c.a, c.b, c.options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, c.out);
    // Differences are results and go to standard output. Standard error must stay empty even
    // though the status is 1.
    EXPECT_EQ(run.err, "");
  }
}

// A run's variables whose values are those of their time, so that two runs agree at every time
// they share: rt_tout, a matrix of two columns, samples of 2 x 1 pages, a structure with a time
// of its own, and one that keeps the last step alone.
std::vector<TestMatrix> TimedRun(const std::vector<double>& time) {
  // Each value is computed from its own time by the same arithmetic, so samples of equal time are
  // equal to the last bit in any two runs, and no tolerance is needed. A NaN time makes its row
  // NaN too.
  const auto n = static_cast<int32_t>(time.size());
  std::vector<double> columns, pages, signal;
  // The two loops run one after the other to lay rt_xout out by columns: first 10 t for all rows,
  // then 100 t.
  for (const double t : time) columns.push_back(10 * t);
  for (const double t : time) columns.push_back(100 * t);
  // Here the values of one sample stand together, t then -t, since time is the last dimension of
  // the cube. For times 0.2 and 0.4 the pages are 0.2, -0.2, 0.4, -0.4.
  for (const double t : time) pages.insert(pages.end(), {t, -t});
  for (const double t : time) signal.push_back(t + 1);
  // The structure fin takes the last time and the last signal value through back(), so time must
  // not be empty. Two runs that end at different times have no common time in fin, however much
  // the rest overlaps.
  return {kavtest::Doubles("rt_tout", {n, 1}, time), kavtest::Doubles("rt_xout", {n, 2}, columns),
          kavtest::Doubles("cube", {2, 1, n}, pages),
          kavtest::Struct("s", {1, 1}, {"time", "signals"},
                          {kavtest::Doubles("time", {n, 1}, time),
                           Signals({"values", "label"}, {kavtest::Doubles("values", {n, 1}, signal),
                                                         kavtest::Chars("label", "sig")})}),
          kavtest::Struct("fin", {1, 1}, {"time", "signals"},
                          {kavtest::Doubles("time", {1, 1}, {time.back()}),
                           Signals({"values"}, {kavtest::Doubles("values", {1, 1}, {signal.back()})})})};
}

// The lines of TimedRun's time series, what comes after each path the same for each but the
// last step's, and with --all the label's.
std::string EachSeries(const std::string& what, const std::string& last, bool all) {
  // The paths stand in the order of TimedRun's variables and must follow any change to it. The
  // result has 7 lines, or 8 with the label.
  std::string lines;
  for (const char* path : {"rt_tout", "rt_xout", "cube", "s.time", "s.signals.values (sig)"}) {
    lines += std::string(path) + ": " + what + "\n";
  }
  // The label has no times to pair, so it is compared whole and agrees. That puts it in the output
  // with --all alone, between the values of s and the fields of fin, as in the file.
  if (all) lines += "s.signals.label: agrees\n";
  return lines + "fin.time: " + last + "\nfin.signals.values: " + last + "\n";
}

// Samples pair by equal times whenever the times differ, in length or not, whatever their
// order, and a time that is not a number pairs with none; with --common only the values at the
// common times count, and a comparison needs one somewhere. --from and --to cut both files.
TEST_F(KavdumpCompare, SamplesPairByTheirTimes) {
  // The runs have equal lengths but are one step apart, and share 0.2, 0.4 and 0.6. Pairing rows
  // by index would compare 0.2 with 0 and find nearly everything different.
  const std::vector<double> early = {0, 0.2, 0.4, 0.6}, late = {0.2, 0.4, 0.6, 0.8};
  std::vector<TestMatrix> changed = TimedRun(early);
  // Index 3 is the variable s, its field 1 the signals structure and field 0 of that the values.
  // For the early times the signal is t + 1, so of these four only the third, at time 0.4, departs
  // from it: 1.5 in place of 1.4.
  changed[3].fields[1].fields[0] = kavtest::Doubles("values", {4, 1}, {1, 1.2, 1.5, 1.6});
  const std::string shifted = "times differ: 0.2 ... 0.8 against 0 ... 0.6; the 3 common times agree";
  const std::string lastStep = "times differ: 0.8 against 0.6; no common times";
  // Three common times give 3 + 6 + 6 + 3 + 3 = 21 elements, and the label adds 3. The two
  // matrices of fin are counted among the 8 although they share no time and add no elements.
  const std::string summary = "summary: 5 variables, 8 matrices, 24 elements compared; ";
  // Without --common differing times are differences: five shifted series and two of fin make 7.
  // With it they are not, but a comparison that finds no common time in any series fails, and
  // agreeing labels do not save it. --from and --to apply before the times are compared: 0.1 to
  // 0.7 leaves 0.2, 0.4 and 0.6 in both files, which then agree. A window that leaves both sides
  // empty is a failure with --common and agreement without it.
  const std::vector<Pair> cases = {
      {"a run shifted by a step", TimedRun(late), TimedRun(early), {}, 1,
       EachSeries(shifted, lastStep, false) + summary +
           "7 differences, 0 elements differ\n"},
      {"the same, at the common times", TimedRun(late), TimedRun(early), {"--common"}, 0,
       summary + "0 differences, 0 elements differ\n"},
      {"the same, with what agrees", TimedRun(late), TimedRun(early), {"--common", "--all"}, 0,
       EachSeries(shifted, lastStep, true) + summary + "0 differences, 0 elements differ\n"},
      {"one value changed at a common time", TimedRun(late), changed, {"--common", "s"}, 1,
       "s.signals.values (sig): times differ: 0.2 ... 0.8 against 0 ... 0.6; at the 3 common times 1 of 3 "
       "elements differ; first at [1,0] (time 0.4): 1.4 against 1.5; largest difference 0.10000000000000009 at "
       "[1,0] (time 0.4), relative 0.06666666666666672\n"
       "summary: 1 variable, 3 matrices, 9 elements compared; 1 difference, 1 element differs\n"},
      {"one value changed, the same times", TimedRun(early), changed, {"--common", "s.signals"}, 1,
       "s.signals.values (sig): 1 of 4 elements differ; first at [2,0] (time 0.4): 1.4 against 1.5; largest "
       "difference 0.10000000000000009 at [2,0] (time 0.4), relative 0.06666666666666672\n"
       "summary: 1 variable, 2 matrices, 7 elements compared; 1 difference, 1 element differs\n"},
      {"no common time anywhere", TimedRun({0, 0.2}), TimedRun({1, 2}), {"--common", "rt_tout", "s.time"}, 1,
       "rt_tout: times differ: 0 ... 0.2 against 1 ... 2; no common times\n"
       "s.time: times differ: 0 ... 0.2 against 1 ... 2; no common times\n"
       "summary: 2 variables, 2 matrices, 0 elements compared; 2 differences, 0 elements differ\n"},
      {"a time that is not a number", TimedRun({0, kNaN, 0.4, 0.6}), TimedRun({0, 0.2, 0.4, 0.6, 0.8}),
       {"rt_xout", "s.signals.values"}, 1,
       "rt_xout: dimensions differ: 4 x 2 against 5 x 2; the 3 common times agree\n"
       "s.signals.values (sig): dimensions differ: 4 x 1 against 5 x 1; the 3 common times agree\n"
       "summary: 2 variables, 2 matrices, 9 elements compared; 2 differences, 0 elements differ\n"},
      {"decreasing times", TimedRun({0.6, 0.4, 0.2, 0}), TimedRun({0, 0.2, 0.4, 0.6, 0.8}), {"cube", "s"}, 1,
       "cube: dimensions differ: 2 x 1 x 4 against 2 x 1 x 5; the 4 common times agree\n"
       "s.time: dimensions differ: 4 x 1 against 5 x 1; the 4 common times agree\n"
       "s.signals.values (sig): dimensions differ: 4 x 1 against 5 x 1; the 4 common times agree\n"
       "summary: 2 variables, 4 matrices, 19 elements compared; 3 differences, 0 elements differ\n"},
      {"the times both hold inside --from and --to", TimedRun(late), TimedRun(early),
       {"--from", "0.1", "--to", "0.7", "rt_xout", "s"}, 0,
       "summary: 2 variables, 4 matrices, 15 elements compared; 0 differences, 0 elements differ\n"},
      {"--to cutting one file's times only", TimedRun(late), TimedRun(early), {"--to", "0.5", "rt_tout"}, 1,
       "rt_tout: times differ: 0.2 ... 0.4 against 0 ... 0.4; the 2 common times agree\n"
       "summary: 1 variable, 1 matrix, 2 elements compared; 1 difference, 0 elements differ\n"},
      // The same times, but none inside the window: with --common nothing is compared at all.
      {"no common time inside --from and --to", TimedRun(early), TimedRun(early),
       {"--common", "--from", "1", "rt_tout", "s"}, 1,
       "rt_tout: no common times\n"
       "s.time: no common times\n"
       "s.signals.values (sig): no common times\n"
       "summary: 2 variables, 4 matrices, 3 elements compared; 3 differences, 0 elements differ\n"},
      {"a series without a time inside --from and --to beside others", TimedRun(early), TimedRun(early),
       {"--common", "--to", "0.5", "--all", "rt_tout", "fin"}, 0,
       "rt_tout: agrees\n"
       "fin.time: no common times\n"
       "fin.signals.values: no common times\n"
       "summary: 2 variables, 3 matrices, 3 elements compared; 0 differences, 0 elements differ\n"},
      {"no time inside --from and --to without --common", TimedRun(early), TimedRun(early),
       {"--from", "1", "rt_tout"}, 0,
       "summary: 1 variable, 1 matrix, 0 elements compared; 0 differences, 0 elements differ\n"},
  };
  // The options go through Compare unchanged, so --all appears in just the cases that ask for it,
  // and out is matched as written.
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = Compare(c.a, c.b, c.options);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

// PATH arguments limit the comparison to what they name, a struct element's fields included,
// and keep the time of the structure they are part of.
TEST_F(KavdumpCompare, ComparesOnlyThePathsNamed) {
  // The two runs differ in one value of rt_xout, 7 against 7.5, and one of s, 4 against 4.5. No
  // case below names rt_xout, so a report of it would show that the paths do not limit the
  // comparison.
  std::vector<TestMatrix> a = LoggedRun({0, 0.2, 0.4, 0.6}, {5, 6, 7, 8}, {1, 2, 3, 4});
  std::vector<TestMatrix> b = LoggedRun({0, 0.2, 0.4, 0.6}, {5, 6, 7.5, 8}, {1, 2, 3, 4.5});
  a.push_back(kavtest::Doubles("onlyA", {1, 1}, {1}));
  // A structure array lists its fields element by element: values and label of signals[0], then
  // those of signals[1]. The time belongs to the enclosing arr and serves both elements.
  a.push_back(kavtest::Struct(
      "arr", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {2, 1}, {0, 1}),
       kavtest::Struct("signals", {1, 2}, {"values", "label"},
                       {kavtest::Doubles("values", {2, 1}, {1, 2}), kavtest::Chars("label", "p"),
                        kavtest::Doubles("values", {2, 1}, {3, 4}), kavtest::Chars("label", "q")})}));
  // Differs from A's arr in the second element alone: its last value is 5 in place of 4, and its
  // label r in place of q. The first element is the same, so a comparison limited to
  // arr.signals[1] must find both changes.
  b.push_back(kavtest::Struct(
      "arr", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {2, 1}, {0, 1}),
       kavtest::Struct("signals", {1, 2}, {"values", "label"},
                       {kavtest::Doubles("values", {2, 1}, {1, 2}), kavtest::Chars("label", "p"),
                        kavtest::Doubles("values", {2, 1}, {3, 5}), kavtest::Chars("label", "r")})}));
  const std::string fileA = Write("a.kav", kavtest::File(a));
  const std::string fileB = Write("b.kav", kavtest::File(b));
  const std::string signal =
      "s.signals.values (sig): 1 of 4 elements differ; first at [3,0] (time 0.6): 4 against 4.5; largest "
      "difference 0.5 at [3,0] (time 0.6), relative 0.1111111111111111\n";
  struct Case {
    std::vector<std::string> paths;
    int status;
    std::string out;
  };
  // A variable counts once however many of its parts are named. In the last case arr and s make 2
  // variables; values, label and s.time make 3 matrices of 2 + 1 + 4 = 7 elements; onlyA adds a
  // difference but no count. The position there still carries "(time 1)" though arr.time is not
  // among the paths, and the values line shows A's label q where the labels differ.
  const std::vector<Case> cases = {
      {{"rt_tout"}, 0, "summary: 1 variable, 1 matrix, 4 elements compared; 0 differences, 0 elements differ\n"},
      {{"rt_tout", "--all"}, 0,
       "rt_tout: agrees\nsummary: 1 variable, 1 matrix, 4 elements compared; 0 differences, 0 elements differ\n"},
      {{"s.signals.values"}, 1,
       signal + "summary: 1 variable, 1 matrix, 4 elements compared; 1 difference, 1 element differs\n"},
      {{"s.signals"}, 1,
       signal + "summary: 1 variable, 2 matrices, 7 elements compared; 1 difference, 1 element differs\n"},
      {{"s"}, 1, signal + "summary: 1 variable, 3 matrices, 11 elements compared; 1 difference, 1 element differs\n"},
      {{"arr.signals[1]", "onlyA", "s.time"}, 1,
       "arr.signals[1].values (q): 1 of 2 elements differ; first at [1,0] (time 1): 4 against 5; largest "
       "difference 1 at [1,0] (time 1), relative 0.2\n"
       "arr.signals[1].label: text differs: \"q\" against \"r\"\n"
       "onlyA: only in A\n"
       "summary: 2 variables, 3 matrices, 7 elements compared; 3 differences, 2 elements differ\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--compare", fileA, fileB};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const ProgramRun run = Kavdump(args);
    // The first path labels a failure, so each case must name at least one argument.
    EXPECT_EQ(run.exitStatus, c.status) << c.paths[0];
    EXPECT_EQ(run.out, c.out) << c.paths[0];
    EXPECT_EQ(run.err, "") << c.paths[0];
  }
  // A path in neither file is a mistake, found before anything is compared.
  const ProgramRun wrong = Kavdump({"--compare", fileA, fileB, "rt_xout", "nope"});
  // Status 2 tells a mistake in the request from a difference, which gives 1. The output stays
  // empty although rt_xout is in both files and would have differed.
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_EQ(wrong.out, "");
  // Each file reports the unknown name by itself and then lists what it holds, so the counts
  // differ: 6 variables in A, which has onlyA, and 5 in B.
  EXPECT_EQ(wrong.err, "kavdump: " + fileA + ": no variable named nope\nkavdump: " + fileA +
                           ": it holds 6 variables: rt_tout, rt_xout, cube, s, onlyA, arr\nkavdump: " + fileB +
                           ": no variable named nope\nkavdump: " + fileB +
                           ": it holds 5 variables: rt_tout, rt_xout, cube, s, arr\n");
  // s exists in both files but is a structure, so it cannot serve as the times. That too is a
  // mistake with status 2, not a difference.
  const ProgramRun badTime = Kavdump({"--compare", fileA, fileB, "--time", "s"});
  EXPECT_EQ(badTime.exitStatus, 2);
  EXPECT_EQ(badTime.out, "");
  EXPECT_EQ(badTime.err, "kavdump: --time s: not a vector of real numbers in both files\n");
}

// A signal named by its label, or picked by a pattern, is compared with the signal of that
// label in B, wherever B holds it; one that B does not hold is only in A, whatever B holds at
// its path.
TEST_F(KavdumpCompare, ALabelNamesItsOwnSignalInEachFile) {
  // Builds a file with one structure array whose elements follow the order of the list given. Each
  // entry must have two values, to match the two times, and the order decides the index in the
  // path: the first label is at arr.signals[0].
  const auto signals = [](const std::vector<std::pair<std::string, std::vector<double>>>& labelled) {
    std::vector<TestMatrix> fields;
    for (const auto& [label, values] : labelled) {
      fields.push_back(kavtest::Doubles("values", {2, 1}, values));
      fields.push_back(kavtest::Chars("label", label));
    }
    return std::vector<TestMatrix>{kavtest::Struct(
        "arr", {1, 1}, {"time", "signals"},
        {kavtest::Doubles("time", {2, 1}, {0, 1}),
         kavtest::Struct("signals", {1, static_cast<int32_t>(labelled.size())}, {"values", "label"},
                         std::move(fields))})};
  };
  // The labels p and q have changed places between the files, and u and w share the path
  // arr.signals[2].values with equal numbers. Matching by path would compare p with q, and would
  // take u and w for the same signal.
  const std::vector<TestMatrix> a = signals({{"p", {1, 2}}, {"q", {3, 4}}, {"u", {5, 6}}});
  const std::vector<TestMatrix> b = signals({{"q", {3, 4}}, {"p", {1, 2.5}}, {"w", {5, 6}}});
  struct Case {
    std::vector<std::string> names;
    int status;
    std::string out;
  };
  // The path printed for a pair is A's: q is signals[1] although B holds it at signals[0]. In the
  // last case ? matches each of the labels of one character, so p and q are paired, then u is only
  // in A and w only in B, both at the same path. The summary counts 2 variables there although p
  // and q both lie in arr.
  const std::vector<Case> cases = {
      {{"q", "--all"}, 0,
       "arr.signals[1].values (q): agrees\n"
       "summary: 1 variable, 1 matrix, 2 elements compared; 0 differences, 0 elements differ\n"},
      {{"arr.p"}, 1,
       "arr.signals[0].values (p): 1 of 2 elements differ; first at [1,0] (time 1): 2 against 2.5; largest "
       "difference 0.5 at [1,0] (time 1), relative 0.2\n"
       "summary: 1 variable, 1 matrix, 2 elements compared; 1 difference, 1 element differs\n"},
      {{"u"}, 1, "arr.signals[2].values: only in A\n"
                 "summary: 0 variables, 0 matrices, 0 elements compared; 1 difference, 0 elements differ\n"},
      {{"w"}, 1, "arr.signals[2].values: only in B\n"
                 "summary: 0 variables, 0 matrices, 0 elements compared; 1 difference, 0 elements differ\n"},
      {{"?", "--all"}, 1,
       "arr.signals[0].values (p): 1 of 2 elements differ; first at [1,0] (time 1): 2 against 2.5; largest "
       "difference 0.5 at [1,0] (time 1), relative 0.2\n"
       "arr.signals[1].values (q): agrees\n"
       "arr.signals[2].values: only in A\n"
       "arr.signals[2].values: only in B\n"
       "summary: 2 variables, 2 matrices, 4 elements compared; 3 differences, 1 element differs\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Compare(a, b, c.names);
    EXPECT_EQ(run.exitStatus, c.status) << c.names[0];
    EXPECT_EQ(run.out, c.out) << c.names[0];
    EXPECT_EQ(run.err, "") << c.names[0];
  }
}

// Variables named in a file's order, each 1 x 1 holding its number, to tell apart the ones of
// one name.
std::vector<uint8_t> Named(const std::vector<std::pair<std::string, double>>& variables) {
  // Names may repeat: the list is written as given, and the numbers show which of several
  // variables of one name ended up in a pair.
  std::vector<TestMatrix> matrices;
  for (const auto& [name, value] : variables) matrices.push_back(kavtest::Doubles(name, {1, 1}, {value}));
  return kavtest::File(matrices);
}

// Writes the pairing as text in the order in which pairs are reported, for example "x1=x10 z4=-
// -=w40". One string comparison then checks the partners, the order and that no variable is
// missing or reported twice.
std::string Pairs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  KavFileView fa, fb;
  // These are EXPECT checks because ASSERT returns without a value, which a function returning a
  // string does not allow.
  EXPECT_EQ(kav_OpenBuffer(a.data(), a.size(), &fa).kind, kKavOk);
  EXPECT_EQ(kav_OpenBuffer(b.data(), b.size(), &fb).kind, kKavOk);
  std::string pairs;
  const auto side = [](const KavMatrixView* m) {
    // Either side of a pair can be null, for a variable that has no partner.
    if (m == nullptr) return std::string("-");
    std::string value;
    // An empty matrix has no element 0 to print, so the smallest matrices show by name alone, as
    // in "x=x".
    if (kav_ValueCount(m->real) != 0) kd_AppendValue(&value, m->real, 0, kKdShortest);
    return std::string(m->name) + value;
  };
  kd_PairVariables(fa, fb, [&](const KavMatrixView* ma, const KavMatrixView* mb) {
    pairs += (pairs.empty() ? "" : " ") + side(ma) + "=" + side(mb);
  });
  return pairs;
}

// Variables pair by name and by rank among those of their name, in A's order, then B's that
// have no partner in B's order, however few a pass may hold and whichever names share a hash:
// the index by hash, its way past a first pair of two names to the passes, and the passes alone.
TEST(KavdumpPairs, PairByNameAndRankWhateverTheHashAndPassSize) {
  // x occurs three times in A and twice in B, so x1 pairs with x10 and x3 with x30, while x5 is
  // left over. The equal starts p and q come before the order diverges, at x against y.
  const std::vector<uint8_t> a = Named({{"p", 0}, {"q", 0}, {"x", 1}, {"y", 2}, {"x", 3}, {"z", 4}, {"x", 5}});
  const std::vector<uint8_t> b = Named({{"p", 0}, {"q", 0}, {"y", 20}, {"x", 10}, {"w", 40}, {"x", 30}});
  // One file has two x and the other four, with y on different sides of them. A partner may
  // therefore lie anywhere in the other file, and the surplus x can fall to either side depending
  // on which file is A.
  const std::vector<uint8_t> fewer = Named({{"y", 0}, {"x", 1}, {"x", 3}});
  const std::vector<uint8_t> more = Named({{"x", 10}, {"x", 30}, {"x", 50}, {"y", 60}, {"x", 70}});
  const std::vector<uint8_t> none = Named({});
  // One name all through both files, out of step from the first variable.
  const std::vector<uint8_t> longRun = Named({{"s", 0}, {"e", 1}, {"e", 2}, {"e", 3}, {"e", 4}, {"e", 5},
                                              {"e", 6}, {"e", 7}});
  // The single s is first in the long file and last in the short one, so no position holds the
  // same name with the same rank in both.
  const std::vector<uint8_t> shortRun = Named({{"e", 10}, {"e", 20}, {"e", 30}, {"e", 40}, {"s", 50}});
  // Names of one length, and of one last byte, whose first pair of two names comes after pairs
  // of one name: zz and y, or zz, y and x, pair before the rest goes to the passes.
  const std::vector<uint8_t> mixed =
      Named({{"zz", 1}, {"y", 2}, {"x", 3}, {"ab", 4}, {"cb", 5}, {"ab", 6}, {"q", 7}});
  // In this order the first three names of mixed each need a partner from another position, and
  // later ab and cb, alike in length and last byte, come the other way round. The second ab and q
  // of mixed, and w here, have no partner.
  const std::vector<uint8_t> mixedOther =
      Named({{"x", 30}, {"zz", 10}, {"y", 20}, {"cb", 50}, {"ab", 40}, {"w", 80}});
  // Empty matrices, the smallest there are, one right after another.
  std::vector<TestMatrix> smallest;
  // The five matrices have dimensions 0 x 0 and no values, so in the file one variable's header is
  // followed at once by the next.
  for (const char* name : {"f", "e", "g", "x", "h"}) smallest.push_back(kavtest::Doubles(name, {0, 0}, {}));
  const std::vector<uint8_t> adjacent = kavtest::File(smallest);
  // Takes x and then e, the reverse of their order in the file of five. The other three must come
  // out as unpaired.
  const std::vector<uint8_t> twoOfThem = kavtest::File({smallest[3], smallest[1]});
  // The files are held by reference, as the cases reuse them on both sides. They must outlive the
  // table, which holds because all of them are locals of the test declared before it.
  struct Case {
    const std::vector<uint8_t>& a;
    const std::vector<uint8_t>& b;
    std::string pairs;
  };
  // The expected text does not depend on the hash or the pass size: both may change how a pair is
  // found but not which pairs result or their order. Several cases come in both directions, since
  // A's variables lead and only what is left of B follows.
  const Case cases[] = {
      {a, b, "p0=p0 q0=q0 x1=x10 y2=y20 x3=x30 z4=- x5=- -=w40"},
      {b, a, "p0=p0 q0=q0 y20=y2 x10=x1 w40=- x30=x3 -=z4 -=x5"},
      {fewer, more, "y0=y60 x1=x10 x3=x30 -=x50 -=x70"},
      {more, fewer, "x10=x1 x30=x3 x50=- y60=y0 x70=-"},
      {a, a, "p0=p0 q0=q0 x1=x1 y2=y2 x3=x3 z4=z4 x5=x5"},
      {none, fewer, "-=y0 -=x1 -=x3"},
      {fewer, none, "y0=- x1=- x3=-"},
      {none, none, ""},
      {longRun, shortRun, "s0=s50 e1=e10 e2=e20 e3=e30 e4=e40 e5=- e6=- e7=-"},
      {shortRun, longRun, "e10=e1 e20=e2 e30=e3 e40=e4 s50=s0 -=e5 -=e6 -=e7"},
      {mixed, mixedOther, "zz1=zz10 y2=y20 x3=x30 ab4=ab40 cb5=cb50 ab6=- q7=- -=w80"},
      {mixedOther, mixed, "x30=x3 zz10=zz1 y20=y2 cb50=cb5 ab40=ab4 w80=- -=ab6 -=q7"},
      {twoOfThem, adjacent, "x=x e=e -=f -=g -=h"},
  };
  // Hashes that make different names collide on purpose. With one hash for all, equal hashes say
  // nothing about names; the other two let x and y, or ab and cb, collide while some names stay
  // apart. A pairing that trusted the hash without comparing names would fail here.
  const struct {
    const char* what;
    KdNameHash hash;  // null: the pairing's own
  } hashes[] = {
      {"its own hash", nullptr},
      {"one hash for all names", [](std::string_view) -> uint64_t { return 7; }},
      {"names of one length share a hash", [](std::string_view name) -> uint64_t { return name.size(); }},
      {"names of one last byte share a hash",
       [](std::string_view name) -> uint64_t { return static_cast<uint8_t>(name.empty() ? 0 : name.back()); }},
  };
  for (const auto& hash : hashes) {
    SCOPED_TRACE(hash.what);
    // The hash is state outside this test, so the previous one is kept to be put back. For the
    // first entry nothing is installed, and own stays null to say so.
    const KdNameHash own = hash.hash == nullptr ? nullptr : kd_SetPairHash(hash.hash);
    // Sizes of 1 to 3 are below the number of variables in most of the files and so split the work
    // over several passes, while 1000 holds any of them at once.
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      SCOPED_TRACE(chunk);
      const size_t previous = kd_SetPairChunk(chunk);
      for (const Case& c : cases) EXPECT_EQ(Pairs(c.a, c.b), c.pairs);
      // Put back after each size, so the next one starts from the original setting. The checks in
      // between are EXPECTs, which do not leave the loop: an ASSERT failing here would carry the
      // altered size into later tests.
      kd_SetPairChunk(previous);
    }
    // Runs only if a hash was installed above. Restoring must come after the loop over sizes, so
    // that all of them are tried with the same hash.
    if (own != nullptr) kd_SetPairHash(own);
  }
}

TEST_F(KavdumpCompare, AFileThatIsNotSoundExitsWithTwo) {
  const std::string good = Write("good.kav", kavtest::DefaultRunFile());
  std::vector<uint8_t> cut = kavtest::DefaultRunFile();
  // Cuts the file inside its first variable. The message follows from the numbers: the byte count
  // stands at offset 132 and takes 4 bytes, so 2000 - 136 = 1864 bytes remain where 2864 are
  // announced. The whole file must be longer than 2000 bytes, as resize would otherwise pad it
  // with zeros.
  cut.resize(2000);
  const std::string bad = Write("bad.kav", cut);
  // The damaged file is tried on both sides. The result must be the same, naming the bad file and
  // not the good one, with nothing on standard output even when the good file comes first.
  for (const auto& args : {std::vector<std::string>{"--compare", good, bad}, {"--compare", bad, good}}) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: " + bad +
                           ": byte offset 132: expected at most 1864 bytes of data after this tag, "
                           "found a byte count of 2864\n");
  }
}

// Whole runs of the program: a run agrees with itself; a longer one keeps one more step, and
// agrees at every time of the shorter.
TEST_F(KavdumpCompare, RunsOfTheProgram) {
  const ProgramRun first = runTavrin({});
  const ProgramRun again = runTavrin({});
  const ProgramRun longer = runTavrin({"-tf", "70.1"});
  // Handed to the fixture before anything is asserted, because a failing ASSERT leaves the test at
  // once and the runs would otherwise not be recorded.
  runs_.insert(runs_.end(), {first, again, longer});
  for (const ProgramRun& run : runs_) ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string file = "/tavrin.kav";
  const ProgramRun same = Kavdump({"--compare", first.dir + file, again.dir + file});
  EXPECT_EQ(same.exitStatus, 0);
  // 351 samples 0.2 apart span 70 units of time. Two runs with the same arguments must give them
  // bit for bit, as no tolerance is passed.
  EXPECT_EQ(same.out, "summary: 1 variable, 1 matrix, 351 elements compared; 0 differences, 0 elements differ\n");
  const ProgramRun differ = Kavdump({"--compare", first.dir + file, longer.dir + file});
  // The extra step makes the lengths differ, which is a difference with status 1 even though no
  // element differs. With --common it would not count as one.
  EXPECT_EQ(differ.exitStatus, 1);
  EXPECT_EQ(differ.out,
            "rt_tout: dimensions differ: 351 x 1 against 352 x 1; the 351 common times agree\n"
            "summary: 1 variable, 1 matrix, 351 elements compared; 1 difference, 0 elements differ\n");
  EXPECT_EQ(differ.err, "");
  // The manual's example: the longer run against the shorter as the reference.
  const ProgramRun readme = Kavdump({"--compare", longer.dir + file, first.dir + file});
  EXPECT_EQ(readme.exitStatus, 1);
  // The dimensions are printed A first, so they change places with the order of the files. The
  // common times and the summary are the same either way.
  EXPECT_EQ(readme.out,
            "rt_tout: dimensions differ: 352 x 1 against 351 x 1; the 351 common times agree\n"
            "summary: 1 variable, 1 matrix, 351 elements compared; 1 difference, 0 elements differ\n");
  EXPECT_EQ(readme.err, "");
}

// Two runs past 1000 steps keep their last 1000 rows, so their times differ though their
// lengths do not: they agree at the 950 times they share.
TEST_F(KavdumpCompare, RunsThatKeptTheirLastRowsAgreeAtTheirCommonTimes) {
  // Samples are 0.2 apart, so the last 1000 rows cover 110.2 to 310 here and 100.2 to 300 in the
  // shorter run. The shared part is 110.2 to 300, that is 189.8 / 0.2 + 1 = 950 samples.
  const ProgramRun longer = runTavrin({"-tf", "310"});
  const ProgramRun shorter = runTavrin({"-tf", "300"});
  runs_.insert(runs_.end(), {longer, shorter});
  for (const ProgramRun& run : runs_) ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string a = longer.dir + "/tavrin.kav", b = shorter.dir + "/tavrin.kav";
  const ProgramRun differ = Kavdump({"--compare", a, b});
  EXPECT_EQ(differ.exitStatus, 1);
  // Both matrices are 1000 x 1, so the message speaks of times and shows the first and last of
  // each file, in place of the dimensions.
  EXPECT_EQ(differ.out,
            "rt_tout: times differ: 110.2 ... 310 against 100.2 ... 300; the 950 common times agree\n"
            "summary: 1 variable, 1 matrix, 950 elements compared; 1 difference, 0 elements differ\n");
  EXPECT_EQ(differ.err, "");
  // The same files with --common: the 50 rows at either end without a partner no longer count, so
  // the status is 0 and the line for rt_tout disappears, while the 950 elements compared stay the
  // same.
  const ProgramRun common = Kavdump({"--compare", a, b, "--common"});
  EXPECT_EQ(common.exitStatus, 0);
  EXPECT_EQ(common.out, "summary: 1 variable, 1 matrix, 950 elements compared; 0 differences, 0 elements differ\n");
  EXPECT_EQ(common.err, "");
}

}  // namespace
