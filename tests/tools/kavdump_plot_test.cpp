// kavdump --plot: the SVG it writes is well-formed XML with the texts it should hold, and a real
// renderer draws each curve through the pixels it should pass.
#include <gtest/gtest.h>
#if TAVRIN_HAVE_EXPAT_ZLIB
#include <expat.h>
#include <zlib.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/tools/kavdump_run.h"

namespace {

using kavtest::TestMatrix;

// The plot area of every image: x from 80 to 760 and y from 40 to 470 pixels, the y range
// padded by 5% of the data's span above and below.
constexpr double kLeft = 80, kRight = 760, kTop = 40, kBottom = 470;

// One element of the document: its name, attributes, text, and the class of the group it is in.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::string group;
};

struct Parsed {
  bool wellFormed = false;
  std::string error;
  std::vector<Element> elements;
};

struct ParseState {
  std::vector<Element>* elements;
  std::vector<size_t> open;
  std::vector<std::string> groups;
};

#if TAVRIN_HAVE_EXPAT_ZLIB
Parsed ParseXml(const std::string& text) {
  Parsed parsed;
  ParseState state{&parsed.elements, {}, {""}};
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* s = static_cast<ParseState*>(data);
        Element e;
        e.name = name;
        for (size_t i = 0; attributes[i] != nullptr; i += 2) e.attributes[attributes[i]] = attributes[i + 1];
        e.group = s->groups.back();
        s->groups.push_back(e.name == "g" ? e.attributes["class"] : s->groups.back());
        s->open.push_back(s->elements->size());
        s->elements->push_back(std::move(e));
      },
      [](void* data, const XML_Char*) {
        auto* s = static_cast<ParseState*>(data);
        s->groups.pop_back();
        s->open.pop_back();
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto* s = static_cast<ParseState*>(data);
    if (!s->open.empty()) (*s->elements)[s->open.back()].text.append(chars, static_cast<size_t>(length));
  });
  parsed.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (!parsed.wellFormed) parsed.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return parsed;
}

#endif

std::vector<std::string> Texts(const Parsed& parsed, const std::string& group) {
  std::vector<std::string> texts;
  for (const Element& e : parsed.elements) {
    if (e.name == "text" && e.group == group) texts.push_back(e.text);
  }
  return texts;
}

std::vector<Element> Curves(const Parsed& parsed) {
  std::vector<Element> curves;
  for (const Element& e : parsed.elements) {
    if (e.name == "path" && e.group == "curves") curves.push_back(e);
  }
  return curves;
}

// The curves of each panel, panel after panel.
std::vector<std::vector<Element>> PanelCurves(const Parsed& parsed) {
  std::vector<std::vector<Element>> panels;
  for (const Element& e : parsed.elements) {
    if (e.name == "g" && e.attributes.count("class") != 0 && e.attributes.at("class") == "curves") panels.emplace_back();
    if (e.name == "path" && e.group == "curves") panels.back().push_back(e);
  }
  return panels;
}

// The texts of a group that stand with the anchor given: the x axis's tick labels are centred
// under their ticks, the y axes' end beside them.
std::vector<std::string> Texts(const Parsed& parsed, const std::string& group, const std::string& anchor) {
  std::vector<std::string> texts;
  for (const Element& e : parsed.elements) {
    if (e.name == "text" && e.group == group && e.attributes.at("text-anchor") == anchor) texts.push_back(e.text);
  }
  return texts;
}

std::vector<std::string> Strokes(const std::vector<Element>& curves) {
  std::vector<std::string> strokes;
  for (const Element& e : curves) {
    const auto dash = e.attributes.find("stroke-dasharray");
    strokes.push_back(e.attributes.at("stroke") + (dash == e.attributes.end() ? "" : " " + dash->second));
  }
  return strokes;
}

// An RGBA or RGB image of 8 bits a channel, as the renderer writes it.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t channels = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(uint32_t x, uint32_t y) const { return pixels.data() + (y * width + x) * channels; }
};

