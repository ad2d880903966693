// kavdump's table of each structure variable of a real run in this build's logging profile,
// read back value by value against -v of each of its fields and against the bits in the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/block_outputs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/tools/kavdump_run.h"
#include "tools/kavreader/kav_reader.h"

namespace {

// Runs tavrin, has kavdump print tables of the file it wrote, and checks each cell twice: against
// kavdump's -v output for the field, and against the double that the kav library finds in the
// file. Split cuts the printed text into lines and cells, and Bits turns both texts and doubles
// into integers for an exact compare. Where everything is logged, further tests hold plots and
// printed examples to fixed texts and pictures, byte for byte.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  // A separator at the very end makes no empty last part: "0\n1\n" gives two lines, so line counts
  // can be compared with row counts directly.
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The number a cell holds, bit for bit.
uint64_t Bits(double value) {
  uint64_t bits = 0;
  // As integers, 0 and -0 differ and a NaN equals one of the same bits; comparing the doubles with
  // == would give neither.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t Bits(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "1.5x" would stop at the x and fail here.
  EXPECT_EQ(*end, '\0') << text;
  return Bits(value);
}

// Value `index` of what path names in the file, as stored.
struct Stored {
  KavFileView file;
  // Closes the file also when a failed ASSERT leaves the test early.
  ~Stored() { kav_Close(&file); }
  uint64_t At(const std::string& path, uint64_t index) {
    KavError error;
    const KavViewTarget target = kav_FindPath(file, path, &error);
    EXPECT_TRUE(target.found) << error.message;
    return Bits(kav_DoubleAt(target.matrix.real, index));
  }
};

struct Table {
  std::string name;
  std::string header;
  // Counts the entries of the signals array, not the columns: rt_xout has one signal that fills
  // five columns after time.
  size_t signals;
};

const std::string kStates = "time,contStates[1],contStates[2],contStates[3],contStates[4],contStates[5]";

std::vector<Table> Tables() {
  std::string header = "time";
  for (const SignalField& f : kSignalFields) header += std::string(",") + f.label;
  const Table outputs = {"rt_sigsOut", header, std::size(kSignalFields)};
  if (TAVRIN_LOGGING_ALL) {
    return {{"rt_xout", kStates, 1}, {"rt_xFinal", kStates, 1}, outputs};
  }
  return {outputs};
}

// The parameter is the text given to tavrin's -tf.
class KavdumpProfile : public KavdumpRun, public ::testing::WithParamInterface<const char*> {
 protected:
  // kavdump, which must succeed.
  ProgramRun KavdumpOk(const std::vector<std::string>& args) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run;
  }
};

