// kavdump's NAME arguments by a signal's label and by pattern, the nearest names when a name is
// not there, the samples that --at, --from and --to pick, and --stats; end to end, on a small
// file of two structures, matrices timed by rt_tout and a text.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/tools/kavdump_run.h"

namespace {

using kavtest::TestMatrix;

// A structure variable of the program's layout: time, and a signal of width 1 per label.
TestMatrix Table(const std::string& name, const std::vector<double>& time,
                 const std::vector<std::pair<std::string, std::vector<double>>>& signals) {
  std::vector<TestMatrix> fields;
  const auto n = static_cast<int32_t>(time.size());
  for (const auto& [label, values] : signals) {
    fields.push_back(kavtest::Doubles("values", {n, 1}, values));
    fields.push_back(kavtest::Doubles("dimensions", {1, 1}, {1}));
    fields.push_back(kavtest::Chars("label", label));
  }
  return kavtest::Struct(
      name, {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {n, 1}, time),
       kavtest::Struct("signals", {1, static_cast<int32_t>(signals.size())}, {"values", "dimensions", "label"},
                       fields)});
}

// Seven variables: "shared" labels a signal in both structures, and the matrices have a sample
// per time of rt_tout; cube's samples are 2 x 1 pages.
std::vector<uint8_t> Selection() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  return kavtest::File({
      kavtest::Doubles("rt_tout", {4, 1}, {0, 0.5, 1, 1.5}),
      Table("sigs", {0, 0.5, 1, 1.5},
            {{"pulse1Out", {0, 1, 0, 1}}, {"pulse2Out", {1, 1, 0, 0}}, {"delayIn", {0.25, 0.5, 0.75, 1}},
             {"shared", {5, 6, 7, 8}}}),
      Table("other", {0, 1}, {{"shared", {9, 10}}}),
      kavtest::Doubles("m", {4, 2}, {1, 2, 3, 4, 10, 20, 30, 40}),
      kavtest::Doubles("clock", {4, 1}, {10, 20, 30, 40}),
      kavtest::Doubles("cube", {2, 1, 4}, {1, -1, 2, -2, 3, -3, 4, -4}),
      kavtest::Doubles("gaps", {4, 1}, {1, kNaN, -kInf, 3}),
      kavtest::Chars("note", "text"),
  });
}

struct Command {
  std::vector<std::string> args;  // FILE stands for the file's path
  int status;
  std::string out;
  std::string err;  // FILE: stands for "kavdump: PATH: "
};

class KavdumpSelect : public KavdumpRun {
 protected:
  // Each command with its exact output, error text and status.
  void ExpectCommands(const std::string& file, const std::vector<Command>& commands) {
    for (const Command& c : commands) {
      std::vector<std::string> args = c.args;
      std::string trace;
      for (std::string& arg : args) {
        trace += arg + " ";
        if (arg == "FILE") arg = file;
      }
      SCOPED_TRACE(trace);
      std::string err = c.err;
      for (size_t at = err.find("FILE:"); at != std::string::npos; at = err.find("FILE:", at + 1)) {
        err.replace(at, 5, "kavdump: " + file + ":");
      }
      const ProgramRun run = Kavdump(args);
      EXPECT_EQ(run.exitStatus, c.status);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, err);
    }
  }
};

const std::string kHolds = "FILE: it holds 8 variables: rt_tout, sigs, other, m, clock, cube, gaps, note\n";

