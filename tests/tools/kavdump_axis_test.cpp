// The plot's axes: the ticks of ranges from the ordinary to the extreme, their labels, and where
// values lie along them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tools/kavdump/axis.h"

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// The plot's two axes: x 680 pixels long with labels side by side, y 430 high with padding.
constexpr KdAxisLayout kX = {680, 8, 0, true};
constexpr KdAxisLayout kY = {430, 6, 0.05, false};

struct Case {
  const char* name;
  double lo;
  double hi;
  KdAxisLayout layout;
  std::vector<std::string> labels;
  std::string offset;
};

std::vector<std::string> Labels(const KdAxis& axis) {
  std::vector<std::string> labels;
  for (const KdTick& tick : axis.ticks) labels.push_back(tick.label);
  return labels;
}

TEST(KavdumpAxis, TicksAreRoundShortDistinctAndExact) {
  const std::vector<Case> cases = {
      {"0..70", 0, 70, kX, {"0", "10", "20", "30", "40", "50", "60", "70"}, ""},
      {"0..1 padded", 0, 1, kY, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, ""},
      {"-5..5", -5, 5, kX, {"-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5"}, ""},
      {"-5..5 padded", -5, 5, kY, {"-4", "-2", "0", "2", "4"}, ""},
      // Where the values have more digits than their span, the labels count from a round
      // number written once.
      {"1.99998e7..2e7", 1.99998e7, 2e7, kX,
       {"-200", "-180", "-160", "-140", "-120", "-100", "-80", "-60", "-40", "-20", "0"}, "+2e7"},
      {"the last 1000 steps to 2e6", 1999800.2, 2e6, kX,
       {"-180", "-160", "-140", "-120", "-100", "-80", "-60", "-40", "-20", "0"}, "+2e6"},
      {"below -2e7", -2e7, -1.99998e7, kX,
       {"0", "20", "40", "60", "80", "100", "120", "140", "160", "180", "200"}, "-2e7"},
      {"3999.6..4000.2 in a panel", 3999.6, 4000.2, {72, 2, 0.05, false},
       {"3999.6", "3999.8", "4000.0", "4000.2"}, ""},
      {"123456.7..123457.3", 123456.7, 123457.3, kY, {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"},
       "+123457"},
      {"1e-9..3e-9", 1e-9, 3e-9, kX,
       {"1.0e-9", "1.2e-9", "1.4e-9", "1.6e-9", "1.8e-9", "2.0e-9", "2.2e-9", "2.4e-9", "2.6e-9",
        "2.8e-9", "3.0e-9"},
       ""},
      {"1e-9..3e-9 padded", 1e-9, 3e-9, kY, {"1.0e-9", "1.5e-9", "2.0e-9", "2.5e-9", "3.0e-9"}, ""},
      // One value: a tenth of it on either side, or 1 around 0.
      {"3 alone", 3, 3, kX, {"2.7", "2.8", "2.9", "3.0", "3.1", "3.2", "3.3"}, ""},
      {"0 alone", 0, 0, kY, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}, ""},
      {"no values", 1, 0, kY, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}, ""},
      {"0..1e300", 0, 1e300, kX,
       {"0", "1e299", "2e299", "3e299", "4e299", "5e299", "6e299", "7e299", "8e299", "9e299", "1.0e300"},
       ""},
      {"the whole range", -kMax, kMax, kY, {"-1.5e308", "-1.0e308", "-5e307", "0", "5e307", "1.0e308", "1.5e308"},
       ""},
      {"the largest alone", kMax, kMax, kY, {"1.60e308", "1.65e308", "1.70e308", "1.75e308"}, ""},
      // Ticks between the smallest doubles still have exact labels.
      {"0..5e-324", 0, kTiny, kX,
       {"0", "5e-325", "1.0e-324", "1.5e-324", "2.0e-324", "2.5e-324", "3.0e-324", "3.5e-324", "4.0e-324",
        "4.5e-324"},
       ""},
      {"0..5e-324 padded", 0, kTiny, kY, {"0", "1e-324", "2e-324", "3e-324", "4e-324", "5e-324"}, ""},
      // Two neighbouring doubles: too close for any tick to tell apart from them, so the axis is
      // widened to what labels of 12 digits can show.
      {"1 and the next double", 1, std::nextafter(1.0, 2.0), kY,
       {"-8e-12", "-6e-12", "-4e-12", "-2e-12", "0", "2e-12", "4e-12", "6e-12", "8e-12"}, "+1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KdAxis axis = kd_MakeAxis(c.lo, c.hi, c.layout);
    EXPECT_EQ(Labels(axis), c.labels);
    EXPECT_EQ(axis.offset, c.offset);
    const std::vector<std::string> labels = Labels(axis);
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
    for (size_t i = 0; i < axis.ticks.size(); ++i) {
      EXPECT_GE(axis.ticks[i].at, -1e-9);
      EXPECT_LE(axis.ticks[i].at, 1 + 1e-9);
      if (i > 0) {
        EXPECT_GT(axis.ticks[i].at, axis.ticks[i - 1].at);
      }
    }
    // Every value of the data lies within the axis, at a finite place.
    if (c.lo <= c.hi) {
      for (double v : {c.lo, c.hi, c.lo / 2 + c.hi / 2}) {
        const double at = kd_AxisFraction(axis, v);
        EXPECT_TRUE(at >= 0 && at <= 1) << v << " at " << at;
      }
    }
    // Where a tick's value is a normal double, the tick stands where that value lies, within a
    // hundredth of a pixel.
    const double offset = axis.offset.empty() ? 0 : std::strtod(axis.offset.c_str(), nullptr);
    for (const KdTick& tick : axis.ticks) {
      const double label = std::strtod(tick.label.c_str(), nullptr);
      if (std::fabs(label) >= std::numeric_limits<double>::min() || tick.label == "0") {
        EXPECT_NEAR(tick.at, kd_AxisFraction(axis, offset + label), 0.01 / c.layout.length) << tick.label;
      }
    }
  }
}