TEST_P(KavdumpProfile, EachTableReadsBackAsItsFields) {
  runs_.push_back(runTavrin({"-tf", GetParam()}));
  ASSERT_EQ(runs_.back().exitStatus, 0) << runs_.back().err;
  const std::string file = runs_.back().dir + "/tavrin.kav";
  Stored stored;
  ASSERT_EQ(kav_OpenPath(file, &stored.file).kind, kKavOk);
  for (const Table& table : Tables()) {
    SCOPED_TRACE(table.name);
    const std::vector<std::string> lines = Split(KavdumpOk({"--csv", table.name, file}).out, '\n');
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], table.header);
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 1; r < lines.size(); ++r) rows.push_back(Split(lines[r], ','));
    const std::vector<std::string> time =
        Split(KavdumpOk({"-v", table.name + ".time", file}).out, '\n');
    // The loops below index time and rows by the same r, so a differing count must end the test
    // here.
    ASSERT_EQ(rows.size(), time.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(Bits(rows[r][0]), Bits(time[r])) << r;
      EXPECT_EQ(Bits(rows[r][0]), stored.At(table.name + ".time", r)) << rows[r][0];
    }
    // Column 0 is time; each signal then begins where the one before it ended.
    size_t column = 1;
    for (size_t i = 0; i < table.signals; ++i) {
      const std::string field = table.name + ".signals[" + std::to_string(i) + "].values";
      const std::vector<std::string> values = Split(KavdumpOk({"-v", field, file}).out, '\n');
      ASSERT_EQ(values.size(), rows.size()) << field;
      size_t width = 0;
      for (size_t r = 0; r < rows.size(); ++r) {
        // A field prints one line per row with its values parted by blanks, so the line itself
        // tells how many columns the signal takes.
        const std::vector<std::string> sample = Split(values[r], ' ');
        width = sample.size();
        // Keeps the cell lookups below within the row when the table has fewer columns than the
        // field.
        ASSERT_LE(column + width, rows[r].size()) << field;
        for (size_t k = 0; k < width; ++k) {
          EXPECT_EQ(Bits(rows[r][column + k]), Bits(sample[k])) << field << " row " << r;
          // The file stores a matrix column by column, so row r of column k lies at r + k * rows:
          // with 351 rows, row 2 of column 1 is value 353.
          EXPECT_EQ(Bits(rows[r][column + k]), stored.At(field, r + k * rows.size())) << rows[r][column + k];
        }
      }
      column += width;
    }
    // Catches columns that belong to no signal: for rt_xout, 1 + 5 must give the header's 6 names.
    EXPECT_EQ(column, Split(table.header, ',').size());
  }
}

#if TAVRIN_LOGGING_ALL
// The pictures in the README are what the commands shown beside them make of a default run.
TEST(KavdumpPicture, TheReadmePicturesAreTheDefaultRunsPlots) {
  ProgramRun run = runTavrin({});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const struct {
    const char* picture;
    std::vector<std::string> options;
  } pictures[] = {{"rt_sigsOut.svg", {}}, {"rt_sigsOut_panels.svg", {"--panels"}}};
  for (const auto& p : pictures) {
    std::vector<std::string> args = {"--plot", "rt_sigsOut", run.dir + "/tavrin.kav"};
    args.insert(args.end(), p.options.begin(), p.options.end());
    const ProgramRun plot = runProgram(KAVDUMP_PATH, args);
    EXPECT_EQ(plot.exitStatus, 0) << plot.err;
    // A picture that cannot be opened reads as an empty text, so it fails the compare below unless
    // the plot is empty too.
    const std::string picture = ReadFile(std::string(TAVRIN_SOURCE_DIR) + "/docs/" + p.picture);
    EXPECT_EQ(plot.out, picture) << "make it again: kavdump --plot rt_sigsOut tavrin.kav"
                                 << (p.options.empty() ? "" : " --panels") << " -o docs/" << p.picture;
    // Each kavdump run gets a fresh directory of its own, apart from the one that holds the data
    // file.
    removeRunDirectory(plot);
  }
  removeRunDirectory(run);
}

// The README's first look at the signals, byte for byte: a signal's fields and label, its last
// two values, and the first five columns of the table's header and last row.
TEST(KavdumpReadme, TheFirstLookPrintsWhatTheReadmeShows) {
  const ProgramRun run = runTavrin({});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string file = run.dir + "/tavrin.kav";
  const ProgramRun fields = runProgram(KAVDUMP_PATH, {"-v", "rt_sigsOut.signals[4]", file});
  EXPECT_EQ(fields.exitStatus, 0) << fields.err;
  EXPECT_EQ(fields.out,
            "values                       double           351 x 1          2808 bytes\n"
            "dimensions                   double           1 x 1            8 bytes\n"
            "label                        char             1 x 7            14 bytes  \"delayIn\"\n");
  const ProgramRun values = runProgram(KAVDUMP_PATH, {"-v", "rt_sigsOut.signals[4].values", file});
  EXPECT_EQ(values.exitStatus, 0) << values.err;
  const std::vector<std::string> lines = Split(values.out, '\n');
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2] + "\n" + lines.back(), "0.2004553872043206\n0.20032802848635395");
  const ProgramRun table = runProgram(KAVDUMP_PATH, {"--csv", "rt_sigsOut", file});
  EXPECT_EQ(table.exitStatus, 0) << table.err;
  const std::vector<std::string> rows = Split(table.out, '\n');
  ASSERT_GE(rows.size(), 2u);
  // What cut -d, -f1-5 leaves of a row: all before its fifth comma.
  const auto firstFive = [](const std::string& row) {
    size_t at = 0;
    for (int comma = 0; comma < 5 && at != std::string::npos; ++comma) at = row.find(',', at + (comma > 0));
    return row.substr(0, at);
  };
  EXPECT_EQ(firstFive(rows.front()) + "\n" + firstFive(rows.back()),
            "time,integrator1Out,difference,saturationOut,sumOut\n"
            "70,0.2,-0.0005131955630895968,0.00032802848635393733,0.05411475855216322");
  for (const ProgramRun* r : {&run, &fields, &values, &table}) removeRunDirectory(*r);
}

