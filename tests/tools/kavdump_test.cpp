// kavdump end to end: the built tool run on files the tests write, its outputs, statuses and texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/tools/kavdump_run.h"

namespace {

namespace fs = std::filesystem;
using kavtest::TestMatrix;

// A macro and not a constant, because adjacent string literals join at compile time: kShortUsage
// and kUsage both begin with these lines, so the two texts cannot drift apart. The manual page
// test also takes its option words from here and expects 41 of them, so an option added or dropped
// changes that count as well.
#define KAVDUMP_USAGE_LINES \
  "Usage: kavdump FILE...\n" \
  "       kavdump -v NAME FILE [--precision N] [--at T] [--from T1] [--to T2]\n" \
  "                            [--time NAME]\n" \
  "       kavdump --csv NAME FILE [--precision N] [--at T] [--from T1] [--to T2]\n" \
  "                               [--time NAME]\n" \
  "       kavdump --stats NAME... FILE [--precision N] [--from T1] [--to T2]\n" \
  "                                    [--time NAME]\n" \
  "       kavdump --plot NAME[,NAME...] FILE [B] [-o OUT] [--steps] [--panels]\n" \
  "                      [--time NAME] [--from T1] [--to T2]\n" \
  "       kavdump --compare A B [PATH...] [--all] [--common] [--rtol R] [--atol T]\n" \
  "                         [--time NAME] [--from T1] [--to T2] [--precision N]\n" \
  "       kavdump --html FILE [FILE2] [-o OUT] [--time NAME] [--rtol R]\n" \
  "                      [--atol T]\n" \
  "       kavdump --check FILE...\n" \
  "       kavdump --help | --version\n"

// What a usage error prints after its one line.
constexpr const char* kShortUsage = KAVDUMP_USAGE_LINES "Try 'kavdump --help' for more.\n";

// Compared whole with what --help and -h print, so a change of a single space in the program's
// help needs the same change here. The text also states rules that the tests below check on real
// runs, such as the exit statuses, the quoting-free number texts and the way a pattern or a time
// picks its samples.
constexpr const char* kUsage =
    KAVDUMP_USAGE_LINES
    "\n"
    "Lists, prints, exports, plots, views, compares or checks results files. Options\n"
    "and the mode with its NAME may stand before or after the files; -- ends them.\n"
    "A NAME is a variable, a field path such as rt_sigsOut.signals[4].values ([i]\n"
    "picks an element, from 0), or a signal's label: delayIn, or rt_sigsOut.delayIn\n"
    "when several structures have it. For --csv, --stats, --plot and --compare a\n"
    "pattern with * and ? ('pulse*') names every signal whose label it matches.\n"
    "  FILE...          one line per variable, nested fields indented: name, class,\n"
    "                   dimensions, data bytes, and the text of a char array or the\n"
    "                   first and last value of a time; several files one after\n"
    "                   the other, each under its name\n"
    "  -v NAME FILE     the values of a variable or of a field\n"
    "  --csv NAME FILE  a numeric variable as CSV, one row per sample: a 2-D variable\n"
    "                   row by row; an N-D variable one row per index of its last\n"
    "                   dimension, the values of that sample first index fastest;\n"
    "                   complex values take two columns, real then imaginary.\n"
    "                   A structure variable with a signals struct array gives one\n"
    "                   table: a header time,<label>,... (label[1], label[2], ... for\n"
    "                   a wider signal), then one row per logged step\n"
    "    --precision N  N significant digits (1 to 17), also for --stats and\n"
    "                   --compare; without it a number is the shortest text that\n"
    "                   reads back to the same bits, with it the text need not read\n"
    "                   back exactly\n"
    "    --at T         the sample of the time nearest to T (the earlier of two as\n"
    "                   near), after its time\n"
    "    --from T1      the samples of the times from T1 on, also for --stats,\n"
    "    --to T2        --plot and --compare; up to T2\n"
    "    --time NAME    the time of a matrix with a sample per value of NAME (else\n"
    "                   of rt_tout); a structure's fields go by its time\n"
    "  --stats NAME... FILE\n"
    "                   a line per column: samples, time span, least and greatest\n"
    "                   value with their times, mean and last value\n"
    "  --plot NAME[,NAME...] FILE [B]\n"
    "                   an SVG image of the named variables or fields, one line per\n"
    "                   column: a structure variable's signals and a field of one\n"
    "                   against the structure's time, a matrix against its row index;\n"
    "                   a second file's lines dashed in the colours of the first's\n"
    "    -o OUT         write the image to OUT instead of standard output (SVG, for\n"
    "                   a PNG: rsvg-convert OUT -o NAME.png)\n"
    "    --steps        draw each sample held until the next one\n"
    "    --panels       one panel per variable or signal, each with its own y axis,\n"
    "                   stacked over the shared time axis\n"
    "    --time NAME    plot matrices against the variable NAME instead\n"
    "  --compare A B [PATH...]\n"
    "                   whether two files agree, whole or in the variables or field\n"
    "                   paths named: a line for each that differs, then a summary\n"
    "                   line. Values agree when their bits are equal, or\n"
    "    --rtol R       with a tolerance, when |a - b| <= T + R * |b|\n"
    "    --atol T       (then two NaNs agree, and so do +0 and -0)\n"
    "    --all          a line for each that agrees, too\n"
    "    --time NAME    a matrix with as many rows as NAME (else rt_tout) is a time\n"
    "                   series: a difference gives its time, and two series whose\n"
    "                   times differ are compared at the times both files hold\n"
    "    --common       only there: then times that differ are no difference\n"
    "  --html FILE [FILE2]\n"
    "                   one HTML page that views every numeric variable and signal in\n"
    "                   any browser, offline: zoom, pan, exact values under a cursor;\n"
    "                   with FILE2 also that run, dashed, and the first differences\n"
    "                   that --compare finds (with its --rtol, --atol and --time);\n"
    "                   -o OUT as for --plot\n"
    "  --check FILE...  a line per file: sound, or its first error\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Exit status: 0 success, or the files agree; 1 a file is not sound or not a\n"
    "results file, the files differ, or standard output could not be written; 2 bad\n"
    "arguments, an unknown name, a file that cannot be read or that changed while\n"
    "it was read (for --compare also one that is not sound or not a results file),\n"
    "an output file that cannot be written, or too little memory. Of several\n"
    "files, the worst.\n";

// Splits at newlines and drops them. A final newline adds no empty line, and a text without one
// still gives its last line, so the number of lines does not tell whether the output ended with a
// newline. Where that matters, compare the whole text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using KavdumpTest = KavdumpRun;

TEST_F(KavdumpTest, ListsTheDefaultRun) {
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  const ProgramRun run = Kavdump({file});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // The columns are padded with spaces, and the comparison holds the program to the exact widths.
  // The size is 351 doubles of 8 bytes, 2808, and the span shows the first and the last time.
  EXPECT_EQ(run.out, "rt_tout                      double           351 x 1          2808 bytes  0 ... 70\n");
}

TEST_F(KavdumpTest, ListsNestedFieldsIndented) {
  const std::vector<TestMatrix> all = kavtest::RichVariables();
  // The inner braces hold two iterators, so they build a vector from a half-open range: the third
  // and the second variable from the end, rt_sigs and rt_xout. The last one is left out. The test
  // therefore depends on the order of RichVariables(), and a variable appended there shifts the
  // range.
  const std::string file = Write("structs.kav", kavtest::File({all.end() - 3, all.end() - 1}));
  const ProgramRun run = Kavdump({file});
  EXPECT_EQ(run.exitStatus, 0);
  // A struct's size is the sum of its fields' data: the first signal has 32 + 8 + 4 + 2 + 8 = 54
  // bytes and the second 128 + 16 + 0 + 2 + 32 = 178, which makes 232 for signals; time adds 32
  // and blockName 24, which makes 288. A char takes two bytes. Fields of a 1 x 2 struct array
  // carry their element's index, while those of a 1 x 1 one, as in rt_xout, go without.
  EXPECT_EQ(run.out,
            "rt_sigs                      struct           1 x 1            288 bytes\n"
            "  time                       double           4 x 1            32 bytes  0 ... 0.6\n"
            "  signals                    struct           1 x 2            232 bytes\n"
            "    [0].values               double           4 x 1            32 bytes\n"
            "    [0].dimensions           double           1 x 1            8 bytes\n"
            "    [0].label                char             1 x 2            4 bytes  \"x1\"\n"
            "    [0].title                char             1 x 1            2 bytes  \"A\"\n"
            "    [0].plotStyle            double           1 x 1            8 bytes\n"
            "    [1].values               double           2 x 2 x 4        128 bytes\n"
            "    [1].dimensions           double           1 x 2            16 bytes\n"
            "    [1].label                char             0 x 0            0 bytes  \"\"\n"
            "    [1].title                char             1 x 1            2 bytes  \"B\"\n"
            "    [1].plotStyle            double           2 x 2 x 1        32 bytes\n"
            "  blockName                  char             1 x 12           24 bytes  \"tavrin/Scope\"\n"
            "rt_xout                      struct           1 x 1            56 bytes\n"
            "  time                       double           0 x 0            0 bytes\n"
            "  signals                    struct           1 x 1            56 bytes\n"
            "    values                   int16            4 x 2            16 bytes\n"
            "    dimensions               double           1 x 1            8 bytes\n"
            "    label                    char             1 x 2            4 bytes  \"ab\"\n"
            "    blockName                char             1 x 10           20 bytes  \"tavrin/Sub\"\n"
            "    inReferencedModel        logical double   1 x 1            8 bytes\n");
}

// Every class by name, and each matrix counts its own data bytes alone: a real matrix listed
// after a complex one, at the top or in a struct, has no imaginary part.
TEST_F(KavdumpTest, ListsEveryClassWithItsOwnDataBytes) {
  // The last three variables are structures, with listings of their own in the test before, so the
  // range stops short of them and keeps the twelve plain matrices.
  const std::vector<TestMatrix> all = kavtest::RichVariables();
  std::vector<TestMatrix> variables(all.begin(), all.end() - 3);
  // The complex matrix comes first in the struct, with the real r right behind it. If the reader
  // carried the imaginary part or its size over from one matrix to the next, r would list more
  // than its 8 bytes.
  TestMatrix complex = kavtest::Doubles("c", {2, 1}, {1, 2});
  complex.flags |= 2048;  // the complex bit
  complex.imag = kavtest::Bytes(std::vector<double>{3, 4});
  variables.push_back(
      kavtest::Struct("mixed", {1, 1}, {"c", "r"}, {complex, kavtest::Doubles("r", {1, 1}, {5})}));
  // The same check at the top level: this real matrix follows a struct that holds a complex one.
  variables.push_back(kavtest::Doubles("after", {1, 1}, {6}));
  const ProgramRun run = Kavdump({Write("classes.kav", kavtest::File(variables))});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // A complex matrix counts both parts, so 2 elements take 2 x 2 x 8 = 32 bytes, and mixed adds
  // the 8 of r to make 40. A logical matrix is sized by the type it is stored in: v_bool takes one
  // byte per element here, while the logical double of the nested listing takes 8.
  EXPECT_EQ(run.out,
            "v_single                     single           1 x 1            4 bytes\n"
            "v_int8                       int8             1 x 5            5 bytes\n"
            "v_uint8                      uint8            1 x 3            3 bytes\n"
            "v_int16                      int16            3 x 1            6 bytes\n"
            "v_uint16                     uint16           1 x 2            4 bytes\n"
            "v_int32                      int32            1 x 1            4 bytes\n"
            "v_uint32                     uint32           2 x 1            8 bytes\n"
            "v_int64                      int64            2 x 1            16 bytes\n"
            "v_uint64                     uint64           1 x 1            8 bytes\n"
            "v_bool                       logical          3 x 1            3 bytes\n"
            "v_cplx                       complex double   2 x 1            32 bytes\n"
            "v_empty                      double           0 x 0            0 bytes\n"
            "mixed                        struct           1 x 1            40 bytes\n"
            "  c                          complex double   2 x 1            32 bytes\n"
            "  r                          double           1 x 1            8 bytes\n"
            "after                        double           1 x 1            8 bytes\n");
}

// A text shows up to 60 characters; a time its first and last value, and nothing else does.
TEST_F(KavdumpTest, ListsTextsAndTheSpanOfTimes) {
  // Exactly at the limit, where the text must still appear whole; c_more is one character longer
  // and is the first length to be cut and to get the three dots.
  const std::string sixty(60, 'a');
  // The arguments after the name are the flags word, with the class in its low bits, and the type
  // of the stored data. Class 4 lists as char, but with two rows there is no single line of text
  // to show, so the listing gives the size alone.
  TestMatrix twoRows = kavtest::Numeric<uint16_t>("c_rows", 4, 4, {2, 2}, {'a', 'b', 'c', 'd'});
  // The variables pair each case with its near miss: rt_tout shows a span and rt_xout, just as
  // numeric, does not; the field time shows one and its neighbour other does not. The struct e has
  // a time without values, which has no first value to print.
  const std::vector<TestMatrix> variables = {
      kavtest::Chars("c_sixty", sixty),
      kavtest::Chars("c_more", sixty + "b"),
      kavtest::Chars("c_odd", std::string("q\"\n\x01", 4)),
      twoRows,
      kavtest::Doubles("rt_tout", {1, 3}, {-0.5, 1e-300, 2e6}),
      kavtest::Doubles("rt_xout", {3, 1}, {1, 2, 3}),
      kavtest::Struct("s", {1, 1}, {"time", "other"},
                      {kavtest::Doubles("time", {1, 1}, {70}), kavtest::Doubles("other", {2, 1}, {1, 2})}),
      kavtest::Struct("e", {1, 1}, {"time"}, {kavtest::Doubles("time", {0, 0}, {})}),
  };
  const ProgramRun run = Kavdump({Write("glimpse.kav", kavtest::File(variables))});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // Control characters appear as \x and two hex digits, so a newline in a text cannot break the
  // one line per variable, while a quote inside the text stays as it is. A time with one value
  // shows it once, as 70 and not 70 ... 70. The middle value of rt_tout, 1e-300, leaves no trace,
  // since the span is not a least and greatest.
  EXPECT_EQ(run.out,
            "c_sixty                      char             1 x 60           120 bytes  \"" + sixty + "\"\n"
            "c_more                       char             1 x 61           122 bytes  \"" + sixty + "...\"\n"
            "c_odd                        char             1 x 4            8 bytes  \"q\"\\x0A\\x01\"\n"
            "c_rows                       char             2 x 2            8 bytes\n"
            "rt_tout                      double           1 x 3            24 bytes  -0.5 ... 2e+06\n"
            "rt_xout                      double           3 x 1            24 bytes\n"
            "s                            struct           1 x 1            24 bytes\n"
            "  time                       double           1 x 1            8 bytes  70\n"
            "  other                      double           2 x 1            16 bytes\n"
            "e                            struct           1 x 1            0 bytes\n"
            "  time                       double           0 x 0            0 bytes\n");
}

// Several files: each listing under its file's name, a verdict line for each file checked, and
// the worst status of them, every file looked at whatever came before.
TEST_F(KavdumpTest, ListsAndChecksSeveralFiles) {
  const std::string one = Write("one.kav", kavtest::DefaultRunFile());
  const std::string two = Write("two.kav", kavtest::File({kavtest::Doubles("x", {1, 1}, {0.5})}));
  // The whole file declares more data than these 2000 bytes can hold, so the listing and the check
  // both meet the same error at the first variable.
  std::vector<uint8_t> cut = kavtest::DefaultRunFile();
  cut.resize(2000);
  const std::string bad = Write("cut_bad.kav", cut);
  const std::string missing = (dir_ / "missing.kav").string();
  // The numbers follow from the cut. The header takes 128 bytes and the variable's tag the next 8,
  // with the byte count in the second word at offset 132. Data starts at 136, so 2000 - 136 = 1864
  // bytes are left where the tag claims 2864.
  const std::string badMessage = "kavdump: " + bad +
                                 ": byte offset 132: expected at most 1864 bytes of data after this tag, "
                                 "found a byte count of 2864\n";
  const std::string missingMessage = "kavdump: cannot open " + missing + ": No such file or directory\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // A listing prints the file's name before it reads the contents, so a bad file still leaves its
  // heading and the empty line that parts it from the next. In --check a bad or missing file has
  // no line on standard output at all, only its error. The statuses rank 2 above 1 above 0 in
  // either order: missing, bad, two gives 2 although the later files would give 1 and 0, and bad,
  // missing gives 2 as well.
  const std::vector<Case> cases = {
      {{one, two}, 0,
       one + ":\nrt_tout                      double           351 x 1          2808 bytes  0 ... 70\n\n" + two +
           ":\nx                            double           1 x 1            8 bytes\n",
       ""},
      {{bad, two}, 1, bad + ":\n\n" + two + ":\nx                            double           1 x 1            8 bytes\n",
       badMessage},
      {{"--check", one, two}, 0, one + ": sound, 1 variable\n" + two + ": sound, 1 variable\n", ""},
      {{"--check", bad, one}, 1, one + ": sound, 1 variable\n", badMessage},
      {{"--check", missing, bad, two}, 2, two + ": sound, 1 variable\n", missingMessage + badMessage},
      {{"--check", bad, missing}, 2, "", badMessage + missingMessage},
  };
  // Both streams are compared whole, so the errors must also come in the order in which the files
  // were named.
  for (const Case& c : cases) {
    const ProgramRun run = Kavdump(c.args);
    EXPECT_EQ(run.exitStatus, c.status) << c.args.back();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(KavdumpTest, ValuesReadBackExactly) {
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  const ProgramRun run = Kavdump({"-v", "rt_tout", file});
  EXPECT_EQ(run.exitStatus, 0);
  const std::vector<std::string> lines = Lines(run.out);
  const std::vector<double> times = kavtest::DefaultTimes();
  // An ASSERT and not an EXPECT, because the loop below indexes lines by the count of times; with
  // fewer lines it would read past the end of the vector.
  ASSERT_EQ(lines.size(), times.size());
  EXPECT_EQ(lines[1], "0.2");
  EXPECT_EQ(lines.back(), "70");
  // Plain equality without a tolerance is meant: the text has to give back the same double. The
  // check on 0.2 above adds that it does so in its shortest form and not as 0.20000000000000001.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(std::strtod(lines[i].c_str(), nullptr), times[i]);
}

TEST_F(KavdumpTest, ValuesOfEveryKind) {
  std::vector<TestMatrix> variables = kavtest::RichVariables();
  // The sign of an imaginary part: negative, negative zero, positive and infinite.
  TestMatrix signs = kavtest::Doubles("v_signs", {1, 4}, {1, -3, 0, 2});
  // Setting this bit is what makes the matrix complex; the imaginary values assigned next are a
  // second array in the same order and of the same length as the real ones.
  signs.flags |= 2048;
  signs.imag = kavtest::Bytes(std::vector<double>{-0.5, 2, -std::numeric_limits<double>::infinity(), -0.0});
  variables.push_back(signs);
  // Integers have no sign of their own to print before an imaginary part: it takes a +, or its -.
  TestMatrix unsignedComplex = kavtest::Numeric<uint8_t>("v_ucplx", 9 | 2048, 2, {1, 2}, {3, 0});
  // The value 255 checks that the byte is printed as an unsigned number: read as a signed one it
  // would come out as -1, giving 0-1i where 0+255i is expected.
  unsignedComplex.imag = kavtest::Bytes(std::vector<uint8_t>{4, 255});
  variables.push_back(unsignedComplex);
  TestMatrix signedComplex = kavtest::Numeric<int16_t>("v_icplx", 10 | 2048, 3, {1, 3}, {3, -1, 0});
  signedComplex.imag = kavtest::Bytes(std::vector<int16_t>{-2, 0, 5});
  variables.push_back(signedComplex);
  // This claims 2147483647 rows of no columns. A loop over the rows that printed a newline for
  // each would write two gigabytes, so the expected output is nothing at all.
  variables.push_back(kavtest::Doubles("v_wide_empty", {2147483647, 0}, {}));
  const std::string file = Write("rich.kav", kavtest::File(variables));
  // Columns are parted by spaces and rows by newlines. A variable with three dimensions prints
  // page by page under a heading such as [:,:,0], even when there is one page. An empty text
  // prints no line, not an empty one. A path that ends at a struct element prints the listing of
  // that element's fields, starting again at no indentation.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v_single", "1.5\n"},
      {"v_int8", "-128 -1 0 1 127\n"},
      {"v_int64", "-9223372036854775808\n9223372036854775807\n"},
      {"v_uint64", "18446744073709551615\n"},
      {"v_bool", "1\n0\n1\n"},
      {"v_cplx", "1+0.5i\n-2.5-0i\n"},
      {"v_signs", "1-0.5i -3+2i 0-infi 2-0i\n"},
      {"v_ucplx", "3+4i 0+255i\n"},
      {"v_icplx", "3-2i -1+0i 0+5i\n"},
      {"v_empty", ""},
      {"v_wide_empty", ""},
      {"rt_xout.signals.values", "1 -1\n2 -2\n3 -3\n4 -4\n"},
      {"rt_sigs.signals[1].plotStyle", "[:,:,0]\n0 0\n1 1\n"},
      {"rt_sigs.signals[0].label", "x1\n"},
      {"rt_sigs.signals[1].label", ""},
      {"rt_sigs.blockName", "tavrin/Scope\n"},
      {"rt_sigs.signals[1]",
       "values                       double           2 x 2 x 4        128 bytes\n"
       "dimensions                   double           1 x 2            16 bytes\n"
       "label                        char             0 x 0            0 bytes  \"\"\n"
       "title                        char             1 x 1            2 bytes  \"B\"\n"
       "plotStyle                    double           2 x 2 x 1        32 bytes\n"},
  };
  // The path goes into the messages because one loop covers all the kinds, and a failure would
  // otherwise not say which one broke.
  for (const auto& [path, expected] : cases) {
    const ProgramRun run = Kavdump({"-v", path, file});
    EXPECT_EQ(run.exitStatus, 0) << path;
    EXPECT_EQ(run.out, expected) << path;
    EXPECT_EQ(run.err, "") << path;
  }
}

// A signals struct of the layout the program writes: time, then one element per signal.
TestMatrix Table(const std::string& name, const std::vector<double>& time,
                 const std::vector<std::pair<std::string, TestMatrix>>& signals) {
  // The fields of a struct array lie element after element: values, dimensions and label of signal
  // 0, then the three of signal 1, and so on. The order in this loop must match the list of field
  // names given to Struct() below. The width comes from dims[1], so dimensions is right for
  // two-dimensional values, one column per element of the signal.
  std::vector<TestMatrix> fields;
  for (const auto& [label, values] : signals) {
    fields.push_back(values);
    fields.push_back(kavtest::Doubles("dimensions", {1, 1}, {static_cast<double>(values.dims[1])}));
    fields.push_back(kavtest::Chars("label", label));
  }
  // The number of rows of time comes from the vector alone and is not compared with the rows of
  // the signals. That lets a test build a table whose signal is too short, as t_short does further
  // down.
  const int32_t n = static_cast<int32_t>(time.size());
  return kavtest::Struct(
      name, {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {n, 1}, time),
       kavtest::Struct("signals", {1, static_cast<int32_t>(signals.size())}, {"values", "dimensions", "label"},
                       fields)});
}

// Each value in the shortest text that reads back to its bits (a single value to the bits of a
// single), or in as many significant digits as --precision asks for, alike in -v, --csv and a
// table.
TEST_F(KavdumpTest, NumbersAreTheShortestTextThatReadsBack) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The values sit at the edges of the number formats: a sum that needs all 17 digits, a zero with
  // a sign, the infinities, NaN, the smallest and the largest double, and numbers on both sides of
  // the change to an exponent. Their order must match the words in the expected texts, since the
  // loop at the end pairs them by position.
  const std::vector<double> doubles = {0.2,
                                       0.1 + 0.2,
                                       1e-300,
                                       -0.0,
                                       kInf,
                                       -kInf,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::max(),
                                       1e21,
                                       123456789012345680.0,
                                       1.0 / 3,
                                       -2.5,
                                       100};
  // These show that a single is shortened as a single. Widened to a double first, 0.1f would need
  // 0.10000000149011612 to read back, where 0.1 is enough to find the same float again.
  const std::vector<float> singles = {0.1f, 16777216.0f, std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::denorm_min()};
  // One row with a column for each value, so that -v and --csv both print everything on a single
  // line.
  const auto columns = static_cast<int32_t>(doubles.size());
  const std::vector<TestMatrix> variables = {
      kavtest::Doubles("d", {1, columns}, doubles),
      kavtest::Numeric<float>("f", 7, 7, {1, 4}, singles),
      Table("t", {0.1, 0.7}, {{"x", kavtest::Doubles("values", {2, 1}, {1.0 / 3, 2e-7})}}),
  };
  const std::string file = Write("numbers.kav", kavtest::File(variables));
  // Of the plain and the exponent form, the shorter one appears. 123456789012345680 has 18
  // characters against 22 for 1.2345678901234568e+17, so it stays plain, while 1e+21 would need 22
  // digits written out. The smallest double is 5e-324, as one digit is enough to find it again.
  const std::string shortest =
      "0.2 0.30000000000000004 1e-300 -0 inf -inf nan 5e-324 1.7976931348623157e+308 1e+21 "
      "123456789012345680 0.3333333333333333 -2.5 100";
  // Significant digits are counted and trailing zeros dropped, so the largest double rounds from
  // 1.7976... to 1.80 and prints as 1.8e+308. More digits can also lengthen a text: the smallest
  // double is 5e-324 at its shortest but 4.94e-324 with three digits.
  const std::string three =
      "0.2 0.3 1e-300 -0 inf -inf nan 4.94e-324 1.8e+308 1e+21 1.23e+17 0.333 -2.5 100";
  // One row of CSV differs from the -v line in its separator alone, so the expected text is made
  // from the other. This holds because none of the number texts contains a space or a comma.
  std::string csv = shortest;
  std::replace(csv.begin(), csv.end(), ' ', ',');
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // With --precision 17 the shortest form is no longer sought, so 0.2 becomes 0.20000000000000001.
  // For singles the smallest value turns from 1e-45 into 1.4e-45 with two digits. The last case
  // shows that the header line of a table is untouched by the option while its values follow it.
  const std::vector<Case> cases = {
      {{"-v", "d", file}, shortest + "\n"},
      {{"--csv", "d", file}, csv + "\n"},
      {{"-v", "d", file, "--precision", "3"}, three + "\n"},
      {{"-v", "d", file, "--precision", "17"},
       "0.20000000000000001 0.30000000000000004 1e-300 -0 inf -inf nan "
       "4.9406564584124654e-324 1.7976931348623157e+308 1e+21 1.2345678901234568e+17 "
       "0.33333333333333331 -2.5 100\n"},
      {{"-v", "f", file}, "0.1 16777216 3.4028235e+38 1e-45\n"},
      {{"--csv", "f", file, "--precision", "2"}, "0.1,1.7e+07,3.4e+38,1.4e-45\n"},
      {{"--csv", "t", file}, "time,x\n0.1,0.3333333333333333\n0.7,2e-07\n"},
      {{"--csv", "t", file, "--precision", "1"}, "time,x\n0.1,0.3\n0.7,2e-07\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Kavdump(c.args);
    EXPECT_EQ(run.exitStatus, 0) << c.args.back();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1] << " " << c.args.back();
  }
  // The shortest texts read back to the very bits that were written.
  std::istringstream words(shortest);
  // Counts the words in step with the vector, so doubles[i] is the number that the current word
  // was printed from.
  size_t i = 0;
  for (std::string word; words >> word; ++i) {
    const double back = std::strtod(word.c_str(), nullptr);
    // NaN equals nothing, itself included, and the word nan does not record the payload bits, so
    // here it is enough that a NaN comes back.
    if (std::isnan(doubles[i])) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      // The bytes are compared because == would accept 0 for -0, and a lost sign is one of the
      // faults this loop is there to find.
      EXPECT_EQ(std::memcmp(&back, &doubles[i], sizeof back), 0) << word;
    }
  }
  // Without this count, a text with words missing at its end would pass, since the loop would
  // simply stop early.
  EXPECT_EQ(i, doubles.size());
}