#if TAVRIN_HAVE_EXPAT_ZLIB
uint32_t BigEndian32(const std::string& b, size_t at) {
  return uint32_t{static_cast<uint8_t>(b[at])} << 24 | uint32_t{static_cast<uint8_t>(b[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(b[at + 2])} << 8 | static_cast<uint8_t>(b[at + 3]);
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Decodes a non-interlaced 8-bit RGB or RGBA image; false for anything else.
bool DecodePng(const std::string& png, Image* image) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  std::string idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return false;
    if (type == "IHDR") {
      image->width = BigEndian32(png, at + 8);
      image->height = BigEndian32(png, at + 12);
      const int depth = static_cast<uint8_t>(png[at + 16]), color = static_cast<uint8_t>(png[at + 17]);
      if (depth != 8 || (color != 2 && color != 6) || png[at + 20] != 0) return false;
      image->channels = color == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      idat += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t stride = image->width * image->channels;
  std::vector<uint8_t> raw((stride + 1) * image->height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      size != raw.size()) {
    return false;
  }
  image->pixels.assign(stride * image->height, 0);
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = raw.data() + y * (stride + 1) + 1;
    uint8_t* out = image->pixels.data() + y * stride;
    const uint8_t* up = y == 0 ? nullptr : out - stride;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= image->channels ? out[i - image->channels] : 0;
      const int b = up != nullptr ? up[i] : 0;
      const int c = up != nullptr && i >= image->channels ? up[i - image->channels] : 0;
      const int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                                                                                              : Paeth(a, b, c);
      if (filter > 4) return false;
      out[i] = static_cast<uint8_t>(in[i] + predictor);
    }
  }
  return true;
}

#endif

// The first curve's colour, #1f5fa8, is the only blue in the image: grid lines are grey and
// the background white. A pixel a line covers at least half of is clearly bluer than red.
bool OnCurve(const Image& image, double x, double y) {
  const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  return p[2] - p[0] > 50;
}

// The channel, 0 red, 1 green or 2 blue, that a pixel has clearly more of than of the others;
// -1 for white, grey and black. The first three curves are blue, red and green.
int Hue(const Image& image, double x, double y) {
  const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  for (int c = 0; c < 3; ++c) {
    if (p[c] - p[(c + 1) % 3] > 50 && p[c] - p[(c + 2) % 3] > 50) return c;
  }
  return -1;
}

// The XML parser and the PNG decoder are libraries the machine may lack; the renderer is a
// tool it may lack. Tests that need what is missing report themselves skipped and name it.
class KavdumpPlot : public KavdumpRun {
 protected:
  void SetUp() override {
#if !TAVRIN_HAVE_EXPAT_ZLIB
    GTEST_SKIP() << "expat or zlib not found (Debian: libexpat1-dev, zlib1g-dev)";
#endif
    KavdumpRun::SetUp();
  }

  // Plots with kavdump into plot.svg, checks that it parses, and keeps it.
  void Plot(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--plot"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-o", "plot.svg"});
    const ProgramRun run = Kavdump(all);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(run.out, "");
    ASSERT_EQ(run.err, "");
    bool exists = false;
    svg_ = readRunFile(run, "plot.svg", &exists);
    ASSERT_TRUE(exists);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"plot.svg"}) << "the temporary file is gone";
#if TAVRIN_HAVE_EXPAT_ZLIB
    parsed_ = ParseXml(svg_);
#endif
    ASSERT_TRUE(parsed_.wellFormed) << parsed_.error;
    plotRun_ = run;
  }

  std::string svg_;
  Parsed parsed_;
  ProgramRun plotRun_;
};

// Plots as above and draws the image with the renderer, whose pixels the test then reads.
class KavdumpRender : public KavdumpPlot {
 protected:
  void SetUp() override {
    if (std::string(RSVG_CONVERT_PATH).empty()) {
      GTEST_SKIP() << "rsvg-convert not found (Debian: librsvg2-bin)";
    }
    KavdumpPlot::SetUp();
  }

  void Plot(const std::vector<std::string>& args) {
    ASSERT_NO_FATAL_FAILURE(KavdumpPlot::Plot(args));
#if TAVRIN_HAVE_EXPAT_ZLIB
    const std::string png = plotRun_.dir + "/plot.png";
    const ProgramRun render = runProgram(RSVG_CONVERT_PATH, {plotRun_.dir + "/plot.svg", "-o", png});
    runs_.push_back(render);
    ASSERT_EQ(render.exitStatus, 0) << render.err;
    bool rendered = false;
    ASSERT_TRUE(DecodePng(readRunFile(plotRun_, "plot.png", &rendered), &image_));
    ASSERT_EQ(image_.width, 960u);
    ASSERT_EQ(std::to_string(image_.height), parsed_.elements.front().attributes.at("height"));
#endif
  }

  Image image_;
};

// A structure variable of the program's layout with one signal.
TestMatrix Logged(const std::string& name, const std::vector<double>& time, const std::string& label,
                  const std::vector<double>& values) {
  const auto n = static_cast<int32_t>(time.size());
  return kavtest::Struct(
      name, {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {n, 1}, time),
       kavtest::Struct("signals", {1, 1}, {"values", "dimensions", "label"},
                       {kavtest::Doubles("values", {n, 1}, values), kavtest::Doubles("dimensions", {1, 1}, {1}),
                        kavtest::Chars("label", label)})});
}

// A pulse train: 1 for a second, 0 for a second, sampled every 0.1 s from 0 to 10 s.
TestMatrix Pulses() {
  std::vector<double> time, values;
  for (int k = 0; k <= 100; ++k) {
    time.push_back(k * 0.1);
    values.push_back(k % 20 < 10 ? 1 : 0);
  }
  return Logged("pulses", time, "pulse", values);
}

double XPixel(double t, double lo, double hi) { return kLeft + (t - lo) / (hi - lo) * (kRight - kLeft); }
// The y axis of data from 0 to 1, padded by 5% of the span.
double YPixel(double v) { return kTop + (1.05 - v) / 1.1 * (kBottom - kTop); }

