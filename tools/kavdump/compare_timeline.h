// Time series for --compare: a pair of time vectors, one of each file, and the matrices they
// time, with where their samples lie.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kavdump/series.h"
#include "tools/kavreader/kav_reader.h"

// A's time vector and B's.
struct KdTimeline {
  KavDataView a;
  KavDataView b;
  uint64_t rowsA = 0;
  uint64_t rowsB = 0;
};

// A timeline of two matrices that are each real numbers in one row or one column, at least one.
[[nodiscard]] bool kd_MakeTimeline(const KavMatrixView& ta, const KavMatrixView& tb, KdTimeline* t);

// A pair of matrices as time series: timeline is null when they are not (numeric, with as many
// samples as the timeline has rows in each file).
struct KdTimedPair {
  const KdTimeline* timeline = nullptr;
  KdSamples a;
  KdSamples b;
  bool isTime = false;  // the pair is the timeline itself, whose times go without saying
};
KdTimedPair kd_TimedPair(const KavMatrixView& ma, const KavMatrixView& mb, const KdTimeline* timeline);

// Two time series whose dimensions differ in their samples alone.
[[nodiscard]] bool kd_Alignable(const KavMatrixView& ma, const KavMatrixView& mb, const KdTimedPair& pair);

// The time of the structure that a path names a part of, in both files: S.time for S.time,
// S.signals, S.signals[i] and S.signals[i].values (the [i] left out when there is one).
[[nodiscard]] bool kd_EnclosingTimeline(const KavFileView& a, const KavFileView& b, const std::string& path,
                                        KdTimeline* t);