// An imaginary part of +0 or NaN keeps its sign as -0 and -NaN do, so that each prints as it
// is held: 1+0i and 2+nani in -v and in --compare's lines, its own column in --csv and a table.
TEST_F(KavdumpTest, AnImaginaryPartOfPlusZeroOrNanPrintsWithItsSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TestMatrix z = kavtest::Doubles("z", {1, 4}, {1, 2, 3, 4});
  z.flags |= 2048;
  // The four imaginary parts are the two signs of zero and of NaN. The real parts 1 to 4 tell the
  // elements apart in the output, so a wrong sign can be traced to its element.
  z.imag = kavtest::Bytes(std::vector<double>{0.0, nan, -0.0, -nan});
  TestMatrix s = kavtest::Doubles("values", {2, 1}, {1, 2});
  s.flags |= 2048;
  s.imag = kavtest::Bytes(std::vector<double>{0.0, nan});
  // Built by hand and without a dimensions field, which Table() would add. The table still finds
  // its columns, so the width of a signal is taken from its values.
  const TestMatrix table = kavtest::Struct(
      "t", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {2, 1}, {0, 0.2}),
       kavtest::Struct("signals", {1, 1}, {"values", "label"}, {s, kavtest::Chars("label", "s")})});
  const std::string file = Write("signs.kav", kavtest::File({z, table}));
  // The other file: each element with the sign of its imaginary part turned round.
  TestMatrix turned = z;
  // The same four kinds with their signs exchanged: +0 against -0 and NaN against -NaN. No element
  // keeps its bits, so a comparison without a tolerance has to report all four.
  turned.imag = kavtest::Bytes(std::vector<double>{-0.0, -nan, 0.0, nan});
  const std::string other = Write("turned.kav", kavtest::File({turned}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // In CSV a complex signal takes two columns, s.re and s.im, so the sign stands in a column of
  // its own and no i is printed. In the comparisons every element differs in its bits, yet the
  // largest difference is 0, because +0 and -0 are no distance apart and the NaN pairs add nothing
  // to it. The two orders of the files check that each side prints its own sign.
  const std::vector<Case> cases = {
      {{"-v", "z", file}, 0, "1+0i 2+nani 3-0i 4-nani\n"},
      {{"-v", "z", file, "--precision", "3"}, 0, "1+0i 2+nani 3-0i 4-nani\n"},
      {{"-v", "t.signals.values", file}, 0, "1+0i\n2+nani\n"},
      {{"--csv", "z", file}, 0, "1,0,2,nan,3,-0,4,-nan\n"},
      {{"--csv", "t", file}, 0, "time,s.re,s.im\n0,1,0\n0.2,2,nan\n"},
      {{"--compare", file, other, "z"}, 1,
       "z: 4 of 4 elements differ; first at [0,0]: 1+0i against 1-0i; largest difference 0, relative 0\n"
       "summary: 1 variable, 1 matrix, 4 elements compared; 1 difference, 4 elements differ\n"},
      {{"--compare", other, file, "z"}, 1,
       "z: 4 of 4 elements differ; first at [0,0]: 1-0i against 1+0i; largest difference 0, relative 0\n"
       "summary: 1 variable, 1 matrix, 4 elements compared; 1 difference, 4 elements differ\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Kavdump(c.args);
    EXPECT_EQ(run.exitStatus, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

// --precision N gives every column of a CSV table N significant digits, the time column too,
// and every column of a matrix's rows.
TEST_F(KavdumpTest, PrecisionAppliesToEveryColumnOfACsvTable) {
  // The values are chosen to change form with the precision. With two digits 2e6 / 7 becomes
  // 2.9e+05, and with 17 it is 285714.28571428574. The matrix m is stored column after column, so
  // its first row is 1/3 and 1/7, which gives 0.3,0.1 with one digit.
  const std::vector<TestMatrix> variables = {
      Table("t", {1.0 / 3, 2.0 / 3}, {{"x", kavtest::Doubles("values", {2, 1}, {0.126, 1e-5 / 3})},
                                      {"y", kavtest::Doubles("values", {2, 1}, {1.0 / 7, 2e6 / 7})}}),
      kavtest::Doubles("m", {2, 2}, {1.0 / 3, 2.0 / 3, 1.0 / 7, 2.0 / 7}),
  };
  const std::string file = Write("digits.kav", kavtest::File(variables));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--csv", "t", file, "--precision", "2"}, "time,x,y\n0.33,0.13,0.14\n0.67,3.3e-06,2.9e+05\n"},
      {{"--csv", "t", file, "--precision", "17"},
       "time,x,y\n0.33333333333333331,0.126,0.14285714285714285\n"
       "0.66666666666666663,3.3333333333333337e-06,285714.28571428574\n"},
      {{"--csv", "m", file, "--precision", "1"}, "0.3,0.1\n0.7,0.3\n"},
  };
  for (const auto& [args, out] : cases) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 0) << args[1] << " " << args.back();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, out) << args[1] << " " << args.back();
  }
}

TEST_F(KavdumpTest, CsvHasOneRowPerSample) {
  const std::string tout = Write("tavrin.kav", kavtest::DefaultRunFile());
  const ProgramRun run = Kavdump({"--csv", "rt_tout", tout});
  EXPECT_EQ(run.exitStatus, 0);
  const std::vector<std::string> lines = Lines(run.out);
  // The count also shows that a plain matrix gets no header: 351 samples make 351 lines, and the
  // first of them is already the value 0. It is asserted since front() and back() need a line to
  // exist.
  ASSERT_EQ(lines.size(), 351u);
  EXPECT_EQ(lines.front(), "0");
  EXPECT_EQ(lines.back(), "70");

  std::vector<TestMatrix> variables = kavtest::RichVariables();
  // Variables without elements print nothing, however many rows they claim.
  variables.push_back(kavtest::Doubles("v_rows_only", {2147483647, 0}, {}));
  // The last dimension counts the samples, so this one claims five, of 0 x 3 values each. With no
  // values in them, no empty rows may appear.
  variables.push_back(kavtest::Doubles("v_samples_only", {0, 3, 5}, {}));
  const std::string rich = Write("rich.kav", kavtest::File(variables));
  // The first case has dimensions 2 x 2 x 4 and so gives four rows of four values, in the order in
  // which they are stored. A 1 x 5 matrix is one row, not five. The complex case gives two
  // columns, where -0 keeps its sign.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rt_sigs.signals[1].values", "0,0.5,1,1.5\n2,2.5,3,3.5\n4,4.5,5,5.5\n6,6.5,7,7.5\n"},
      {"rt_xout.signals.values", "1,-1\n2,-2\n3,-3\n4,-4\n"},
      {"v_cplx", "1,0.5\n-2.5,-0\n"},
      {"v_int8", "-128,-1,0,1,127\n"},
      {"v_uint64", "18446744073709551615\n"},
      {"v_empty", ""},
      {"v_rows_only", ""},
      {"v_samples_only", ""},
  };
  for (const auto& [path, expected] : cases) {
    const ProgramRun csv = Kavdump({"--csv", path, rich});
    EXPECT_EQ(csv.exitStatus, 0) << path;
    EXPECT_EQ(csv.out, expected) << path;
    EXPECT_EQ(csv.err, "") << path;
  }
}

