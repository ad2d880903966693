// Reading the delay buffer: clamping, interpolation, extrapolation, equal times, the
// discrete mode, leaving out the newest entry, and indices that wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/transport_delay.h"

namespace {

constexpr int32_t kSize = 6;

struct Buffer {
  double times[kSize];
  double values[kSize];
  int32_t tail;
  int32_t head;
};

// Four entries at 0, 1, 2, 3; the newest bends away from the line of the others, so that
// extrapolation shows which two entries it used.
const Buffer kLinear = {{0.0, 1.0, 2.0, 3.0, 0.0, 0.0}, {10.0, 20.0, 30.0, 100.0, 0.0, 0.0}, 0, 3};
// A full buffer whose live entries run 4, 5, 0, 1, 2, 3.
const Buffer kWrapped = {{12.0, 13.0, 14.0, 15.0, 10.0, 11.0},
                         {3.0, 4.0, 5.0, 6.0, 1.0, 2.0}, 4, 3};
// Entries at uneven times with values whose interpolations round: at the read times used below,
// lambda u1 + (1 - lambda) u2 gives another double than the algebraically equal forms
// u2 + lambda (u1 - u2), u1 + (1 - lambda)(u2 - u1), the weights from (x - t1) / (t2 - t1), and
// ((t2 - x) u1 + (x - t1) u2) / (t2 - t1).
const Buffer kUneven = {{0.1, 0.7, 1.1, 0.0, 0.0, 0.0}, {0.1, -0.3, 1.9, 0.0, 0.0, 0.0}, 0, 2};
// The start entry and the entry of step 0 share their time.
const Buffer kEqualTimes = {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 5.0, 0.0, 0.0, 0.0, 0.0}, 0, 1};

struct LookupCase {
  const char* name;
  const Buffer* buffer;
  double readTime;
  bool isDiscrete;
  bool skipNewest;
  int32_t hint;
  double expected;
  int32_t hintAfter;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, ReturnsTheDelayedValue) {
  const LookupCase& c = GetParam();
  int32_t hint = c.hint;
  const double value = rt_DelayLookup(c.readTime, c.buffer->times, c.buffer->values, kSize, &hint,
                                      c.buffer->tail, c.buffer->head, c.isDiscrete, c.skipNewest);
  EXPECT_EQ(value, c.expected);
  EXPECT_EQ(hint, c.hintAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    ::testing::Values(
        LookupCase{"BeforeOldestClamps", &kLinear, -1.0, false, false, 2, 10.0, 2},
        LookupCase{"AtOldestClamps", &kLinear, 0.0, false, false, 2, 10.0, 2},
        LookupCase{"Interpolates", &kLinear, 1.5, false, false, 0, 25.0, 2},
        LookupCase{"InterpolatesWalkingBack", &kLinear, 1.5, false, false, 3, 25.0, 2},
        LookupCase{"AtAnEntryItsValue", &kLinear, 2.0, false, false, 0, 30.0, 2},
        LookupCase{"AtAnEntryFromAbove", &kLinear, 1.0, false, false, 3, 20.0, 1},
        LookupCase{"AfterNewestExtrapolates", &kLinear, 4.0, false, false, 0, 170.0, 3},
        LookupCase{"SkipNewestExtrapolatesEarlier", &kLinear, 4.0, false, true, 3, 50.0, 2},
        LookupCase{"DiscreteHoldsEarlier", &kLinear, 1.5, true, false, 0, 20.0, 2},
        LookupCase{"DiscreteAtAnEntry", &kLinear, 2.0, true, false, 3, 30.0, 2},
        LookupCase{"DiscreteAfterNewest", &kLinear, 9.0, true, false, 1, 100.0, 3},
        LookupCase{"EqualTimesGiveTheNewer", &kEqualTimes, 0.5, false, false, 0, 5.0, 1},
        // lambda 2/3: -1/30 in real numbers.
        LookupCase{"InterpolatesInTheEquationsForm", &kUneven, 0.3, false, false, 2,
                   -0x1.1111111111112p-5, 1},
        // lambda 0.625: 0.525 in real numbers.
        LookupCase{"InterpolatesTheNewestPairInTheEquationsForm", &kUneven, 0.85, false, false, 0,
                   0x1.0cccccccccccbp-1, 2},
        // lambda -0.95: 3.99 in real numbers.
        LookupCase{"ExtrapolatesInTheEquationsForm", &kUneven, 1.48, false, false, 1,
                   0x1.feb851eb851e7p+1, 2},
        // The entry before index 0 is the last one.
        LookupCase{"WrapsForward", &kWrapped, 11.5, false, false, 4, 2.5, 0},
        LookupCase{"WrapsForwardPastTheEnd", &kWrapped, 12.5, false, false, 4, 3.5, 1},
        LookupCase{"WrapsBackward", &kWrapped, 11.5, false, false, 1, 2.5, 0},
        LookupCase{"SkipNewestMovesTheHintOffTheHead", &kWrapped, 16.0, false, true, 3, 7.0, 2}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(DelayLookup, SkipNewestWithTheHeadAtIndexZero) {
  // Live entries 1, 2, 3, 4, 5, 0; the newest, at index 0, bends away from the line.
  const Buffer full = {
      {16.0, 11.0, 12.0, 13.0, 14.0, 15.0}, {100.0, 1.0, 2.0, 3.0, 4.0, 5.0}, 1, 0};
  int32_t hint = 0;
  // Entry kSize - 1 acts as the newest: 15.5 lies past it, on the line through 14 and 15.
  const double value = rt_DelayLookup(15.5, full.times, full.values, kSize, &hint, full.tail,
                                      full.head, false, true);
  EXPECT_EQ(hint, kSize - 1);
  EXPECT_EQ(value, 5.5);
}

TEST(DelayOutput, ZeroDelayPassesTheInputAndLeavesTheHint) {
  int32_t hint = 4;
  // No buffer at all: a zero delay must not touch it.
  EXPECT_EQ(rt_DelayOutput(1.0, nullptr, nullptr, 0, &hint, 0, 0, false, false, 2.5, 0.0), 2.5);
  EXPECT_EQ(rt_DelayOutput(1.0, nullptr, nullptr, 0, &hint, 0, 0, false, false, 2.5, -0.0), 2.5);
  EXPECT_EQ(hint, 4);
}

TEST(DelayOutput, OtherDelaysGoToTheLookup) {
  int32_t hint = 0;
  EXPECT_EQ(rt_DelayOutput(1.5, kLinear.times, kLinear.values, kSize, &hint, kLinear.tail,
                           kLinear.head, false, false, 99.0, 0.5),
            25.0);
  hint = 0;
  const double nanDelay = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(rt_DelayOutput(1.5, kLinear.times, kLinear.values, kSize, &hint, kLinear.tail,
                           kLinear.head, false, false, 99.0, nanDelay),
            25.0);
}

TEST(DelayAppend, FillsEverySlotThenDropsTheOldest) {
  double times[4] = {};
  double values[4] = {};
  int32_t tail = 0;
  int32_t head = 0;
  for (int k = 1; k <= 3; ++k) {
    rt_DelayAppend(times, values, 4, &tail, &head, k * 1.0, k * 10.0);
  }
  EXPECT_EQ(tail, 0);
  EXPECT_EQ(head, 3);
  rt_DelayAppend(times, values, 4, &tail, &head, 4.0, 40.0);
  EXPECT_EQ(head, 0);
  EXPECT_EQ(tail, 1);
  EXPECT_EQ(times[0], 4.0);
  EXPECT_EQ(values[0], 40.0);
}

}  // namespace