// A signal's label names it wherever a NAME goes, bare or after its structure; a pattern picks
// every label it matches; a name that names nothing gets the nearest names.
TEST_F(KavdumpSelect, SignalsByLabelAndPattern) {
  const std::string file = Write("select.kav", Selection());
  const std::vector<Command> commands = {
      {{"-v", "delayIn", "FILE"}, 0, "0.25\n0.5\n0.75\n1\n", ""},
      {{"-v", "sigs.delayIn", "FILE"}, 0, "0.25\n0.5\n0.75\n1\n", ""},
      {{"-v", "other.shared", "FILE"}, 0, "9\n10\n", ""},
      {{"-v", "shared", "FILE"}, 2, "",
       "FILE: shared is the label of 2 signals: sigs.signals[3].values, other.signals.values; name its "
       "structure too, as sigs.shared\n"},
      {{"--csv", "pulse*", "FILE"}, 0, "time,pulse1Out,pulse2Out\n0,0,1\n0.5,1,1\n1,0,0\n1.5,1,0\n", ""},
      {{"--csv", "sigs.*a*", "FILE"}, 0, "time,delayIn,shared\n0,0.25,5\n0.5,0.5,6\n1,0.75,7\n1.5,1,8\n", ""},
      {{"--csv", "shar*", "FILE"}, 2, "",
       "FILE: shar* matches signals of sigs and of other; name one of them, as sigs.shar*\n"},
      {{"--csv", "shar?", "FILE"}, 2, "", "FILE: no signal's label matches shar?\n" + kHolds},
      {{"--compare", "FILE", "FILE", "pulse*", "other.shared", "--all"}, 0,
       "sigs.signals[0].values (pulse1Out): agrees\n"
       "sigs.signals[1].values (pulse2Out): agrees\n"
       "other.signals.values (shared): agrees\n"
       "summary: 3 variables, 3 matrices, 10 elements compared; 0 differences, 0 elements differ\n",
       ""},
      {{"--plot", "delayIn", "FILE", "--time", "clocks"}, 2, "",
       "FILE: no variable named clocks; did you mean clock?\n" + kHolds},
      // Letter case, a letter left out and two swapped are near; what is nearest wins.
      {{"-v", "delayin", "FILE"}, 2, "", "FILE: no variable named delayin; did you mean delayIn?\n" + kHolds},
      {{"-v", "rt_tou", "FILE"}, 2, "", "FILE: no variable named rt_tou; did you mean rt_tout?\n" + kHolds},
      {{"-v", "mc", "FILE"}, 2, "", "FILE: no variable named mc; did you mean m?\n" + kHolds},
      {{"-v", "colck.x", "FILE"}, 2, "", "FILE: no variable named colck; did you mean clock?\n" + kHolds},
      {{"-v", "nope", "FILE"}, 2, "", "FILE: no variable named nope; did you mean note?\n" + kHolds},
      {{"-v", "zzz", "FILE"}, 2, "", "FILE: no variable named zzz\n" + kHolds},
      {{"-v", "sigs.delayin", "FILE"}, 2, "", "FILE: sigs has no field delayin; did you mean sigs.delayIn?\n"},
      {{"-v", "sigs.signals[2].valeus", "FILE"}, 2, "",
       "FILE: sigs.signals[2] has no field valeus; did you mean sigs.signals[2].values?\n"},
  };
  ExpectCommands(file, commands);
}

// A file of more than a few variables is not listed when a name is missing.
TEST_F(KavdumpSelect, ManyVariablesAreNotListed) {
  std::vector<TestMatrix> variables;
  for (int i = 1; i <= 9; ++i) variables.push_back(kavtest::Doubles("v" + std::to_string(i), {1, 1}, {1}));
  const std::string nine = Write("nine.kav", kavtest::File(variables));
  variables.pop_back();
  const std::string eight = Write("eight.kav", kavtest::File(variables));
  ExpectCommands(nine, {{{"-v", "v10", "FILE"}, 2, "", "FILE: no variable named v10; did you mean v1?\n"}});
  ExpectCommands(eight,
                 {{{"-v", "x", "FILE"}, 2, "",
                   "FILE: no variable named x\nFILE: it holds 8 variables: v1, v2, v3, v4, v5, v6, v7, v8\n"}});
}