TEST_F(KavdumpTest, CsvOfAStructureIsOneLabelledTable) {
  const std::vector<double> time = {0, 0.2, 0.4};
  // Filled column by column, the order in which a matrix is stored: column c holds 10 * c + r in
  // row r. In the output the second row, r = 1, must therefore read 1, 11, 21, 31, 41; rows and
  // columns taken the wrong way round would show at once.
  std::vector<double> wide;
  for (int c = 0; c < 5; ++c) {
    for (int r = 0; r < 3; ++r) wide.push_back(10 * c + r);
  }
  // Each signal tests one rule for a column's name: a comma in the label, quotes in the label, a
  // signal five columns wide, and no label at all. The last one also mixes int32 into a table of
  // doubles. Its least value is written as a subtraction because 2147483648 does not fit an int.
  const std::vector<TestMatrix> variables = {
      Table("t_quoted", time,
            {{"a,b", kavtest::Doubles("values", {3, 1}, {0.1 + 0.2, -0.0, 1e-300})},
             {"say \"hi\"", kavtest::Doubles("values", {3, 1}, {1, 2, 3})},
             {"w", kavtest::Doubles("values", {3, 5}, wide)},
             {"", kavtest::Numeric<int32_t>("values", 12, 5, {3, 1}, {-2147483647 - 1, 0, 7})}}),
      // No rows: the header line alone; a signal without samples has no columns, however many
      // it claims.
      Table("t_empty", {}, {{"x", kavtest::Doubles("values", {0, 2147483647}, {})}}),
      Table("t_short", time, {{"x", kavtest::Doubles("values", {2, 1}, {1, 2})}}),
  };
  const std::string file = Write("tables.kav", kavtest::File(variables));
  const std::string rich = Write("rich.kav", kavtest::File(kavtest::RichVariables()));
  struct Case {
    std::string name;
    std::string path;
    std::string out;
  };
  // A label with a comma or a quote is put in quotes, and a quote inside it is doubled. A signal
  // without a label is named by its place, signals[3], counted from 0, while the columns of a wide
  // signal count from 1: signals[1][2] is the second column of the second signal.
  const std::vector<Case> cases = {
      {"t_quoted", file,
       "time,\"a,b\",\"say \"\"hi\"\"\",w[1],w[2],w[3],w[4],w[5],signals[3]\n"
       "0,0.30000000000000004,1,0,10,20,30,40,-2147483648\n"
       "0.2,-0,2,1,11,21,31,41,0\n"
       "0.4,1e-300,3,2,12,22,32,42,7\n"},
      {"t_empty", file, "time\n"},
      // Matrix-valued samples take one column per value, first index fastest; a struct
      // without time gives a table without a time column.
      {"rt_sigs", rich,
       "time,x1,signals[1][1],signals[1][2],signals[1][3],signals[1][4]\n"
       "0,1,0,0.5,1,1.5\n0.2,2,2,2.5,3,3.5\n0.4,3,4,4.5,5,5.5\n0.6,4,6,6.5,7,7.5\n"},
      {"rt_xout", rich, "ab[1],ab[2]\n1,-1\n2,-2\n3,-3\n4,-4\n"},
      {"rt_none", rich, ""},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Kavdump({"--csv", c.name, c.path});
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
  }

  // Standard output stays empty in all of these, t_short included, so the lengths of the signals
  // are checked before the header line is written. The messages name the full path of what was
  // refused and say what it is, and the status is 2 because the request is at fault and not the
  // file.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--csv", "t_short", file}, "kavdump: " + file + ": t_short.signals[0].values has 2 samples, time has 3\n"},
      {{"--csv", "rt_sigs.signals[0]", rich},
       "kavdump: " + rich + ": rt_sigs.signals[0] is a struct element, not a numeric variable\n"},
      {{"--csv", "rt_sigs.blockName", rich},
       "kavdump: " + rich + ": rt_sigs.blockName is a char array, not a numeric variable\n"},
      {{"--csv", "rt_sigs.signals", rich},
       "kavdump: " + rich + ": rt_sigs.signals is a struct, not a numeric variable or a table of signals\n"},
  };
  for (const auto& [args, message] : refused) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 2) << message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message);
  }
}

