// The plot's axes: spans, positions along them, and tick steps whose labels fit and read exactly.
#include "tools/kavdump/axis.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr size_t kMaxTicks = 50;
constexpr int64_t kMinTicks = 3;
// Labels of more significant digits than this are written as differences from an offset.
constexpr int kMaxDigits = 5;
// Labels are written in fixed-point form when the step has at most kMaxDecimals decimals and
// every label is below 10^kFixedExponent, in scientific form else.
constexpr int kMaxDecimals = 4;
constexpr int kFixedExponent = 6;
// An axis is at least this wide against the size of its values. Its ticks lie between doubles
// and are placed by products of a rounded power of ten; this keeps their error below a
// hundredth of a pixel.
constexpr double kNarrowest = 0x1p-36;
// Room for a label: a character of 12-pixel sans-serif digits, widely taken, and the space
// between labels side by side; the height of a line between labels one above another.
constexpr double kCharWidth = 7.8;
constexpr double kLabelGap = 6;
constexpr double kLineHeight = 14;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

uint64_t Magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

int Digits(uint64_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// n * 10^e in fixed-point form, with -e decimals when e < 0.
std::string FixedText(int64_t n, int e) {
  std::string digits = std::to_string(Magnitude(n));
  if (e >= 0) {
    if (n != 0) digits.append(static_cast<size_t>(e), '0');
  } else {
    const auto decimals = static_cast<size_t>(-e);
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, ".");
  }
  return (n < 0 ? "-" : "") + digits;
}

// n * 10^e in scientific form with every digit of n: 1.20e-9 for 120 and -11.
std::string ScientificText(int64_t n, int e) {
  if (n == 0) return "0";
  const std::string digits = std::to_string(Magnitude(n));
  std::string text = n < 0 ? "-" : "";
  text += digits[0];
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + "e" + std::to_string(e + static_cast<int>(digits.size()) - 1);
}

bool Fixed(uint64_t largest, int e) {
  return e >= -kMaxDecimals && Digits(largest) - 1 + e < kFixedExponent;
}

double Scaled(const KdAxis& axis, double v) { return v * axis.scale[0] * axis.scale[1]; }

// The double nearest to 10^e, which the system's pow need not give (10^23 is one it misses).
double PowerOfTen(int e) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "1e%d", e);
  double value = 0;
  std::from_chars(text, text + length, value);
  return value;
}

// 10^e on the axis's scale, a normal double where 10^e alone may not be.
double ScaledPowerOfTen(const KdAxis& axis, int e) {
  if (e >= -300) return Scaled(axis, PowerOfTen(e));
  return Scaled(axis, PowerOfTen(e + 300)) * 1e-300;
}

// A step between ticks: m * 10^e, m being 1, 2 or 5; unit is 10^e on the axis's scale.
struct Step {
  int64_t m;
  int e;
  double unit;
};

Step Finer(const KdAxis& axis, Step step) {
  if (step.m == 5) return {2, step.e, step.unit};
  if (step.m == 2) return {1, step.e, step.unit};
  return {5, step.e - 1, ScaledPowerOfTen(axis, step.e - 1)};
}

Step Coarser(const KdAxis& axis, Step step) {
  if (step.m == 1) return {2, step.e, step.unit};
  if (step.m == 2) return {5, step.e, step.unit};
  return {1, step.e + 1, ScaledPowerOfTen(axis, step.e + 1)};
}

// The axis's ends in units of the step, within a billionth of one, so that a tick on an end is
// not lost to rounding. The axis is narrow enough for them to be integers of a double's precision.
int64_t LowEnd(const KdAxis& axis, const Step& step) {
  return static_cast<int64_t>(std::ceil(axis.lo / step.unit - 1e-9));
}
int64_t HighEnd(const KdAxis& axis, const Step& step) {
  return static_cast<int64_t>(std::floor(axis.hi / step.unit + 1e-9));
}

int64_t TickCount(const KdAxis& axis, const Step& step) {
  return FloorDiv(HighEnd(axis, step), step.m) - CeilDiv(LowEnd(axis, step), step.m) + 1;
}