// The examples of this profile in docs/results-file.md and docs/kavdump.1, byte for byte: the
// start of the table of the block outputs of a default run, and a compare of two paths of a run
// of 70.1 s against one of 70 s.
TEST(KavdumpDocs, TheAllProfileExamplesPrintWhatTheDocsShow) {
  const ProgramRun ref = runTavrin({"-tf", "70"});
  const ProgramRun longer = runTavrin({"-tf", "70.1"});
  ASSERT_EQ(ref.exitStatus, 0) << ref.err;
  ASSERT_EQ(longer.exitStatus, 0) << longer.err;
  const std::string refFile = ref.dir + "/tavrin.kav";
  const std::string longerFile = longer.dir + "/tavrin.kav";

  const ProgramRun table = runProgram(KAVDUMP_PATH, {"--csv", "rt_sigsOut", refFile});
  EXPECT_EQ(table.exitStatus, 0) << table.err;
  const std::string head =
      "time,integrator1Out,difference,saturationOut,sumOut,delayIn,pulse1Out,sumHeld,pulse2Out,lagIn,"
      "integrator1Held,pulse3Out\n"
      "0,0,0,0,0,0,0,0,0,0,0,0\n";
  EXPECT_EQ(table.out.substr(0, head.size()), head);

  const ProgramRun compare = runProgram(KAVDUMP_PATH, {"--compare", longerFile, refFile,
                                                 "rt_sigsOut.signals[4].values", "rt_xFinal.signals.values"});
  EXPECT_EQ(compare.exitStatus, 1);
  EXPECT_EQ(compare.out,
            "rt_sigsOut.signals[4].values (delayIn): dimensions differ: 352 x 1 against 351 x 1; the 351 common "
            "times agree\n"
            "rt_xFinal.signals.values (contStates): times differ: 70.2 against 70; no common times\n"
            "summary: 2 variables, 2 matrices, 351 elements compared; 2 differences, 0 elements differ\n");
  EXPECT_EQ(compare.err, "");
  const ProgramRun common = runProgram(KAVDUMP_PATH, {"--compare", longerFile, refFile, "--common"});
  EXPECT_EQ(common.exitStatus, 0);
  EXPECT_EQ(common.out, "summary: 4 variables, 43 matrices, 6806 elements compared; 0 differences, 0 elements differ\n");
  // A signal by its label, its value at a time, a window of the table and its figures.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } examples[] = {
      {{"-v", "delayIn", refFile, "--at", "4.8"}, "4.800000000000001 0.2003124810040645\n"},
      {{refFile, "--csv", "pulse*", "--from", "39.8", "--to", "40.2"},
       "time,pulse1Out,pulse2Out,pulse3Out\n39.800000000000004,0,0,0\n40,1,0,0\n40.2,0,0,0\n"},
      {{"--stats", "delayIn", refFile},
       "rt_sigsOut.signals[4].values (delayIn): 351 rows, t = 0 ... 70, min 0 at t = 0, max 0.3999998666411801 at "
       "t = 20.200000000000003, mean 0.20333316782217506, last 0.20032802848635395\n"},
  };
  for (const auto& e : examples) {
    const ProgramRun run = runProgram(KAVDUMP_PATH, e.args);
    EXPECT_EQ(run.exitStatus, 0) << e.args[0];
    EXPECT_EQ(run.out, e.out) << e.args[0];
    EXPECT_EQ(run.err, "") << e.args[0];
    removeRunDirectory(run);
  }
  removeRunDirectory(common);
  for (const ProgramRun* run : {&ref, &longer, &table, &compare}) removeRunDirectory(*run);
}
#endif