TEST_F(KavdumpTest, CheckCountsTheVariables) {
  // A header with nothing after it is a sound file with no variables. The other two cases cover
  // the singular and the plural of the word.
  const std::string none = Write("none.kav", kavtest::Header());
  const std::string one = Write("tavrin.kav", kavtest::DefaultRunFile());
  const std::string many = Write("rich.kav", kavtest::File(kavtest::RichVariables(), true));
  // The 15 are the twelve plain matrices and the three structures of RichVariables(). Adding a
  // variable there changes this count, and also the ranges that other tests take from the end of
  // that list.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {none, ": sound, 0 variables\n"}, {one, ": sound, 1 variable\n"}, {many, ": sound, 15 variables\n"}};
  for (const auto& [path, summary] : cases) {
    const ProgramRun run = Kavdump({"--check", path});
    EXPECT_EQ(run.exitStatus, 0) << path;
    EXPECT_EQ(run.out, path + summary);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(KavdumpTest, AFileThatIsNotSoundShowsTheFirstErrorOnly) {
  std::vector<uint8_t> bad = kavtest::DefaultRunFile();
  bad.resize(2000);
  const std::string file = Write("bad.kav", bad);
  // The first element spells out its type so that the braces become a list of argument vectors;
  // the others can then stay plain braces. A single bad file leaves standard output empty even in
  // a listing, unlike several files, where each name is printed first.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", file},
                                               {file}, {"-v", "rt_tout", file}, {"--csv", "rt_tout", file},
                                               {"--plot", "rt_tout", file}}) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 1) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: " + file +
                           ": byte offset 132: expected at most 1864 bytes of data after this tag, "
                           "found a byte count of 2864\n");
  }
}