// --at prints the sample of the time nearest to T, the earlier of two as near, with its time;
// --from and --to keep the samples of the times between, both included. A structure's fields
// go by its time, a matrix with a sample per row of rt_tout (or of --time NAME) by that.
TEST_F(KavdumpSelect, SamplesByTime) {
  const std::string file = Write("select.kav", Selection());
  const std::vector<Command> commands = {
      {{"-v", "delayIn", "FILE", "--at", "0.25"}, 0, "0 0.25\n", ""},
      {{"-v", "delayIn", "FILE", "--at", "0.2500001"}, 0, "0.5 0.5\n", ""},
      {{"-v", "delayIn", "FILE", "--at", "99"}, 0, "1.5 1\n", ""},
      {{"-v", "delayIn", "FILE", "--at", "-5"}, 0, "0 0.25\n", ""},
      {{"-v", "other.shared", "FILE", "--at", "0.6"}, 0, "1 10\n", ""},
      {{"-v", "rt_tout", "FILE", "--at", "1.1"}, 0, "1\n", ""},
      {{"-v", "m", "FILE", "--at", "1"}, 0, "1 3 30\n", ""},
      {{"-v", "cube", "FILE", "--at", "0.5"}, 0, "0.5 2 -2\n", ""},
      {{"-v", "m", "FILE", "--at", "25", "--time", "clock"}, 0, "20 2 20\n", ""},
      {{"--csv", "m", "FILE", "--at", "1"}, 0, "1,3,30\n", ""},
      {{"--csv", "sigs", "FILE", "--at", "1.4"}, 0, "time,pulse1Out,pulse2Out,delayIn,shared\n1.5,1,0,1,8\n", ""},
      {{"-v", "m", "FILE", "--from", "0.5", "--to", "1"}, 0, "2 20\n3 30\n", ""},
      {{"-v", "m", "FILE", "--from", "0.4", "--to", "0.6"}, 0, "2 20\n", ""},
      {{"-v", "m", "FILE", "--from", "1.6"}, 0, "", ""},
      // A number too small for a normal double is still a number.
      {{"-v", "m", "FILE", "--from", "1e-320", "--to", "0.5"}, 0, "2 20\n", ""},
      {{"--compare", "FILE", "FILE", "m", "--atol", "4.9e-324", "--all"}, 0,
       "m: agrees\nsummary: 1 variable, 1 matrix, 8 elements compared; 0 differences, 0 elements differ\n", ""},
      {{"-v", "cube", "FILE", "--to", "0.5"}, 0, "[:,:,0]\n1\n-1\n[:,:,1]\n2\n-2\n", ""},
      {{"-v", "sigs.signals[2].values", "FILE", "--from", "1"}, 0, "0.75\n1\n", ""},
      {{"--csv", "sigs", "FILE", "--from", "0.5", "--to", "1"}, 0,
       "time,pulse1Out,pulse2Out,delayIn,shared\n0.5,1,1,0.5,6\n1,0,0,0.75,7\n", ""},
      {{"--csv", "pulse*", "FILE", "--to", "0.5"}, 0, "time,pulse1Out,pulse2Out\n0,0,1\n0.5,1,1\n", ""},
      {{"-v", "note", "FILE", "--at", "1"}, 2, "",
       "FILE: note is a char array: --at, --from and --to pick samples of numbers\n"},
      {{"-v", "sigs", "FILE", "--from", "1"}, 2, "",
       "FILE: sigs is a struct: --at, --from and --to pick samples of numbers\n"},
      {{"--csv", "m", "FILE", "--at", "1", "--time", "note"}, 2, "",
       "FILE: m has no time to pick its samples by (note is no real vector of a value per sample)\n"},
      // --time takes a signal's label as every NAME does.
      {{"-v", "m", "FILE", "--at", "0.7", "--time", "delayIn"}, 0, "0.75 3 30\n", ""},
      {{"--csv", "m", "FILE", "--from", "0.6", "--time", "sigs.delayIn"}, 0, "3,30\n4,40\n", ""},
      {{"--compare", "FILE", "FILE", "m", "--time", "delayIn", "--all"}, 0,
       "m: agrees\nsummary: 1 variable, 1 matrix, 8 elements compared; 0 differences, 0 elements differ\n", ""},
      {{"--compare", "FILE", "FILE", "--time", "shared"}, 2, "",
       "FILE: shared is the label of 2 signals: sigs.signals[3].values, other.signals.values; name its "
       "structure too, as sigs.shared\n"},
  };
  ExpectCommands(file, commands);
  // Without a time variable of the right length, a matrix has none.
  const std::string untimed = Write("untimed.kav", kavtest::File({kavtest::Doubles("rt_tout", {3, 1}, {0, 1, 2}),
                                                                 kavtest::Doubles("m", {2, 1}, {5, 6})}));
  ExpectCommands(untimed, {{{"-v", "m", "FILE", "--to", "1"}, 2, "", "FILE: m has no time to pick its samples by\n"},
                                 {{"-v", "m", "FILE"}, 0, "5\n6\n", ""}});
}

