// kavdump --html, from outside: what the page describes and the bits it carries, byte for byte,
// and where it may be written. The page's script is tested in a browser (tests/browser).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/tools/kavdump_run.h"

namespace {

using kavtest::Chars;
using kavtest::Doubles;
using kavtest::Struct;
using kavtest::TestMatrix;

TestMatrix Structure(const std::vector<double>& time, const std::vector<double>& values) {
  const auto rows = static_cast<int32_t>(time.size());
  return Struct("run", {1, 1}, {"time", "signals"},
                {Doubles("time", {rows, 1}, time),
                 Struct("signals", {1, 1}, {"values", "label"},
                        {Doubles("values", {rows, 1}, values), Chars("label", "x")})});
}

// The text of the page's element whose start and end tags are given, empty when there is none.
std::string Element(const std::string& page, const std::string& start, const std::string& end) {
  const size_t at = page.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  return page.substr(from, page.find(end, from) - from);
}

std::string Description(const std::string& page) {
  return Element(page, "<script type=\"application/json\" id=\"kav-description\">", "</script>");
}

// The pieces of a payload element as they stand, <p>...</p> each.
std::string Pieces(const std::string& page, const std::string& id) {
  return Element(page, "<div hidden id=\"" + id + "\">", "</div>");
}

// The base64 of a payload element: its pieces' texts one after the other.
std::string Block(const std::string& page, const std::string& id) {
  std::string text;
  const std::string pieces = Pieces(page, id);
  for (size_t at = pieces.find("<p>"); at != std::string::npos; at = pieces.find("<p>", at)) {
    at += 3;
    const size_t end = pieces.find("</p>", at);
    text += pieces.substr(at, end - at);
  }
  return text;
}

class KavdumpHtml : public KavdumpRun {
 protected:
  std::string Page(const std::vector<std::string>& args) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }
};

// A column of (k0 + i) * h goes as its rule only when every sample is that product bit for bit:
// 5 * 0.2, 6 * 0.2, 7 * 0.2 are; 0, 0.2 and the double after 0.4 are not, nor -0, 0.2, 0.4.
// Values go as the little-endian bits of the file, -0 and a NaN as they are.
TEST_F(KavdumpHtml, ColumnsTravelAsTheirBitsAndTimesOfARunAsTheirRule) {
  const std::string ruled = Write("ruled.kav", kavtest::File({Structure({5 * 0.2, 6 * 0.2, 7 * 0.2}, {1.5, -0.0, std::nan("")})}));
  std::string page = Page({"--html", ruled});
  EXPECT_EQ(Description(page),
            "{\"files\":[\"" + ruled + "\"],\"timeName\":\"\",\"entries\":[{\"path\":\"run.signals[0].values\","
            "\"a\":{\"xTitle\":\"time\",\"rows\":3,\"time\":0,\"span\":\"1 ... 1.4000000000000001\",\"columns\":"
            "[{\"label\":\"x\",\"block\":1}]}}],\n\"summary\":\"\",\"blocks\":[{\"rows\":3,\"k0\":5,\"h\":0.2},"
            "{\"rows\":3,\"encoding\":\"f64\"}],\"runs\":0}");
  EXPECT_EQ(Block(page, "kav-b0"), "");
  EXPECT_EQ(Block(page, "kav-b1"), "AAAAAAAA+D8AAAAAAAAAgAAAAAAAAPh/");

  const std::string column = Write("column.kav", kavtest::File({Structure({0, 0.2, std::nextafter(0.4, 1.0)}, {1, 2, 4})}));
  page = Page({"--html", column});
  EXPECT_NE(Description(page).find("\"blocks\":[{\"rows\":3,\"encoding\":\"f64\"},{\"rows\":3,\"encoding\":\"f64\"}]"),
            std::string::npos);
  EXPECT_EQ(Block(page, "kav-b0"), "AAAAAAAAAACamZmZmZnJP5uZmZmZmdk/");
  // -0, 0.2, 0.4 is -0 * 0.2, 1 * 0.2, 2 * 0.2, but the page's (k0 + 0) * h for k0 = -0 is 0.
  const std::string negativeZero = Write("zero.kav", kavtest::File({Doubles("v", {3, 1}, {-0.0, 0.2, 0.4})}));
  page = Page({"--html", negativeZero});
  EXPECT_NE(Description(page).find("\"blocks\":[{\"rows\":3,\"encoding\":\"f64\"}]"), std::string::npos)
      << Description(page);
  EXPECT_EQ(Block(page, "kav-b0"), "AAAAAAAAAICamZmZmZnJP5qZmZmZmdk/");

  // Singles and 64-bit integers as their own bytes; the file's byte order does not matter.
  for (const bool bigEndian : {false, true}) {
    const std::string other = Write(bigEndian ? "big.kav" : "little.kav", kavtest::File({
        kavtest::Numeric<float>("s", 7, 7, {2, 1}, {0.1f, -2.5f}),
        kavtest::Numeric<int64_t>("n", 14, 12, {2, 1}, {-9007199254740993, 7})}, bigEndian));
    page = Page({"--html", other});
    EXPECT_NE(Description(page).find("\"blocks\":[{\"rows\":2,\"encoding\":\"f32\"},{\"rows\":2,\"encoding\":\"i64\"}]"),
              std::string::npos);
    EXPECT_EQ(Block(page, "kav-b0"), "zczMPQAAIMA=");
    EXPECT_EQ(Block(page, "kav-b1"), "////////3/8HAAAAAAAAAA==");
  }
}