// A file of any size is refused on its header alone, or mapped rather than read: these sparse
// files take no room on disk.
TEST_F(KavdumpTest, AHugeFileIsJudgedWithoutReadingItWhole) {
  // 100 GiB. The 100 is widened before the shift, since 100 << 30 does not fit an int.
  constexpr uintmax_t kHuge = uintmax_t{100} << 30;
  const std::string zeros = Write("zeros_bad.kav", {});
  // Growing a file this way leaves a hole that reads as zeros. Here the header itself is zeros, so
  // the file is refused by its first bytes.
  fs::resize_file(zeros, kHuge);
  std::vector<uint8_t> header = kavtest::Header();
  const std::string headed = Write("headed.kav", header);
  // The header is sound this time and the zeros begin at offset 128, where the first variable's
  // tag should be. They read as type 0 with 0 bytes, which is what the message reports.
  fs::resize_file(headed, kHuge);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {zeros, ": not a results file (expected the header text to begin with \"KAVREN\")\n"},
      {headed, ": byte offset 128: expected a matrix element (type 14), found type 0 with 0 bytes\n"},
  };
  for (const auto& [path, message] : cases) {
    const ProgramRun run = Kavdump({"--check", path});
    EXPECT_EQ(run.exitStatus, 1) << path;
    EXPECT_EQ(run.err, "kavdump: " + path + message);
  }
}

