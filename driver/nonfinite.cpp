// The non-finite values are assembled bit by bit, never by arithmetic such as 1.0 / 0.0,
// so that they do not depend on the compiler's handling of floating-point exceptions.
#include "driver/nonfinite.h"

#include <cstring>

double infValue = 0.0;
double minusInfValue = 0.0;
double nanValue = 0.0;
float infValueF = 0.0F;
float minusInfValueF = 0.0F;
float nanValueF = 0.0F;

namespace {

constexpr uint32_t kSingleExponent = 0x7F800000U;
constexpr uint32_t kSingleSign = 0x80000000U;
constexpr uint32_t kSingleFraction = 0x007FFFFFU;
constexpr uint64_t kDoubleExponent = 0x7FF0000000000000ULL;
constexpr uint64_t kDoubleSign = 0x8000000000000000ULL;
constexpr uint64_t kDoubleFraction = 0x000FFFFFFFFFFFFFULL;

float SingleFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double DoubleFromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A 4-byte real type keeps its single-precision pattern at the start of the double slot.
void PutSingleInSlot(double* slot, uint32_t bits) {
  std::memset(slot, 0, sizeof *slot);
  std::memcpy(slot, &bits, sizeof bits);
}

}  // namespace

void rt_SetupNonFinite(int32_t realSize) {
  infValueF = SingleFromBits(kSingleExponent);
  minusInfValueF = SingleFromBits(kSingleExponent | kSingleSign);
  nanValueF = SingleFromBits(kSingleExponent | kSingleFraction);

  if (realSize == 8) {
    infValue = DoubleFromBits(kDoubleExponent);
    minusInfValue = DoubleFromBits(kDoubleExponent | kDoubleSign);
    nanValue = DoubleFromBits(kDoubleExponent | kDoubleFraction);
  } else if (realSize == 4) {
    PutSingleInSlot(&infValue, kSingleExponent);
    PutSingleInSlot(&minusInfValue, kSingleExponent | kSingleSign);
    PutSingleInSlot(&nanValue, kSingleExponent | kSingleFraction);
  }
}

bool rt_IsInfinite(double value) { return value == infValue || value == minusInfValue; }
bool rt_IsInfiniteF(float value) { return value == infValueF || value == minusInfValueF; }
// NaN is the only value that does not compare equal to itself.
bool rt_IsNotANumber(double value) { return value != value; }  // NOLINT(misc-redundant-expression)
bool rt_IsNotANumberF(float value) { return value != value; }  // NOLINT(misc-redundant-expression)