TEST_F(KavdumpRender, APulseTrainIsDrawnWithItsAxesAndLegend) {
  const std::string file = Write("pulses.kav", kavtest::File({Pulses()}));
  ASSERT_NO_FATAL_FAILURE(Plot({"pulses", file, "--steps"}));
  const Element& root = parsed_.elements.front();
  EXPECT_EQ(root.name, "svg");
  EXPECT_EQ(root.attributes.at("width"), "960");
  EXPECT_EQ(root.attributes.at("height"), "540");
  EXPECT_EQ(Texts(parsed_, "ticks"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "0.0", "0.2",
                                      "0.4", "0.6", "0.8", "1.0"}));
  EXPECT_EQ(Texts(parsed_, "axis-titles"), (std::vector<std::string>{"time", "value"}));
  EXPECT_EQ(Texts(parsed_, "legend"), (std::vector<std::string>{"pulse"}));
  EXPECT_EQ(Texts(parsed_, ""), (std::vector<std::string>{"pulses"}));
  ASSERT_EQ(Curves(parsed_).size(), 1u);
  EXPECT_EQ(Curves(parsed_)[0].attributes.at("stroke"), "#1f5fa8");

  const double high = YPixel(1), low = YPixel(0);
  // High from 0 to 1 s, low from 1 to 2 s; held until the next sample, so the fall is upright.
  EXPECT_TRUE(OnCurve(image_, XPixel(0.5, 0, 10), high));
  EXPECT_FALSE(OnCurve(image_, XPixel(0.5, 0, 10), low));
  EXPECT_TRUE(OnCurve(image_, XPixel(1.5, 0, 10), low));
  EXPECT_FALSE(OnCurve(image_, XPixel(1.5, 0, 10), high));
  EXPECT_TRUE(OnCurve(image_, XPixel(1.0, 0, 10) - 0.5, (high + low) / 2));
  EXPECT_TRUE(OnCurve(image_, XPixel(9.5, 0, 10), low));
  EXPECT_TRUE(OnCurve(image_, XPixel(8.5, 0, 10), high));
  // Between two samples without --steps the line runs straight from one to the next.
  EXPECT_FALSE(OnCurve(image_, XPixel(0.95, 0, 10), (high + low) / 2));
}

TEST_F(KavdumpRender, WithoutStepsSamplesAreJoinedStraight) {
  const std::string file = Write("pulses.kav", kavtest::File({Pulses()}));
  ASSERT_NO_FATAL_FAILURE(Plot({"pulses", file}));
  const double high = YPixel(1), low = YPixel(0);
  EXPECT_TRUE(OnCurve(image_, XPixel(0.95, 0, 10), (high + low) / 2));
  EXPECT_FALSE(OnCurve(image_, XPixel(1.0, 0, 10) - 0.5, (high + low) / 2));
  EXPECT_TRUE(OnCurve(image_, XPixel(0.5, 0, 10), high));
  EXPECT_TRUE(OnCurve(image_, XPixel(1.5, 0, 10), low));
}

