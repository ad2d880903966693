// The six non-finite values and their tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/nonfinite.h"

namespace {

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// One bit for each value that is not all zero bits, and one for a test that answers as if it
// were; 0 when all of them still hold what the program starts with.
int notAsAtStart() {
  int status = 0;
  status |= bitsOf(infValue) != 0 ? 1 : 0;
  status |= bitsOf(minusInfValue) != 0 ? 2 : 0;
  status |= bitsOf(nanValue) != 0 ? 4 : 0;
  status |= bitsOf(infValueF) != 0 ? 8 : 0;
  status |= bitsOf(minusInfValueF) != 0 ? 16 : 0;
  status |= bitsOf(nanValueF) != 0 ? 32 : 0;
  // Which is why the tests mean nothing before set-up.
  status |= !rt_IsInfinite(0.0) ? 64 : 0;
  return status;
}

// Other tests of this program set the values up, in whatever order they run. This style runs
// the statement in a freshly started copy of the program, where nothing has yet.
TEST(NonFiniteDeathTest, ValuesAreZeroUntilSetUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(notAsAtStart()), testing::ExitedWithCode(0), "");
}

TEST(NonFinite, SetUpTwiceLeavesExactlyThePatterns) {
  rt_SetupNonFinite(8);
  rt_SetupNonFinite(8);
  EXPECT_EQ(bitsOf(infValue), 0x7FF0000000000000ULL);
  EXPECT_EQ(bitsOf(minusInfValue), 0xFFF0000000000000ULL);
  EXPECT_EQ(bitsOf(nanValue), 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(bitsOf(infValueF), 0x7F800000U);
  EXPECT_EQ(bitsOf(minusInfValueF), 0xFF800000U);
  EXPECT_EQ(bitsOf(nanValueF), 0x7FFFFFFFU);
}

TEST(NonFinite, DoubleTests) {
  rt_SetupNonFinite(8);
  EXPECT_TRUE(rt_IsInfinite(infValue));
  EXPECT_TRUE(rt_IsInfinite(minusInfValue));
  EXPECT_FALSE(rt_IsInfinite(nanValue));
  EXPECT_FALSE(rt_IsInfinite(1.0e308));
  EXPECT_FALSE(rt_IsInfinite(-1.0));  // the run-forever value is finite
  EXPECT_FALSE(rt_IsInfinite(0.0));
  EXPECT_TRUE(rt_IsNotANumber(nanValue));
  EXPECT_FALSE(rt_IsNotANumber(infValue));
  EXPECT_FALSE(rt_IsNotANumber(0.0));
}

TEST(NonFinite, SingleTests) {
  rt_SetupNonFinite(8);
  EXPECT_TRUE(rt_IsInfiniteF(infValueF));
  EXPECT_TRUE(rt_IsInfiniteF(minusInfValueF));
  EXPECT_FALSE(rt_IsInfiniteF(nanValueF));
  EXPECT_FALSE(rt_IsInfiniteF(3.0e38F));
  EXPECT_FALSE(rt_IsInfiniteF(-1.0F));
  EXPECT_TRUE(rt_IsNotANumberF(nanValueF));
  EXPECT_FALSE(rt_IsNotANumberF(infValueF));
  EXPECT_FALSE(rt_IsNotANumberF(0.0F));
}

TEST(NonFinite, SingleRealTypePutsSinglePatternsInTheDoubleSlots) {
  rt_SetupNonFinite(4);
  uint32_t head;
  std::memcpy(&head, &infValue, sizeof head);
  EXPECT_EQ(head, 0x7F800000U);
  std::memcpy(&head, &minusInfValue, sizeof head);
  EXPECT_EQ(head, 0xFF800000U);
  std::memcpy(&head, &nanValue, sizeof head);
  EXPECT_EQ(head, 0x7FFFFFFFU);
  rt_SetupNonFinite(8);
}

}  // namespace