// Checking a struct's field names for repeats needs a table of 4 to 11 bytes a name: with too
// little memory for it the check ends with a clear error and status 2, not an abort. The file
// declares 2^24 bytes of 2-byte field names and holds only zeros (a sparse file).
#if defined(__SANITIZE_ADDRESS__)
#define KAVDUMP_TEST_ASAN 1  // GCC
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own, since a compiler without __has_feature could not parse
// the call, even behind a defined() in the same condition.
#define KAVDUMP_TEST_ASAN 1  // clang
#endif
#endif
TEST_F(KavdumpTest, TooLittleMemoryIsAClearErrorWithStatusTwo) {
#if defined(KAVDUMP_TEST_ASAN)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
  if (std::string(PRLIMIT_PATH).empty()) GTEST_SKIP() << "prlimit not found (Debian: util-linux)";
  // This is a number of bytes and not of names: 2^24 bytes in slots of 2 give the 8388608 names
  // that the message reports.
  constexpr uint32_t kNames = 1u << 24;
  std::vector<uint8_t> bytes = kavtest::Header();
  // What the struct holds ahead of its field names, in the order a reader expects it: the flags,
  // the dimensions 1 x 0, the name s, and the length of a field name, 2. With no elements in the
  // struct there are no field values to supply, so the names can be the last thing in the file.
  std::vector<uint8_t> content;
  for (const std::vector<uint8_t>& e :
       {kavtest::Element(6, kavtest::Bytes(std::vector<uint32_t>{2, 0}), false),
        kavtest::Element(5, kavtest::Bytes(std::vector<int32_t>{1, 0}), false),
        kavtest::Element(1, {'s'}, false), kavtest::Element(5, kavtest::Bytes(std::vector<int32_t>{2}), false)}) {
    content.insert(content.end(), e.begin(), e.end());
  }
  // The tag of the names, written word by word since its data is never built in memory. The
  // elements before it take 48 bytes, so with the header of 128 and the outer tag of 8 this tag
  // lies at offset 184 and the first name at 192, the two offsets in the messages below.
  kavtest::PutWord(&content, 1, false);
  kavtest::PutWord(&content, kNames, false);
  kavtest::PutWord(&bytes, 14, false);
  // The byte count of the outer element leaves out its own tag but takes in everything after it:
  // the content built so far, with the tag of the names, and the names themselves. If it were off,
  // the file would be refused for its size before the names are looked at.
  kavtest::PutWord(&bytes, static_cast<uint32_t>(content.size()) + kNames, false);
  bytes.insert(bytes.end(), content.begin(), content.end());
  const std::string file = Write("names_bad.kav", bytes);
  // Adds the declared names as a hole of zeros, which makes the file exactly as long as its tags
  // say.
  fs::resize_file(file, bytes.size() + kNames);
  // 40 MiB of address space holds the program and the mapped file, not the table.
  runs_.push_back(runProgram(PRLIMIT_PATH, {"--as=41943040", "--", KAVDUMP_PATH, "--check", file}));
  // The limit of 41943040 bytes cannot hold both parts: the mapped file takes 16 MiB and the table
  // at least 4 bytes for each of 8388608 names, another 32 MiB. If the table ever needs much less,
  // or the program itself grows, the limit has to be set anew.
  EXPECT_EQ(runs_.back().exitStatus, 2);
  EXPECT_EQ(runs_.back().out, "");
  EXPECT_EQ(runs_.back().err,
            "kavdump: " + file + ": not enough memory to check the 8388608 field names at byte offset 184\n");
  // With room for the table, the same file is refused for what it holds.
  const ProgramRun roomy = Kavdump({"--check", file});
  // Status 1 now and not 2: with enough memory the verdict is about the file, whose first name is
  // all zeros and therefore empty.
  EXPECT_EQ(roomy.exitStatus, 1);
  EXPECT_EQ(roomy.err, "kavdump: " + file + ": byte offset 192: expected a field name, found an empty slot\n");
#endif
}

TEST_F(KavdumpTest, HelpAndVersionPrintOnStandardOutput) {
  // Each word stands alone on the command line. With a file beside it, --help or --version is
  // refused as an unknown option, as the test of bad arguments shows.
  for (const auto& [word, text] : std::vector<std::pair<std::string, std::string>>{
           {"--help", kUsage}, {"-h", kUsage}, {"--version", "kavdump " TAVRIN_VERSION "\n"}}) {
    const ProgramRun run = Kavdump({word});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, text);
    EXPECT_EQ(run.err, "");
  }
}