// A million samples are thinned to what 680 pixel columns show, and a single peak or trough
// stays: one that is the first point of its pixel column, and ones amid the 1470 points of a
// column, neither its first nor its last.
TEST_F(KavdumpRender, ALongSeriesIsThinnedWithoutLosingAPeakOrATrough) {
  constexpr int32_t kRows = 1000000;
  const struct {
    const char* name;
    int32_t row;
    double level;
    double spike;
  } cases[] = {
      {"peak first in its column", 500000, 0, 1},
      {"peak amid its column", 500700, 0, 1},
      {"trough amid its column", 500700, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values(kRows, c.level);
    values[static_cast<size_t>(c.row)] = c.spike;
    const std::string file = Write("long.kav", kavtest::File({kavtest::Doubles("x", {kRows, 1}, values)}));
    ASSERT_NO_FATAL_FAILURE(Plot({"x", file}));
    const std::vector<Element> curves = Curves(parsed_);
    ASSERT_EQ(curves.size(), 1u);
    const std::string& d = curves[0].attributes.at("d");
    // At most the first, lowest, highest and last point of each pixel column.
    const auto points = std::count(d.begin(), d.end(), 'L') + std::count(d.begin(), d.end(), 'M');
    EXPECT_LE(points, 4 * 681);
    EXPECT_GE(points, 680);
    EXPECT_EQ(Texts(parsed_, "axis-titles"), (std::vector<std::string>{"row", "value"}));
    // One pixel inside the spike's tip, which the line's round join covers.
    const double tip = YPixel(c.spike) + (c.spike > c.level ? 1 : -1);
    EXPECT_TRUE(OnCurve(image_, XPixel(c.row, 0, kRows - 1), tip));
    EXPECT_TRUE(OnCurve(image_, XPixel(c.row / 2, 0, kRows - 1), YPixel(c.level)));
    EXPECT_FALSE(OnCurve(image_, XPixel(c.row / 2, 0, kRows - 1), tip));
  }
}

TEST_F(KavdumpPlot, NamesLabelsAndTimesComeFromTheFile) {
  std::vector<TestMatrix> variables = kavtest::RichVariables();
  variables.push_back(Logged("odd", {0, 1, 2}, "a<b & \"c\" \xE9", {1, 2, 3}));
  variables.push_back(kavtest::Doubles("t", {4, 1}, {10, 11, 12, 13}));
  variables.push_back(kavtest::Doubles("m", {4, 2}, {1, 2, 3, 4, 5, 6, 7, 8}));
  variables.push_back(kavtest::Doubles("gaps", {4, 1},
                                       {1, std::numeric_limits<double>::quiet_NaN(), 2,
                                        std::numeric_limits<double>::infinity()}));
  const std::string file = Write("rich.kav", kavtest::File(variables));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> legend;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      // A field of a structure variable: its signal's label, against the structure's time.
      {{"rt_sigs.signals[0].values", file}, {"x1"}, {"time", "value"}},
      {{"rt_sigs", file}, {"x1", "signals[1][1]", "signals[1][2]", "signals[1][3]", "signals[1][4]"},
       {"time", "value"}},
      // Markup and a byte above 127 in a label come back as the same characters.
      {{"odd", file}, {"a<b & \"c\" \xC3\xA9"}, {"time", "value"}},
      {{"m", file}, {"m[1]", "m[2]"}, {"row", "value"}},
      {{"m,t", file, "--time", "t"}, {"m[1]", "m[2]", "t"}, {"t", "value"}},
      {{"gaps", file}, {"gaps"}, {"row", "value"}},
      // A label names its signal; a pattern every signal whose label it matches.
      {{"x1,?b", file}, {"x1", "ab[1]", "ab[2]"}, {"time or row", "value"}},
      // A variable without elements gives the axes alone.
      {{"v_empty", file}, {}, {"row", "value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ASSERT_NO_FATAL_FAILURE(Plot(c.args));
    EXPECT_EQ(Texts(parsed_, "legend"), c.legend);
    EXPECT_EQ(Texts(parsed_, "axis-titles"), c.titles);
    EXPECT_EQ(Curves(parsed_).size(), c.legend.size());
  }
  // A gap breaks the line: each finite stretch starts anew, and a point alone gets a cross.
  ASSERT_NO_FATAL_FAILURE(Plot({"gaps", file}));
  EXPECT_EQ(Curves(parsed_)[0].attributes.at("d"), "M80.0 450.5m-4 0h8m-4 -4v8M533.3 59.5m-4 0h8m-4 -4v8");
}

// A structure variable of the program's layout with one signal per label.
TestMatrix Signals(const std::string& name, const std::vector<double>& time, const std::vector<std::string>& labels,
                   const std::vector<std::vector<double>>& values) {
  const auto n = static_cast<int32_t>(time.size());
  std::vector<TestMatrix> fields;
  for (size_t i = 0; i < labels.size(); ++i) {
    fields.push_back(kavtest::Doubles("values", {n, 1}, values[i]));
    fields.push_back(kavtest::Doubles("dimensions", {1, 1}, {1}));
    fields.push_back(kavtest::Chars("label", labels[i]));
  }
  return kavtest::Struct(name, {1, 1}, {"time", "signals"},
                         {kavtest::Doubles("time", {n, 1}, time),
                          kavtest::Struct("signals", {1, static_cast<int32_t>(labels.size())},
                                          {"values", "dimensions", "label"}, fields)});
}

std::vector<double> Tenths() {
  std::vector<double> time;
  for (int k = 0; k <= 100; ++k) time.push_back(k * 0.1);
  return time;
}

// The pulse train of Pulses(), times c.
std::vector<double> PulsesOf(double c) {
  std::vector<double> values;
  for (int k = 0; k <= 100; ++k) values.push_back(k % 20 < 10 ? c : 0);
  return values;
}

TEST_F(KavdumpRender, APointAloneIsMarkedAndAColumnWithoutFiniteValuesIsNamed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string file =
      Write("unseen.kav", kavtest::File({Logged("final", {70}, "x1", {0.5}),
                                         kavtest::Doubles("m", {3, 2}, {1, 2, 3, nan, inf, -inf}),
                                         kavtest::Doubles("z", {2, 1}, {nan, nan}),
                                         Logged("wide", {0, 70}, "w", {0, 1}),
                                         Logged("near", {35, 35.01}, "n", {0.5, 0.5})}));
  const struct {
    const char* name;
    std::vector<std::string> legend;
    std::vector<std::string> paths;
  } cases[] = {
      // One row: a cross at the middle of both axes, each a band around the one value.
      {"final", {"x1"}, {"M420.0 255.0m-4 0h8m-4 -4v8"}},
      {"z", {"z (no finite values)"}, {""}},
      // Two points a tenth of a pixel apart on the axis that a wider line sets.
      {"wide,near", {"w", "n"}, {"M80.0 450.5L760.0 59.5", "M420.0 255.0L420.1 255.0m-4 0h8m-4 -4v8"}},
      // Too long for one row of the legend: the note goes below the label.
      {"m", {"m[1]", "m[2]", "(no finite values)"}, {"M80.0 450.5L420.0 255.0L760.0 59.5", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Plot({c.name, file}));
    EXPECT_EQ(Texts(parsed_, "legend"), c.legend);
    std::vector<std::string> paths;
    for (const Element& e : Curves(parsed_)) paths.push_back(e.attributes.at("d"));
    EXPECT_EQ(paths, c.paths);
  }
  // The cross is drawn: its arms, not the space beside them.
  ASSERT_NO_FATAL_FAILURE(Plot({"final", file}));
  EXPECT_TRUE(OnCurve(image_, 417, 255));
  EXPECT_TRUE(OnCurve(image_, 420, 252));
  EXPECT_FALSE(OnCurve(image_, 417, 252));
}

// A stretch between two gaps whose points all fall in one pixel column is a line up and down
// that column, plain or held, and no cross marks it as a point alone.
TEST_F(KavdumpRender, AVerticalStretchIsDrawnAsALine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string file =
      Write("vertical.kav", kavtest::File({Logged("wide", {0, 70}, "w", {0, 1}),
                                           Logged("vert", {34, 35, 35.01, 35.02, 36}, "v", {nan, 0, 1, 0.5, nan})}));
  const struct {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"wide,vert", file}, "M420.0 450.5L420.1 59.5L420.2 255.0"},
      {{"wide,vert", file, "--steps"}, "M420.0 450.5H420.1V59.5H420.2V255.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ASSERT_NO_FATAL_FAILURE(Plot(c.args));
    const std::vector<Element> curves = Curves(parsed_);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[1].attributes.at("d"), c.path);
    // The second line is red, the whole height of its column, and nothing beside it.
    for (double y : {70.0, 150.0, 350.0, 440.0}) EXPECT_EQ(Hue(image_, 420, y), 0) << y;
    EXPECT_EQ(Hue(image_, 414, 100), -1);
    EXPECT_EQ(Hue(image_, 426, 100), -1);
  }
}

TEST_F(KavdumpRender, ALineEqualToAnEarlierOneIsDashedOverIt) {
  const std::vector<double> time = Tenths();
  const std::vector<double> level = PulsesOf(1);
  std::vector<double> zero(time.size(), 0), gap = level, negativeZero = level;
  gap[50] = std::numeric_limits<double>::quiet_NaN();
  for (double& v : negativeZero) v = v == 0 ? -0.0 : v;
  std::vector<double> later = time;
  for (double& t : later) t += 1;
  const std::string file = Write(
      "equal.kav",
      kavtest::File({Signals("eq", time, {"a", "b", "c", "e"}, {level, level, zero, zero}),
                     Signals("gap", time, {"p", "q", "r"}, {level, gap, negativeZero}),
                     Logged("same", time, "t", level), Logged("shifted", later, "u", level)}));
  ASSERT_NO_FATAL_FAILURE(Plot({"eq", file}));
  EXPECT_EQ(Texts(parsed_, "legend"), (std::vector<std::string>{"a", "b = a", "c", "e = c"}));
  EXPECT_EQ(Strokes(Curves(parsed_)),
            (std::vector<std::string>{"#1f5fa8", "#c8402f 4 4", "#2c8c3c", "#e69500 4 4"}));
  // Along the high stretch from 0 to 1 s both colours show, the dashes' and the line's below.
  size_t blue = 0, red = 0;
  for (double x = XPixel(0.05, 0, 10); x < XPixel(0.95, 0, 10); x += 1) {
    const int hue = Hue(image_, x, YPixel(1));
    blue += hue == 2;
    red += hue == 0;
  }
  EXPECT_GE(blue, 20u);
  EXPECT_GE(red, 20u);

  // Equal as drawn: -0 is where 0 is; a gap at another row, or another time, is not equal.
  // Lines of different variables are compared too.
  ASSERT_NO_FATAL_FAILURE(Plot({"gap,same,shifted", file}));
  EXPECT_EQ(Texts(parsed_, "legend"), (std::vector<std::string>{"p", "q", "r = p", "t = p", "u"}));
}

TEST_F(KavdumpRender, PanelsStackTheSignalsOverTheSharedTime) {
  const std::string file =
      Write("panels.kav", kavtest::File({Signals("three", Tenths(), {"one", "two", "three"},
                                                 {PulsesOf(1), PulsesOf(2), PulsesOf(3)}),
                                         kavtest::Doubles("m", {4, 2}, {1, 2, 3, 4, 5, 6, 7, 8}),
                                         kavtest::Doubles("v", {4, 1}, {0, 1, 0, 1})}));
  ASSERT_NO_FATAL_FAILURE(Plot({"three", file, "--panels", "--steps"}));
  // Three panels share the plot area's 430 pixels: 134 each and 14 between them.
  EXPECT_EQ(parsed_.elements.front().attributes.at("height"), "540");
  EXPECT_EQ(PanelCurves(parsed_).size(), 3u);
  EXPECT_EQ(Texts(parsed_, "legend"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Texts(parsed_, "axis-titles"), (std::vector<std::string>{"time", "value"}));
  // The time axis is labelled once, under the lowest panel; each panel has its own y axis.
  EXPECT_EQ(Texts(parsed_, "ticks", "middle"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(Texts(parsed_, "ticks", "end"), (std::vector<std::string>{"0.0", "0.5", "1.0", "0", "1", "2", "0",
                                                                      "1", "2", "3"}));
  // Each signal in its own band, at its own scale: high from 0 to 1 s, low from 1 to 2 s.
  const double tops[] = {40, 188, 336};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const double bottom = tops[p] + 134;
    const double high = bottom - 1.05 / 1.1 * 134, low = bottom - 0.05 / 1.1 * 134;
    EXPECT_EQ(Hue(image_, XPixel(0.5, 0, 10), high), p == 0 ? 2 : p == 1 ? 0 : 1);
    EXPECT_EQ(Hue(image_, XPixel(1.5, 0, 10), low), p == 0 ? 2 : p == 1 ? 0 : 1);
    EXPECT_EQ(Hue(image_, XPixel(1.5, 0, 10), high), -1);
    EXPECT_EQ(Hue(image_, XPixel(0.5, 0, 10), bottom + 7), -1);
  }

  // A matrix is one panel of all its columns.
  ASSERT_NO_FATAL_FAILURE(Plot({"m,v", file, "--panels"}));
  const std::vector<std::vector<Element>> panels = PanelCurves(parsed_);
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0].size(), 2u);
  EXPECT_EQ(panels[1].size(), 1u);
  EXPECT_EQ(Texts(parsed_, "legend"), (std::vector<std::string>{"m[1]", "m[2]", "v"}));
}

// Eleven signals, as the program logs: the panels keep a readable height, and the image grows.
TEST_F(KavdumpPlot, ElevenPanelsEachKeepTheirHeight) {
  std::vector<std::string> labels;
  std::vector<std::vector<double>> values;
  for (int i = 1; i <= 11; ++i) {
    labels.push_back("signal" + std::to_string(i));
    values.push_back(PulsesOf(i));
  }
  const std::string file = Write("eleven.kav", kavtest::File({Signals("sigs", Tenths(), labels, values)}));
  ASSERT_NO_FATAL_FAILURE(Plot({"sigs", file, "--panels"}));
  // 40 above, 11 panels of 72 with 10 gaps of 14, 70 below.
  EXPECT_EQ(parsed_.elements.front().attributes.at("height"), "1042");
  EXPECT_EQ(Texts(parsed_, "legend"), labels);
  EXPECT_EQ(PanelCurves(parsed_).size(), 11u);
  EXPECT_EQ(Texts(parsed_, "ticks", "middle").size(), 11u);
  size_t frames = 0;
  for (const Element& e : parsed_.elements) frames += e.name == "rect" && e.attributes.count("stroke") != 0;
  EXPECT_EQ(frames, 11u);
}

// Coordinates stay finite and inside the image for the widest and the narrowest ranges, and the
// ticks of a long run's late times are short.
TEST_F(KavdumpPlot, ExtremeRangesAreDrawnInPlace) {
  constexpr double kMax = std::numeric_limits<double>::max();
  std::vector<double> late, rows;
  for (int k = 0; k < 1000; ++k) {
    late.push_back((1e8 - 999 + k) * 0.2);
    rows.push_back(k);
  }
  const std::string file = Write(
      "extreme.kav",
      kavtest::File({kavtest::Doubles("t_sub", {2, 1}, {0, std::numeric_limits<double>::denorm_min()}),
                     kavtest::Doubles("t_full", {2, 1}, {-kMax, kMax}), kavtest::Doubles("v12", {2, 1}, {1, 2}),
                     kavtest::Doubles("v_full", {2, 1}, {-kMax, kMax}), kavtest::Doubles("v_wide", {2, 1}, {0, 1e300}),
                     kavtest::Doubles("v_max", {2, 1}, {kMax, kMax}), kavtest::Doubles("t_late", {1000, 1}, late),
                     kavtest::Doubles("v_rows", {1000, 1}, rows)}));
  const struct {
    std::vector<std::string> args;
    std::string d;  // empty: not compared
    std::vector<std::string> ticks;
  } cases[] = {
      {{"v12", file, "--time", "t_sub"},
       "M80.0 450.5L760.0 59.5",
       {"0", "5e-325", "1.0e-324", "1.5e-324", "2.0e-324", "2.5e-324", "3.0e-324", "3.5e-324", "4.0e-324",
        "4.5e-324", "1.0", "1.2", "1.4", "1.6", "1.8", "2.0"}},
      {{"v12", file, "--time", "t_full"},
       "M80.0 450.5L760.0 59.5",
       {"-1.5e308", "-1.0e308", "-5e307", "0", "5e307", "1.0e308", "1.5e308", "1.0", "1.2", "1.4", "1.6", "1.8",
        "2.0"}},
      {{"v_full", file},
       "M80.0 470.0L760.0 40.0",
       {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0", "-1.5e308", "-1.0e308", "-5e307", "0", "5e307", "1.0e308",
        "1.5e308"}},
      {{"v_wide", file},
       "M80.0 450.5L760.0 59.5",
       {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0", "0", "2e299", "4e299", "6e299", "8e299", "1.0e300"}},
      {{"v_max", file}, "M80.0 40.0L760.0 40.0",
       {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0", "1.60e308", "1.65e308", "1.70e308", "1.75e308"}},
      {{"v_rows", file, "--time", "t_late"},
       "",
       {"-180", "-160", "-140", "-120", "-100", "-80", "-60", "-40", "-20", "0", "+2e7", "0", "200", "400", "600",
        "800", "1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[3] : ""));
    ASSERT_NO_FATAL_FAILURE(Plot(c.args));
    const std::vector<Element> curves = Curves(parsed_);
    ASSERT_EQ(curves.size(), 1u);
    const std::string& d = curves[0].attributes.at("d");
    if (!c.d.empty()) {
      EXPECT_EQ(d, c.d);
    }
    // Every number of the path is a finite coordinate inside the plot area.
    const char* at = d.c_str();
    while (*at != '\0') {
      if (std::strchr("MLHVmhv ", *at) != nullptr) {
        ++at;
        continue;
      }
      char* end = nullptr;
      const double v = std::strtod(at, &end);
      ASSERT_NE(end, at) << d;
      EXPECT_TRUE(v >= 0 && v <= 960) << d;
      at = end;
    }
    EXPECT_EQ(Texts(parsed_, "ticks"), c.ticks);
  }
}

using KavdumpPlotOutput = KavdumpRun;

// A plot to -o OUT that fails once its temporary file is made, for what it is asked to draw or
// because the file may not grow, leaves no file behind, and an older OUT, or the file a link
// OUT leads to, as it was.
TEST_F(KavdumpPlotOutput, AFailureAfterTheTemporaryFileLeavesNothingAndKeepsAnOlderOut) {
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) values.push_back((i * 7919) % 1000 * 0.001);
  const std::string input = Write("in.kav", kavtest::File({kavtest::Doubles("v", {20000, 1}, values),
                                                           kavtest::Chars("c", "text")}));
  const struct {
    const char* what;
    std::vector<std::string> args;
    long long fileSizeLimit;
    std::string err;
  } cases[] = {
      {"a name not in the file", {"--plot", "v,nope", input, "-o", "plot.svg"}, -1,
       "kavdump: " + input + ": no variable named nope\nkavdump: " + input + ": it holds 2 variables: v, c\n"},
      {"a char array", {"--plot", "c", input, "-o", "plot.svg"}, -1,
       "kavdump: " + input + ": c is a char array, not a numeric variable\n"},
      {"a time of another length", {"--plot", "v", input, "-o", "plot.svg", "--time", "c"}, -1,
       "kavdump: " + input + ": c is not a real vector of 20000 values, one per row of v\n"},
      {"a file that may not grow", {"--plot", "v", input, "-o", "plot.svg"}, 4096,
       "kavdump: cannot write plot.svg: File too large\n"},
  };
  for (const auto& c : cases) {
    for (const char* older : {"", "plot.svg", "kept/older.svg"}) {
      SCOPED_TRACE(std::string(c.what) + ", older file: " + older);
      RunOptions options;
      options.dir = makeRunDirectory();
      ASSERT_FALSE(options.dir.empty());
      options.fileSizeLimit = c.fileSizeLimit;
      std::vector<std::string> left;
      if (std::string(older) == "plot.svg") {
        WriteFile(options.dir + "/plot.svg", "an older plot");
        left = {"plot.svg"};
      } else if (*older != '\0') {
        std::filesystem::create_directory(options.dir + "/kept");
        WriteFile(options.dir + "/" + older, "an older plot");
        std::filesystem::create_symlink(older, options.dir + "/plot.svg");
        left = {"kept", "plot.svg"};
      }
      runs_.push_back(runProgram(KAVDUMP_PATH, c.args, options));
      const ProgramRun& run = runs_.back();
      EXPECT_EQ(run.termSignal, 0);
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(SortedEntries(options.dir), left);
      if (*older != '\0') {
        EXPECT_EQ(ReadFile(options.dir + "/" + older), "an older plot");
      }
      if (left.size() == 2) {
        EXPECT_EQ(SortedEntries(options.dir + "/kept"), std::vector<std::string>{"older.svg"});
      }
    }
  }
}

// A second file's lines go dashed in the colours of their partners of the first, each on its
// own times; the legend names the lines once and a key above it names the two files.
TEST_F(KavdumpRender, TwoRunsInOnePicture) {
  std::vector<double> later = Tenths();
  for (double& t : later) t += 1;
  const std::string a = Write("a.kav", kavtest::File({Logged("pulses", Tenths(), "pulse", PulsesOf(1))}));
  const std::string b = Write("b.kav", kavtest::File({Logged("pulses", later, "pulse", PulsesOf(0.5))}));
  ASSERT_NO_FATAL_FAILURE(Plot({"pulses", a, b, "--steps"}));
  EXPECT_EQ(Strokes(Curves(parsed_)), (std::vector<std::string>{"#1f5fa8", "#1f5fa8 2 3"}));
  EXPECT_EQ(Texts(parsed_, "legend"), std::vector<std::string>{"pulse"});
  EXPECT_EQ(Texts(parsed_, "files"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(Texts(parsed_, "ticks", "middle"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
  // From 1 to 2 s the first is low and the second at half, dashed; before 1 s the second has
  // no samples.
  size_t dashes = 0;
  for (double x = XPixel(1.1, 0, 11); x < XPixel(1.9, 0, 11); x += 1) dashes += OnCurve(image_, x, YPixel(0.5));
  EXPECT_GE(dashes, 10u);
  EXPECT_LE(dashes, 40u);
  EXPECT_TRUE(OnCurve(image_, XPixel(1.5, 0, 11), YPixel(0)));
  for (double x = XPixel(0.1, 0, 11); x < XPixel(0.9, 0, 11); x += 1) EXPECT_FALSE(OnCurve(image_, x, YPixel(0.5)));

  // In panels, each partner in its partner's panel.
  ASSERT_NO_FATAL_FAILURE(Plot({"pulses", a, b, "--panels"}));
  ASSERT_EQ(PanelCurves(parsed_).size(), 1u);
  EXPECT_EQ(Strokes(PanelCurves(parsed_)[0]), (std::vector<std::string>{"#1f5fa8", "#1f5fa8 2 3"}));
}

// The signals a pattern picks in the second file partner those of the same structure and label
// in the first, in whichever order the second file holds them.
TEST_F(KavdumpPlot, APatternPairsTheSecondFilesSignalsByTheirLabels) {
  const std::vector<double> time = {0, 1};
  const std::string a =
      Write("a.kav", kavtest::File({Signals("s", time, {"high", "low", "mid"}, {{1, 1}, {0, 0}, {0.5, 0.5}})}));
  const std::string b =
      Write("b.kav", kavtest::File({Signals("s", time, {"mid", "low", "high"}, {{0.5, 0.5}, {0, 0}, {1, 1}})}));
  ASSERT_NO_FATAL_FAILURE(Plot({"*", a, b}));
  const std::vector<Element> curves = Curves(parsed_);
  ASSERT_EQ(curves.size(), 6u);
  const std::string high = "M80.0 59.5L760.0 59.5", low = "M80.0 450.5L760.0 450.5", mid = "M80.0 255.0L760.0 255.0";
  const std::vector<std::string> expected = {high, high, low, low, mid, mid};
  for (size_t i = 0; i < curves.size(); ++i) EXPECT_EQ(curves[i].attributes.at("d"), expected[i]) << i;
  EXPECT_EQ(Strokes(curves), (std::vector<std::string>{"#1f5fa8", "#1f5fa8 2 3", "#c8402f", "#c8402f 2 3",
                                                        "#2c8c3c", "#2c8c3c 2 3"}));
  EXPECT_EQ(Texts(parsed_, "legend"), (std::vector<std::string>{"high", "low", "mid"}));
}

// --from and --to keep the samples of the times between them, and the axis spans those alone.
TEST_F(KavdumpPlot, FromAndToCutTheTimeAxis) {
  const std::string file = Write("pulses.kav", kavtest::File({Pulses()}));
  ASSERT_NO_FATAL_FAILURE(Plot({"pulses", file, "--from", "2", "--to", "4", "--steps"}));
  EXPECT_EQ(Texts(parsed_, "ticks", "middle"),
            (std::vector<std::string>{"2.0", "2.2", "2.4", "2.6", "2.8", "3.0", "3.2", "3.4", "3.6", "3.8", "4.0"}));
  // 2.0 to 2.9 high, 3.0 to 3.9 low, 4.0 high again: 21 samples held.
  EXPECT_EQ(Curves(parsed_)[0].attributes.at("d"),
            "M80.0 59.5H114.0V59.5H148.0V59.5H182.0V59.5H216.0V59.5H250.0V59.5H284.0V59.5H318.0V59.5H352.0V59.5"
            "H386.0V59.5H420.0V450.5H454.0V450.5H488.0V450.5H522.0V450.5H556.0V450.5H590.0V450.5H624.0V450.5"
            "H658.0V450.5H692.0V450.5H726.0V450.5H760.0V59.5");
}

TEST_F(KavdumpPlot, RefusalsAndFailedWritesExitWithTwo) {
  const std::string file = Write("rich.kav", kavtest::File(kavtest::RichVariables()));
  const std::string nowhere = (dir_ / "no" / "plot.svg").string();
  const std::string other = Write("other.kav", kavtest::File({kavtest::Doubles("v_int8", {5, 1}, {1, 2, 3, 4, 5})}));
  const std::string holds = "kavdump: " + other + ": it holds 1 variable: v_int8\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--plot", "rt_sigs.blockName", file},
       "kavdump: " + file + ": rt_sigs.blockName is a char array, not a numeric variable\n"},
      {{"--plot", "v_int8", file, "--time", "v_cplx"},
       "kavdump: " + file + ": v_cplx is not a real vector of 1 values, one per row of v_int8\n"},
      {{"--plot", "v_int8", file, "-o", nowhere},
       "kavdump: cannot write " + nowhere + ": No such file or directory\n"},
      // A second file needs what the first has, as many lines of it.
      {{"--plot", "v_int8,rt_sigs", file, other}, "kavdump: " + other + ": no variable named rt_sigs\n" + holds},
      {{"--plot", "v_int8", file, other}, "kavdump: " + other + ": the names give 1 line, against 5 in " + file + "\n"},
      {{"--plot", "v_int8", file, other, "-o", other}, "kavdump: cannot write " + other + ": it is the input file\n"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramRun run = Kavdump(args);
    EXPECT_EQ(run.exitStatus, 2) << message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));

  // To standard output, the same document as to a file.
  const ProgramRun toFile = Kavdump({"--plot", "rt_sigs", file, "-o", "plot.svg"});
  const ProgramRun toOut = Kavdump({"--plot", "rt_sigs", file});
  bool exists = false;
  EXPECT_EQ(toOut.exitStatus, 0);
  EXPECT_EQ(toOut.out, readRunFile(toFile, "plot.svg", &exists));
  EXPECT_TRUE(exists);
}

}  // namespace