// Every pair of the values where ranges break gives an axis whose ticks are distinct, in order
// and within it, and on which both ends lie at finite places.
TEST(KavdumpAxis, EveryPairOfEdgeValuesGivesASoundAxis) {
  const double min = std::numeric_limits<double>::min();
  const double edges[] = {-kMax, -1e300, -2e7, -1, -min, -kTiny, 0, kTiny, 2 * kTiny, min, 1e-300,
                          1e-9, 1, std::nextafter(1.0, 2.0), 3, 70, 2e7, 1e300, std::nextafter(kMax, 0.0), kMax};
  for (double lo : edges) {
    for (double hi : edges) {
      if (hi < lo) continue;
      for (const KdAxisLayout& layout : {kX, kY, KdAxisLayout{72, 2, 0.05, false}}) {
        SCOPED_TRACE(testing::Message() << lo << " to " << hi << ", " << layout.length);
        const KdAxis axis = kd_MakeAxis(lo, hi, layout);
        ASSERT_FALSE(axis.ticks.empty());
        std::set<std::string> labels;
        for (size_t i = 0; i < axis.ticks.size(); ++i) {
          EXPECT_TRUE(labels.insert(axis.ticks[i].label).second) << axis.ticks[i].label;
          EXPECT_TRUE(axis.ticks[i].at >= -1e-9 && axis.ticks[i].at <= 1 + 1e-9) << axis.ticks[i].at;
          if (i > 0) {
            EXPECT_GT(axis.ticks[i].at, axis.ticks[i - 1].at);
          }
        }
        for (double v : {lo, hi}) {
          const double at = kd_AxisFraction(axis, v);
          EXPECT_TRUE(at >= 0 && at <= 1) << v << " at " << at;
        }
      }
    }
  }
}

// Labels side by side never run into each other: a short axis gets fewer ticks, not
// overlapping ones.
TEST(KavdumpAxis, LabelsSideBySideKeepTheirDistance) {
  const struct {
    double lo, hi, length;
    std::vector<std::string> labels;
  } cases[] = {
      {0, 70, 680, {"0", "10", "20", "30", "40", "50", "60", "70"}},
      {0, 70, 150, {"0", "20", "40", "60"}},
      {0, 70, 60, {"0", "50"}},
      {1.2e-9, 1.4e-9, 680,
       {"1.20e-9", "1.22e-9", "1.24e-9", "1.26e-9", "1.28e-9", "1.30e-9", "1.32e-9", "1.34e-9", "1.36e-9",
        "1.38e-9", "1.40e-9"}},
      {1.2e-9, 1.4e-9, 400, {"1.20e-9", "1.25e-9", "1.30e-9", "1.35e-9", "1.40e-9"}},
      {0, 70, 5, {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Labels(kd_MakeAxis(c.lo, c.hi, {c.length, 8, 0, true})), c.labels);
  }
}

}  // namespace