// A reader of the output that has left ends kavdump as it ends a filter: by SIGPIPE, quietly.
TEST_F(KavdumpTest, AStandardOutputThatNobodyReadsEndsItBySigpipe) {
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  RunOptions options;
  // These runs need options, so they go through runProgram() directly and are put into runs_ here.
  options.outputClosed = true;
  for (const std::vector<std::string>& args : {std::vector<std::string>{file},
                                               {"-v", "rt_tout", file},
                                               {"--csv", "rt_tout", file},
                                               {"--check", file}}) {
    runs_.push_back(runProgram(KAVDUMP_PATH, args, options));
    // The signal is checked and not an exit status, since a process ended by a signal has none.
    // kavdump must leave SIGPIPE at its default for this; if it ignored the signal, the write
    // would fail with an error and leave a message on the error output.
    EXPECT_EQ(runs_.back().termSignal, SIGPIPE) << args[0];
    EXPECT_EQ(runs_.back().err, "") << args[0];
  }
}

// A standard output that takes nothing is an error in every mode, the help's and the version's
// too, with status 1. The output is a private copy of the full device, made in the run's own
// directory.
TEST_F(KavdumpTest, AStandardOutputThatCannotBeWrittenIsAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "making a copy of the full device (mknod) needs root";
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  // With a working output each of these runs would succeed, the comparison of a file with itself
  // included, so status 1 can come from the output alone.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"--version"},
                                               {file},
                                               {"-v", "rt_tout", file},
                                               {"--csv", "rt_tout", file},
                                               {"--plot", "rt_tout", file},
                                               {"--compare", file, file},
                                               {"--stats", "rt_tout", file},
                                               {"--check", file}}) {
    RunOptions options;
    // A fresh directory for each run, because mknod() fails when the name full is already taken.
    options.dir = makeRunDirectory();
    options.outputFile = "full";
    // On Linux the character device 1, 7 is the full device: opening it works and every write to
    // it fails with ENOSPC, the error whose text the message below carries. The assertion matters,
    // as without the device the run would write to something else or not start as intended.
    ASSERT_EQ(mknod((options.dir + "/full").c_str(), S_IFCHR | 0600, makedev(1, 7)), 0) << std::strerror(errno);
    runs_.push_back(runProgram(KAVDUMP_PATH, args, options));
    EXPECT_EQ(runs_.back().exitStatus, 1) << args[0];
    EXPECT_EQ(runs_.back().out, "") << args[0];
    EXPECT_EQ(runs_.back().err, "kavdump: standard output: No space left on device\n") << args[0];
  }
}

// The manual page is of this version and tells of every mode and option the usage lines name.
TEST(KavdumpManual, NamesEveryModeAndOptionOfTheUsage) {
  const std::string page = ReadFile(std::string(TAVRIN_SOURCE_DIR) + "/docs/kavdump.1");
  EXPECT_NE(page.find(".TH KAVDUMP 1 \"\" \"kavdump " TAVRIN_VERSION "\""), std::string::npos);
  std::istringstream usage(KAVDUMP_USAGE_LINES);
  // Counts the option words that were looked up, repeats included.
  size_t words = 0;
  for (std::string word; usage >> word;) {
    const size_t dash = word.find('-');
    if (dash == std::string::npos) continue;
    // Cuts the bare option out of its brackets: [--precision gives --precision, and --check stays
    // as it is. When nothing follows the option, find_first_not_of() returns npos, and npos less
    // dash is still larger than the rest of the word, so substr() takes everything to the end.
    word = word.substr(dash, word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", dash) - dash);
    std::string roff;
    // The page writes a dash as \- so that it stays a plain minus sign, so --at has to be looked
    // up as \-\-at.
    for (char c : word) roff += c == '-' ? "\\-" : std::string(1, c);
    // The word whole: not the start of a longer one, nor the end of one with more dashes.
    bool found = false;
    // Goes through every place where the text occurs until one counts, because the first may lie
    // inside another option.
    for (size_t at = page.find(roff); at != std::string::npos && !found; at = page.find(roff, at + 1)) {
      const char after = at + roff.size() < page.size() ? page[at + roff.size()] : ' ';
      // Take -v: it also occurs inside --version, where an e follows it and another \- stands
      // before it, and either is enough to reject the place. At the very start of the page there
      // are no two characters to look back at, so the second test is skipped there.
      found = std::islower(static_cast<unsigned char>(after)) == 0 && (at < 2 || page.compare(at - 2, 2, "\\-") != 0);
    }
    EXPECT_TRUE(found) << word;
    ++words;
  }
  // Guards the loop itself: if the words were cut wrongly and none had a dash, every check above
  // would pass without looking at the page. The number changes with each option word added to the
  // usage lines or taken from them.
  EXPECT_EQ(words, 41u);
}

TEST_F(KavdumpTest, BadArgumentsExitWithTwoAndTheShortUsage) {
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  // An option is refused when its mode has no use for it, and the message names both; a plain
  // listing has no mode to name. Numbers must be taken whole and in range: 1x, 3.5 and +3 are
  // refused, and 1e400 too, as it is beyond the largest double. Giving the same mode twice is an
  // error like giving two. For -o the ending is judged without regard to case, and the suggested
  // commands keep the directory: out/x.JPEG leads to out/x.svg and out/x.png.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "missing FILE"},
      {{"--bogus", file}, "unknown option --bogus"},
      {{"-v", file}, "-v needs NAME and FILE"},
      {{"--csv", "rt_tout"}, "--csv needs NAME and FILE"},
      {{"--check"}, "--check needs FILE"},
      {{"--help", file}, "unknown option --help"},
      {{"--version", file}, "unknown option --version"},
      {{"-v", "rt_tout", file, "--steps"}, "unknown option --steps for -v"},
      {{file, "--all"}, "unknown option --all"},
      {{"--check", file, "--precision", "3"}, "unknown option --precision for --check"},
      {{"-v", "rt_tout", file, "extra"}, "-v needs NAME and FILE"},
      {{"--csv", "rt_tout", file, "--precision"}, "--precision needs a number"},
      {{"-v", "rt_tout", file, "--precision", "0"}, "--precision takes a whole number from 1 to 17, found \"0\""},
      {{"-v", "rt_tout", file, "--precision", "18"}, "--precision takes a whole number from 1 to 17, found \"18\""},
      {{"-v", "rt_tout", file, "--precision", "3.5"}, "--precision takes a whole number from 1 to 17, found \"3.5\""},
      {{"-v", "rt_tout", file, "--precision", "+3"}, "--precision takes a whole number from 1 to 17, found \"+3\""},
      {{"--plot", "rt_tout", file, "--precision", "3"}, "unknown option --precision for --plot"},
      {{"--plot", "rt_tout", file, "--all"}, "unknown option --all for --plot"},
      {{"--plot", file}, "--plot needs NAME[,NAME...] and FILE"},
      {{"--plot", "a,,b", file}, "--plot needs NAME[,NAME...] without empty names, found \"a,,b\""},
      {{"--plot", "rt_tout", file, "-o"}, "-o needs a file name"},
      {{"--plot", "rt_tout", file, "--time"}, "--time needs NAME"},
      {{"--plot", "rt_tout", file, "--rtol", "1"}, "unknown option --rtol for --plot"},
      {{"--html"}, "--html needs FILE, or FILE and FILE2"},
      {{"--html", file, file, file}, "--html needs FILE, or FILE and FILE2"},
      {{"--html", file, "--panels"}, "unknown option --panels for --html"},
      {{"--html", file, "--precision", "3"}, "unknown option --precision for --html"},
      {{"--html", file, "--atol", "x"}, "--atol takes a number of 0 or more, found \"x\""},
      {{"--compare", file}, "--compare needs two files, A and B"},
      {{"--compare", file, file, "--rtol"}, "--rtol needs a number"},
      {{"--compare", file, file, "--rtol", "-1"}, "--rtol takes a number of 0 or more, found \"-1\""},
      {{"--compare", file, file, "--atol", "1e400"}, "--atol takes a number of 0 or more, found \"1e400\""},
      {{"--compare", file, file, "--atol", "nan"}, "--atol takes a number of 0 or more, found \"nan\""},
      {{"--compare", file, file, "--atol", "1x"}, "--atol takes a number of 0 or more, found \"1x\""},
      {{"--compare", file, file, "--steps"}, "unknown option --steps for --compare"},
      {{"-v", "rt_tout", file, "--csv", "rt_tout"}, "one mode at a time: -v and --csv"},
      {{file, "--check", "--check"}, "one mode at a time: --check and --check"},
      {{"--plot", "rt_tout", file, file, file}, "--plot needs NAME[,NAME...] and FILE"},
      {{"--stats", file}, "--stats needs NAME and FILE"},
      {{"--check", file, "--at", "1"}, "unknown option --at for --check"},
      {{"--plot", "rt_tout", file, "--at", "1"}, "unknown option --at for --plot"},
      {{"--compare", file, file, "--at", "1"}, "unknown option --at for --compare"},
      {{"-v", "rt_tout", file, "--at"}, "--at needs a time"},
      {{"-v", "rt_tout", file, "--at", "4.8s"}, "--at takes a time, a finite number, found \"4.8s\""},
      {{"--csv", "rt_tout", file, "--from", "inf"}, "--from takes a time, a finite number, found \"inf\""},
      {{"--csv", "rt_tout", file, "--to", "nan"}, "--to takes a time, a finite number, found \"nan\""},
      {{"-v", "rt_tout", file, "--at", "1", "--to", "2"}, "--at picks one sample: it does not go with --from or --to"},
      {{"-v", "rt_tout", file, "--to", "1", "--from", "1.000001"}, "--from comes after --to: no time is between them"},
      {{"--compare", file, file, "--common", "--steps"}, "unknown option --steps for --compare"},
      // The plot is SVG whatever the name says; the message says how to make the other format.
      {{"--plot", "rt_tout", file, "-o", "x.png"},
       "-o x.png: the plot is an SVG image; write it to x.svg and make a PNG of it with 'rsvg-convert x.svg -o "
       "x.png'"},
      {{"--plot", "rt_tout", file, "-o", "out/x.JPEG"},
       "-o out/x.JPEG: the plot is an SVG image; write it to out/x.svg and make a PNG of it with 'rsvg-convert "
       "out/x.svg -o out/x.png'"},
      {{"-o", "x.jpg", "--plot", "rt_tout", file},
       "-o x.jpg: the plot is an SVG image; write it to x.svg and make a PNG of it with 'rsvg-convert x.svg -o "
       "x.png'"},
      {{"--plot", "rt_tout", file, "-o", "x.pdf"},
       "-o x.pdf: the plot is an SVG image; write it to x.svg and make a PDF of it with 'rsvg-convert -f pdf "
       "x.svg -o x.pdf'"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 2) << message;
    EXPECT_EQ(run.out, "");
    // The one line of the message comes first, then the short usage, and nothing else. Errors
    // about names or files end with status 2 as well but print no usage, as a later test shows.
    EXPECT_EQ(run.err, "kavdump: " + message + "\n" + kShortUsage);
  }
}

