// --compare's time series: the timelines of two files, which pairs are time series, and which
// of them can be aligned at their common times.
#include "tools/kavdump/compare_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/kavdump/print.h"

namespace {

// A time vector without samples is refused too, so a timeline built from two of these has at least
// one sample on each side. On false the outputs may already be written and must not be used.
bool TimeVector(const KavMatrixView& m, KavDataView* data, uint64_t* rows) {
  if (!kd_IsTimeVector(m)) return false;
  *data = m.real;
  *rows = kav_ElementCount(m);
  return *rows != 0;
}

// Comparing bits differs from == in two ways: a NaN matches a NaN of the same bits, and 0.0 does
// not match -0.0.
uint64_t TimeBits(const KavDataView& data, uint64_t sample) {
  const double time = kav_DoubleAt(data, sample);
  uint64_t bits = 0;
  std::memcpy(&bits, &time, sizeof bits);
  return bits;
}

// The next sample from *sample on whose time lies in the window, *sample moved to it; false
// past the last.
bool NextInWindow(const KavDataView& data, uint64_t rows, const KdWindow& window, uint64_t* sample) {
  // The sample found is not stepped past, so a caller must advance *sample itself or it gets the
  // same one again.
  for (; *sample < rows; ++*sample) {
    if (kd_InWindow(window, kav_DoubleAt(data, *sample))) return true;
  }
  return false;
}

// The same for a sample that can have a partner: its time is a number, too.
bool NextMatchable(const KavDataView& data, uint64_t rows, const KdWindow& window, uint64_t* sample,
                   double* time) {
  for (; *sample < rows; ++*sample) {
    *time = kav_DoubleAt(data, *sample);
    // A NaN equals no time, and it would also break the ordering that the merge and the sort in
    // kd_CommonTimes rely on.
    if (!std::isnan(*time) && kd_InWindow(window, *time)) return true;
  }
  return false;
}

// Equal neighbours pass: 1, 1, 2 is accepted and 1, 3, 2 is not. NaNs and times outside the window
// are skipped, so they cannot spoil the order.
bool Increasing(const KavDataView& data, uint64_t rows, const KdWindow& window) {
  double last = -INFINITY, time = 0;
  for (uint64_t i = 0; NextMatchable(data, rows, window, &i, &time); ++i) {
    if (time < last) return false;
    last = time;
  }
  return true;
}

// The samples that can have a partner, by time, and those of one time in their order.
std::vector<uint64_t> SortedSamples(const KavDataView& data, uint64_t rows, const KdWindow& window) {
  std::vector<uint64_t> samples;
  double time = 0;
  for (uint64_t i = 0; NextMatchable(data, rows, window, &i, &time); ++i) samples.push_back(i);
  // std::sort is not stable; the index as tie-break keeps samples of one time in file order.
  std::sort(samples.begin(), samples.end(), [&data](uint64_t x, uint64_t y) {
    const double tx = kav_DoubleAt(data, x), ty = kav_DoubleAt(data, y);
    return tx < ty || (tx == ty && x < y);
  });
  return samples;
}

// The first and last sample of a file in the window.
struct Ends {
  bool any = false;
  uint64_t first = 0;
  uint64_t last = 0;
};

Ends EndsOf(const KavDataView& data, uint64_t rows, const KdWindow& window) {
  Ends ends;
  // First and last go by position in the file, not by smallest and largest time, so the walk runs
  // to the end.
  for (uint64_t i = 0; NextInWindow(data, rows, window, &i); ++i) {
    if (!ends.any) ends.first = i;
    ends.any = true;
    ends.last = i;
  }
  return ends;
}

void AppendSpan(std::string* text, const KavDataView& data, const Ends& ends, int digits) {
  if (!ends.any) {
    *text += "none";
    return;
  }
  kd_AppendValue(text, data, ends.first, digits);
  if (ends.last == ends.first) return;
  *text += " ... ";
  kd_AppendValue(text, data, ends.last, digits);
}

}  // namespace

// Samples outside the window don't count, so the matching ones may sit at different indices in A
// and B. The result is true only if both sides run out together; two empty windows are the same.
bool kd_SameTimes(const KdTimeline& t, const KdWindow& window) {
  uint64_t i = 0, j = 0;
  while (true) {
    const bool hasA = NextInWindow(t.a, t.rowsA, window, &i);
    const bool hasB = NextInWindow(t.b, t.rowsB, window, &j);
    if (!hasA || !hasB) return hasA == hasB;
    if (TimeBits(t.a, i++) != TimeBits(t.b, j++)) return false;
  }
}

// Pairs the nth sample of A in the window with the nth of B without comparing their times, and
// stops when the shorter side ends.
uint64_t kd_WindowSamples(const KdTimeline& t, const KdWindow& window, const KdVisitCommon& visit) {
  uint64_t pairs = 0;
  for (uint64_t i = 0, j = 0; NextInWindow(t.a, t.rowsA, window, &i) && NextInWindow(t.b, t.rowsB, window, &j);
       ++i, ++j, ++pairs) {
    visit(i, j);
  }
  return pairs;
}