// --stats: a line per column of each name, with the times of its least and greatest values; a
// series without a time names rows instead.
TEST_F(KavdumpSelect, StatsOfEachColumn) {
  const std::string file = Write("select.kav", Selection());
  const std::vector<Command> commands = {
      {{"--stats", "sigs", "FILE"}, 0,
       "sigs.signals[0].values (pulse1Out): 4 rows, t = 0 ... 1.5, min 0 at t = 0, max 1 at t = 0.5, mean 0.5, "
       "last 1\n"
       "sigs.signals[1].values (pulse2Out): 4 rows, t = 0 ... 1.5, min 0 at t = 1, max 1 at t = 0, mean 0.5, "
       "last 0\n"
       "sigs.signals[2].values (delayIn): 4 rows, t = 0 ... 1.5, min 0.25 at t = 0, max 1 at t = 1.5, mean "
       "0.625, last 1\n"
       "sigs.signals[3].values (shared): 4 rows, t = 0 ... 1.5, min 5 at t = 0, max 8 at t = 1.5, mean 6.5, "
       "last 8\n",
       ""},
      {{"--stats", "delayIn", "m", "FILE", "--from", "0.5"}, 0,
       "sigs.signals[2].values (delayIn): 3 rows, t = 0.5 ... 1.5, min 0.5 at t = 0.5, max 1 at t = 1.5, mean "
       "0.75, last 1\n"
       "m[1]: 3 rows, t = 0.5 ... 1.5, min 2 at t = 0.5, max 4 at t = 1.5, mean 3, last 4\n"
       "m[2]: 3 rows, t = 0.5 ... 1.5, min 20 at t = 0.5, max 40 at t = 1.5, mean 30, last 40\n",
       ""},
      {{"--stats", "gaps", "FILE"}, 0,
       "gaps: 4 rows (1 is NaN), t = 0 ... 1.5, min -inf at t = 1, max 3 at t = 1.5, mean -inf, last 3\n", ""},
      {{"--stats", "m", "FILE", "--time", "clock", "--to", "15"}, 0,
       "m[1]: 1 row, t = 10, min 1 at t = 10, max 1 at t = 10, mean 1, last 1\n"
       "m[2]: 1 row, t = 10, min 10 at t = 10, max 10 at t = 10, mean 10, last 10\n",
       ""},
      {{"--stats", "m", "FILE", "--time", "delayIn", "--to", "0.5"}, 0,
       "m[1]: 2 rows, t = 0.25 ... 0.5, min 1 at t = 0.25, max 2 at t = 0.5, mean 1.5, last 2\n"
       "m[2]: 2 rows, t = 0.25 ... 0.5, min 10 at t = 0.25, max 20 at t = 0.5, mean 15, last 20\n",
       ""},
      {{"--stats", "rt_tout", "FILE", "--from", "2"}, 0, "rt_tout: 0 rows\n", ""},
      {{"--stats", "pulse?Out", "FILE", "--precision", "2", "--to", "1"}, 0,
       "sigs.signals[0].values (pulse1Out): 3 rows, t = 0 ... 1, min 0 at t = 0, max 1 at t = 0.5, mean 0.33, "
       "last 0\n"
       "sigs.signals[1].values (pulse2Out): 3 rows, t = 0 ... 1, min 0 at t = 1, max 1 at t = 0, mean 0.67, "
       "last 0\n",
       ""},
      {{"--stats", "delayIn", "note", "FILE"}, 2, "", "FILE: note is a char array, not a numeric variable\n"},
  };
  ExpectCommands(file, commands);
  // Without a time, the rows.
  const std::string rows = Write("rows.kav", kavtest::File({kavtest::Doubles("x", {3, 1}, {3, -5, 7})}));
  ExpectCommands(rows,
                 {{{"--stats", "x", "FILE"}, 0,
                   "x: 3 rows, min -5 at row 1, max 7 at row 2, mean 1.6666666666666667, last 7\n", ""}});
}

}  // namespace