// Options and the mode with its NAME stand anywhere, before or after the files, as getopt
// takes them; after "--" every argument is a file or a name, even one that begins with "-".
// An option between the mode's word and its NAME is taken as an option, as it always was.
TEST_F(KavdumpTest, OptionsStandAnywhere) {
  const std::string file = Write("small.kav", kavtest::File({kavtest::Doubles("rt_tout", {3, 1}, {0, 0.2, 0.4})}));
  const std::string listing = "rt_tout                      double           3 x 1            24 bytes  0 ... 0.4\n";
  // Shared by the one case that compares a file with itself: all 3 elements are counted as
  // compared although nothing differs.
  const std::string summary =
      "summary: 1 variable, 1 matrix, 3 elements compared; 0 differences, 0 elements differ\n";
  // Operands are collected in order and then given their roles, so in the comparison the file
  // before the mode's word is A and the one after it is B. The times are 0, 0.2 and 0.4: --at 0.3
  // falls between two of them and gives 0.2, and --to 0.2 keeps its end point. A plot written with
  // -o leaves standard output empty.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{file, "--csv", "rt_tout"}, "0\n0.2\n0.4\n"},
      {{"--precision", "1", file, "-v", "rt_tout"}, "0\n0.2\n0.4\n"},
      // An option right after the mode's word leaves its NAME to the first operand.
      {{"-v", "--precision", "1", "rt_tout", file}, "0\n0.2\n0.4\n"},
      {{"--plot", "--steps", "rt_tout", file, "-o", "p.svg"}, ""},
      {{file, "-v", "rt_tout", "--at", "0.3"}, "0.2\n"},
      {{"--to", "0.2", "--csv", "rt_tout", file}, "0\n0.2\n"},
      {{file, "--check"}, file + ": sound, 1 variable\n"},
      {{file, "--compare", file, "--all", "rt_tout"}, "rt_tout: agrees\n" + summary},
      {{"--stats", "rt_tout", file, "--precision", "2"},
       "rt_tout: 3 rows, t = 0 ... 0.4, min 0 at t = 0, max 0.4 at t = 0.4, mean 0.2, last 0.4\n"},
      {{"--", file}, listing},
  };
  for (const auto& [args, out] : cases) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 0) << args[0];
    EXPECT_EQ(run.out, out) << args[0];
    EXPECT_EQ(run.err, "") << args[0];
  }
  // A file whose name begins with "-", in the directory kavdump runs in.
  RunOptions options;
  // The name has to be given relative to the working directory, because a full path would begin
  // with a slash and not with the dash under test.
  options.dir = makeRunDirectory();
  WriteFile(options.dir + "/-odd.kav", kavtest::File({kavtest::Doubles("rt_tout", {3, 1}, {0, 0.2, 0.4})}));
  runs_.push_back(runProgram(KAVDUMP_PATH, {"--", "-odd.kav"}, options));
  EXPECT_EQ(runs_.back().exitStatus, 0);
  EXPECT_EQ(runs_.back().out, listing);
  // Here -- comes after the mode and its NAME, which keep their meaning; it changes how the words
  // behind it are read and not those before it.
  runs_.push_back(runProgram(KAVDUMP_PATH, {"-v", "rt_tout", "--", "-odd.kav"}, options));
  EXPECT_EQ(runs_.back().out, "0\n0.2\n0.4\n");
  // Without the -- the same name is an option. The message quotes it whole, so it is not split
  // into -o and a file name attached to it.
  runs_.push_back(runProgram(KAVDUMP_PATH, {"-odd.kav"}, options));
  EXPECT_EQ(runs_.back().exitStatus, 2);
  EXPECT_EQ(runs_.back().err, std::string("kavdump: unknown option -odd.kav\n") + kShortUsage);
}

TEST_F(KavdumpTest, UnknownNamesAndUnreadableFilesExitWithTwo) {
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  const std::string missing = (dir_ / "missing.kav").string();
  // A directory exists and has a name, so it gets an error of its own and not the one for a
  // missing file.
  fs::create_directory(dir_ / "adir");
  const std::string adir = (dir_ / "adir").string();
  // The second line that follows an unknown variable name, to show what could have been asked for.
  // A path that goes wrong further in, such as rt_tout.x, gets its own message without this list.
  const std::string holds = "kavdump: " + file + ": it holds 1 variable: rt_tout\n";
  // The command lines are well formed here, so the errors name the file and the usage is not
  // printed. In a list of names one unknown name is enough to stop the plot: rt_tout is there, yet
  // nothing is drawn for it. A wrong --time is reported in the same words as a wrong NAME.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{missing}, "kavdump: cannot open " + missing + ": No such file or directory\n"},
      {{"--check", adir}, "kavdump: cannot read " + adir + ": not a regular file\n"},
      {{"-v", "nope", file}, "kavdump: " + file + ": no variable named nope\n" + holds},
      {{"-v", "rt_tout.x", file}, "kavdump: " + file + ": rt_tout is not a struct\n"},
      {{"--plot", "rt_tout,nope", file}, "kavdump: " + file + ": no variable named nope\n" + holds},
      {{"--plot", "rt_tout", file, "--time", "nope"}, "kavdump: " + file + ": no variable named nope\n" + holds},
      {{"--compare", file, missing}, "kavdump: cannot open " + missing + ": No such file or directory\n"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 2) << message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message);
  }
}

}  // namespace