// Ticks at the multiples of the step within the axis; false when their labels would not fit
// between them.
bool PlaceTicks(const Step& step, const KdAxisLayout& layout, KdAxis* axis) {
  axis->ticks.clear();
  axis->offset.clear();
  const int64_t lo = LowEnd(*axis, step);
  const int64_t hi = HighEnd(*axis, step);
  std::vector<int64_t> at;
  for (int64_t n = CeilDiv(lo, step.m) * step.m; n <= hi && at.size() < kMaxTicks; n += step.m) at.push_back(n);
  if (at.empty()) return true;
  // Labels of many digits differ only in their last ones: they are written as differences from
  // the roundest number on the axis, the multiple of the largest power of ten within it.
  int64_t offset = 0;
  if (Digits(std::max(Magnitude(at.front()), Magnitude(at.back()))) > kMaxDigits) {
    for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10) {
      const int64_t round = CeilDiv(lo, power) * power;
      if (round > hi) break;
      offset = round;
    }
    int64_t n = offset;
    int exponent = step.e;
    for (; n != 0 && n % 10 == 0; n /= 10) ++exponent;
    axis->offset = (n < 0 ? "" : "+") + (Fixed(Magnitude(n), exponent) ? FixedText(n, exponent)
                                                                         : ScientificText(n, exponent));
  }
  uint64_t largest = 0;
  for (int64_t n : at) largest = std::max(largest, Magnitude(n - offset));
  const bool fixed = Fixed(largest, step.e);
  size_t widest = 0;
  for (int64_t n : at) {
    KdTick tick;
    tick.at = (static_cast<double>(n) * step.unit - axis->lo) / (axis->hi - axis->lo);
    tick.label = fixed ? FixedText(n - offset, step.e) : ScientificText(n - offset, step.e);
    widest = std::max(widest, tick.label.size());
    axis->ticks.push_back(std::move(tick));
  }
  const double spacing = layout.length * static_cast<double>(step.m) * step.unit / (axis->hi - axis->lo);
  const double room = layout.sideBySide ? static_cast<double>(widest) * kCharWidth + kLabelGap : kLineHeight;
  return at.size() == 1 || spacing >= room;
}

}  // namespace

KdAxis kd_MakeAxis(double lo, double hi, const KdAxisLayout& layout) {
  KdAxis axis;
  if (!(lo <= hi)) lo = hi = 0;
  // The power of two that brings the span, or else the one value, near 1.
  const double span = hi - lo;
  int power = 0;
  if (span > 0) {
    power = std::isfinite(span) ? -std::ilogb(span) : -std::ilogb(hi / 2 - lo / 2) - 1;
  } else if (lo != 0) {
    power = -std::ilogb(lo);
  }
  axis.scale[0] = std::ldexp(1.0, power / 2);
  axis.scale[1] = std::ldexp(1.0, power - power / 2);
  double a = Scaled(axis, lo);
  double b = Scaled(axis, hi);
  if (a == b) {
    // One value: a tenth of it on either side, or 1 around 0.
    const double spread = a != 0 ? std::fabs(a) / 10 : 1;
    a -= spread;
    b += spread;
  }
  const double narrowest = std::max(std::fabs(a), std::fabs(b)) * kNarrowest;
  if (b - a < narrowest) {
    const double middle = a / 2 + b / 2;
    a = middle - narrowest / 2;
    b = middle + narrowest / 2;
  }
  const double padding = (b - a) * layout.padding;
  a -= padding;
  b += padding;
  // No value lies beyond the largest double.
  if (power <= 0) {
    const double largest = Scaled(axis, std::numeric_limits<double>::max());
    a = std::max(a, -largest);
    b = std::min(b, largest);
  }
  axis.lo = a;
  axis.hi = b;

  // The step: 1, 2 or 5 times a power of ten near span / ticks; finer where that leaves fewer
  // than kMinTicks ticks, coarser where their labels would not fit.
  const double raw = (b - a) / layout.ticks;
  Step step{1, static_cast<int>(std::floor(std::log10(raw) - power * std::log10(2.0))), 0};
  step.unit = ScaledPowerOfTen(axis, step.e);
  // The logarithm may miss a power of ten by a rounding.
  if (raw / step.unit < 1) step.unit = ScaledPowerOfTen(axis, --step.e);
  if (raw / step.unit >= 10) step.unit = ScaledPowerOfTen(axis, ++step.e);
  const double f = raw / step.unit;
  if (f > 1.5) step = Coarser(axis, step);
  if (f > 3) step = Coarser(axis, step);
  if (f > 7) step = Coarser(axis, step);
  while (TickCount(axis, step) < kMinTicks) step = Finer(axis, step);
  while (!PlaceTicks(step, layout, &axis)) step = Coarser(axis, step);
  return axis;
}

double kd_AxisFraction(const KdAxis& axis, double v) { return (Scaled(axis, v) - axis.lo) / (axis.hi - axis.lo); }