// Two runs past 1000 steps each keep their last 1000 rows: every time series differs in its
// times and agrees at the 950 it shares with the other; the last step's states have none in
// common. With --common they agree.
TEST(KavdumpCompareRuns, RunsThatKeptTheirLastRowsAgreeAtTheirCommonTimes) {
  const ProgramRun longer = runTavrin({"-tf", "310"});
  const ProgramRun shorter = runTavrin({"-tf", "300"});
  ASSERT_EQ(longer.exitStatus, 0) << longer.err;
  ASSERT_EQ(shorter.exitStatus, 0) << shorter.err;
  const std::string a = longer.dir + "/tavrin.kav", b = shorter.dir + "/tavrin.kav";
  const std::string agree = ": times differ: 110.2 ... 310 against 100.2 ... 300; the 950 common times agree\n";
  std::string expected = "rt_tout" + agree;
  if (TAVRIN_LOGGING_ALL) {
    const std::string none = ": times differ: 310 against 300; no common times\n";
    expected += "rt_xout.time" + agree + "rt_xout.signals.values (contStates)" + agree + "rt_xFinal.time" + none +
                "rt_xFinal.signals.values (contStates)" + none;
  }
  expected += "rt_sigsOut.time" + agree;
  const std::vector<std::string> labels = Split(Tables().back().header, ',');
  for (size_t i = 1; i < labels.size(); ++i) {
    expected += "rt_sigsOut.signals[" + std::to_string(i - 1) + "].values (" + labels[i] + ")" + agree;
  }
  const std::string summary = TAVRIN_LOGGING_ALL ? "summary: 4 variables, 43 matrices, 18187 elements compared; "
                                                 : "summary: 2 variables, 35 matrices, 12465 elements compared; ";
  const ProgramRun differ = runProgram(KAVDUMP_PATH, {"--compare", a, b});
  EXPECT_EQ(differ.exitStatus, 1);
  EXPECT_EQ(differ.out, expected + summary + (TAVRIN_LOGGING_ALL ? "17" : "13") + " differences, 0 elements differ\n");
  EXPECT_EQ(differ.err, "");
  const ProgramRun common = runProgram(KAVDUMP_PATH, {"--compare", a, b, "--common"});
  EXPECT_EQ(common.exitStatus, 0);
  EXPECT_EQ(common.out, summary + "0 differences, 0 elements differ\n");
  EXPECT_EQ(common.err, "");
  // The manual's example: the time and one signal by its label.
  const ProgramRun two = runProgram(KAVDUMP_PATH, {"--compare", a, b, "rt_tout", "delayIn"});
  EXPECT_EQ(two.exitStatus, 1);
  EXPECT_EQ(two.out, "rt_tout" + agree + "rt_sigsOut.signals[4].values (delayIn)" + agree +
                         "summary: 2 variables, 2 matrices, 1900 elements compared; 2 differences, 0 elements differ\n");
  for (const ProgramRun* run : {&longer, &shorter, &differ, &common, &two}) removeRunDirectory(*run);
}

// The default run, and one that keeps only the last 1000 of its steps.
INSTANTIATE_TEST_SUITE_P(Runs, KavdumpProfile, ::testing::Values("70", "300"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Names the two instances tf70 and tf300.
                           return std::string("tf") + info.param;
                         });

}  // namespace