// A payload goes in pieces of 65536 base64 characters, whole groups of four, the last one
// shorter: 6144 doubles (49152 bytes) fill one exactly, a 6145th opens the next.
TEST_F(KavdumpHtml, PayloadsAreCutIntoPiecesOfWholeGroups) {
  const std::string full = "<p>" + std::string(65536, 'A') + "</p>";
  const std::string oneMore = "<p>AAAAAAAAAAA=</p>";
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, oneMore}, {6144, full}, {6145, full + oneMore}, {12288, full + full}, {12289, full + full + oneMore}};
  for (const auto& [rows, expected] : cases) {
    const std::string file = Write("c.kav", kavtest::File({Doubles("v", {rows, 1}, std::vector<double>(rows, 0.0))}));
    EXPECT_EQ(Pieces(Page({"--html", file}), "kav-b0"), expected) << rows;
  }
}

// With two files each signal carries --compare's line, its first difference and how the samples
// pair: index by index for equal lengths, else at the common times, as runs of (A, B, length).
TEST_F(KavdumpHtml, TwoFilesCarryWhatCompareFinds) {
  const std::string a = Write("a.kav", kavtest::File({Structure({0, 0.5, 1}, {1, 2, 3}),
                                                      Doubles("gain", {2, 1}, {4, 5})}));
  const std::string b = Write("b.kav", kavtest::File({Structure({0, 0.5, 1, 1.5}, {1, 2, 3.5, 4}),
                                                      Doubles("gain", {2, 1}, {4, 5})}));
  const std::string page = Page({"--html", a, b});
  const std::string description = Description(page);
  EXPECT_NE(description.find("\"compare\":{\"line\":\"run.signals[0].values (x): dimensions differ: 3 x 1 against "
                             "4 x 1; at the 3 common times 1 of 3 elements differ; first at [2,0] (time 1): 3 "
                             "against 3.5; largest difference 0.5 at [2,0] (time 1), relative "
                             "0.14285714285714285\",\"differs\":true,\"pairing\":0,\"first\":{\"rowA\":2,"
                             "\"rowB\":2,\"value\":0,\"time\":\"1\"}}"),
            std::string::npos)
      << description;
  EXPECT_NE(description.find("\"compare\":{\"line\":\"gain: agrees\",\"differs\":false,\"pairing\":\"index\"}"),
            std::string::npos)
      << description;
  EXPECT_NE(description.find("\"summary\":\"summary: 2 variables, 2 matrices, 5 elements compared; 1 "
                             "difference, 1 element differs\""),
            std::string::npos)
      << description;
  EXPECT_EQ(Block(page, "kav-r0"), "AAAAAAAAAAADAAAA");
}

// --time takes a signal's label as every NAME does: a matrix of as many rows goes against that
// signal's values, which are the block of the first time.
TEST_F(KavdumpHtml, ATimeNamedByItsLabel) {
  const std::string file =
      Write("t.kav", kavtest::File({Structure({0, 0.5, 1}, {1, 2, 3}), Doubles("m", {3, 1}, {7, 8, 9})}));
  const std::string description = Description(Page({"--html", file, "--time", "x"}));
  EXPECT_NE(description.find("{\"path\":\"m\",\"a\":{\"xTitle\":\"x\",\"rows\":3,\"time\":0,\"span\":\"1 ... 3\","
                             "\"columns\":[{\"label\":\"m\",\"block\":1}]}}"),
            std::string::npos)
      << description;
}

// A signal whose values are no numbers is not listed, and the rest of the file is viewed.
TEST_F(KavdumpHtml, ASignalOfNoNumbersIsLeftOutOfTheList) {
  const TestMatrix run = Struct("run", {1, 1}, {"time", "signals"},
                                {Doubles("time", {2, 1}, {0, 1}),
                                 Struct("signals", {1, 2}, {"values", "label"},
                                        {Doubles("values", {2, 1}, {1, 2}), Chars("label", "x"),
                                         Chars("values", "ab"), Chars("label", "y")})});
  const std::string file = Write("odd.kav", kavtest::File({run, Doubles("gain", {1, 1}, {3})}));
  EXPECT_EQ(Description(Page({"--html", file})),
            "{\"files\":[\"" + file + "\"],\"timeName\":\"\",\"entries\":[{\"path\":\"run.signals[0].values\","
            "\"a\":{\"xTitle\":\"time\",\"rows\":2,\"time\":0,\"span\":\"0 ... 1\",\"columns\":[{\"label\":\"x\","
            "\"block\":1}]}},\n{\"path\":\"gain\",\"a\":{\"xTitle\":\"row\",\"rows\":1,\"time\":-1,\"span\":"
            "\"0 ... 0\",\"columns\":[{\"label\":\"gain\",\"block\":2}]}}],\n\"summary\":\"\",\"blocks\":[{\"rows\":2,"
            "\"k0\":0,\"h\":1},{\"rows\":2,\"k0\":1,\"h\":1},{\"rows\":1,\"encoding\":\"f64\"}],\"runs\":0}");
}

// -o puts the page in place as --plot -o puts its image, never over either input.
TEST_F(KavdumpHtml, OutputIsPutInPlaceAndNeverOverAnInput) {
  const std::string a = Write("a.kav", kavtest::DefaultRunFile());
  const std::string b = Write("b.kav", kavtest::DefaultRunFile());
  for (const std::string& input : {a, b}) {
    const ProgramRun run = Kavdump({"--html", a, b, "-o", input});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "kavdump: cannot write " + input + ": it is the input file\n");
    EXPECT_EQ(ReadFileBytes(input), kavtest::DefaultRunFile());
  }
  const std::string out = (dir_ / "page.html").string();
  const ProgramRun run = Kavdump({"--html", a, "-o", out});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(out), Page({"--html", a}));
  EXPECT_EQ(SortedEntries(dir_.string()), (std::vector<std::string>{"a.kav", "b.kav", "page.html"}));
}

}  // namespace