// Each sample is paired at most once: with times 1, 1, 2 in A and 1, 2 in B, visit gets (0, 0) and
// (2, 1), and A's second 1 stays alone.
uint64_t kd_CommonTimes(const KdTimeline& t, const KdWindow& window, const KdVisitCommon& visit) {
  uint64_t common = 0;
  // As a run logs them.
  if (Increasing(t.a, t.rowsA, window) && Increasing(t.b, t.rowsB, window)) {
    uint64_t i = 0, j = 0;
    double x = 0, y = 0;
    bool hasA = NextMatchable(t.a, t.rowsA, window, &i, &x);
    bool hasB = NextMatchable(t.b, t.rowsB, window, &j, &y);
    while (hasA && hasB) {
      // Both flags are taken before either side moves, because advancing A overwrites x. Neither
      // time is NaN, so at least one flag holds and the loop always progresses.
      const bool onA = x <= y, onB = y <= x;
      if (onA && onB) {
        visit(i, j);
        ++common;
      }
      if (onA) hasA = NextMatchable(t.a, t.rowsA, window, &++i, &x);
      if (onB) hasB = NextMatchable(t.b, t.rowsB, window, &++j, &y);
    }
    return common;
  }
  // Out of order, the same merge runs over sorted indices, at the cost of an index per sample;
  // visit then sees the pairs by time, not by file position.
  const std::vector<uint64_t> a = SortedSamples(t.a, t.rowsA, window);
  const std::vector<uint64_t> b = SortedSamples(t.b, t.rowsB, window);
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const double x = kav_DoubleAt(t.a, a[i]), y = kav_DoubleAt(t.b, b[j]);
    if (x == y) {
      visit(a[i], b[j]);
      ++common;
    }
    i += x <= y ? 1 : 0;
    j += y <= x ? 1 : 0;
  }
  return common;
}

std::string kd_TimesDiffer(const KdTimeline& t, const KdWindow& window, int digits) {
  const Ends a = EndsOf(t.a, t.rowsA, window), b = EndsOf(t.b, t.rowsB, window);
  std::string text = "times differ";
  // With equal ends both spans would read alike, so the first differing sample is named instead,
  // by its index in A. If one side runs out before any difference, the spans are given after all.
  if (a.any && b.any && TimeBits(t.a, a.first) == TimeBits(t.b, b.first) &&
      TimeBits(t.a, a.last) == TimeBits(t.b, b.last)) {
    for (uint64_t i = a.first, j = b.first; NextInWindow(t.a, t.rowsA, window, &i) &&
                                            NextInWindow(t.b, t.rowsB, window, &j);
         ++i, ++j) {
      if (TimeBits(t.a, i) == TimeBits(t.b, j)) continue;
      text += " at sample " + std::to_string(i) + ": ";
      kd_AppendValue(&text, t.a, i, digits);
      text += " against ";
      kd_AppendValue(&text, t.b, j, digits);
      return text;
    }
  }
  text += ": ";
  AppendSpan(&text, t.a, a, digits);
  text += " against ";
  AppendSpan(&text, t.b, b, digits);
  return text;
}

// When only B fails, A's half of t is already filled; t is valid only on true.
bool kd_MakeTimeline(const KavMatrixView& ta, const KavMatrixView& tb, KdTimeline* t) {
  return TimeVector(ta, &t->a, &t->rowsA) && TimeVector(tb, &t->b, &t->rowsB);
}

// The result keeps the pointer to timeline, which must outlive it. A pair counts as the time
// vector itself when its real data starts at the timeline's offset in both files.
KdTimedPair kd_TimedPair(const KavMatrixView& ma, const KavMatrixView& mb, const KdTimeline* timeline) {
  KdTimedPair s;
  s.a = kd_SamplesOf(ma);
  s.b = kd_SamplesOf(mb);
  if (timeline != nullptr && kd_Numeric(ma) && s.a.count == timeline->rowsA && s.b.count == timeline->rowsB) {
    s.timeline = timeline;
    s.isTime = ma.real.offset == timeline->a.offset && mb.real.offset == timeline->b.offset;
  }
  return s;
}

bool kd_Alignable(const KavMatrixView& ma, const KavMatrixView& mb, const KdTimedPair& s) {
  if (s.timeline == nullptr || ma.dimensionCount != mb.dimensionCount) return false;
  // Samples run along the rows of a matrix and along the last dimension otherwise; only that one
  // may differ. So 100x3 aligns with 120x3, and 3x3x100 with 3x3x120, but 100x3 not with 100x4.
  const size_t sampleDimension = ma.dimensionCount == 2 ? 0 : ma.dimensionCount - 1;
  for (size_t i = 0; i < ma.dimensionCount; ++i) {
    if (i != sampleDimension && ma.dimensions[i] != mb.dimensions[i]) return false;
  }
  return true;
}

// Each file's time vector is looked up by its own path, so the two paths may differ.
bool kd_EnclosingTimeline(const KavFileView& a, const std::string& pathA, const KavFileView& b,
                          const std::string& pathB, KdTimeline* t) {
  KavMatrixView ta, tb;
  return kd_EnclosingTime(a, pathA, &ta) && kd_EnclosingTime(b, pathB, &tb) && kd_MakeTimeline(ta, tb, t);
}
