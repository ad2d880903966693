// The axes of kavdump's plot: the range an axis spans, where a value lies along it, and ticks at
// round numbers whose labels are short, distinct and exact.
#pragma once

#include <string>
#include <vector>

struct KdTick {
  double at;          // where it lies: 0 at the axis's low end, 1 at its high end
  std::string label;  // the tick's value exactly, or its difference from the axis's offset
};

// How an axis is drawn.
struct KdAxisLayout {
  double length;    // in pixels
  int ticks;        // about how many steps between ticks
  double padding;   // of the data's span, added beyond each end
  bool sideBySide;  // labels stand side by side along the axis (x), not one above another (y)
};

struct KdAxis {
  // The axis holds its values times scale[0] * scale[1], a power of two that keeps every ratio
  // of them exact, so that a span of subnormal width or one past the largest double is as
  // well-defined as any other. Two factors, as the power may be beyond a double's range.
  double scale[2] = {1, 1};
  double lo = -1;  // its ends, scaled
  double hi = 1;
  std::vector<KdTick> ticks;
  // What every label adds to, as "+2e7", written once at the axis's end; empty when the labels
  // are the values themselves.
  std::string offset;
};

// An axis over the finite values from lo to hi; lo > hi when there are none.
[[nodiscard]] KdAxis kd_MakeAxis(double lo, double hi, const KdAxisLayout& layout);

// Where the finite value v, which lies within the axis, lies along it: 0 at its low end, 1 at
// its high end.
[[nodiscard]] double kd_AxisFraction(const KdAxis& axis, double v);
