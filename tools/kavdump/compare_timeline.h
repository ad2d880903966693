// Time series for --compare: a pair of time vectors, one of each file, and the matrices they
// time, with where their samples lie.
#pragma once

#include <cstdint>
#include <functional>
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

// Whether both files hold the same times in the window, sample for sample and bit for bit.
[[nodiscard]] bool kd_SameTimes(const KdTimeline& t, const KdWindow& window);

// A pair of samples of equal time: A's sample and B's.
using KdVisitCommon = std::function<void(uint64_t sampleA, uint64_t sampleB)>;

// Calls visit for A's n-th sample inside the window and B's n-th, for n = 0, 1, ... while both
// have one, and returns how many pairs there were: the samples of times that kd_SameTimes
// found the same.
uint64_t kd_WindowSamples(const KdTimeline& t, const KdWindow& window, const KdVisitCommon& visit);

// Calls visit for each pair of samples of equal time inside the window, one of each file, in
// increasing time, and returns how many there were. A time that is not a number has no partner;
// a time that a file holds more than once pairs in order, the first with the first. Times that
// increase in both files are matched in one walk that keeps nothing, times in any other order
// through the samples of each file sorted by time (8 bytes a sample).
uint64_t kd_CommonTimes(const KdTimeline& t, const KdWindow& window, const KdVisitCommon& visit);

// How the times of the two files in the window differ, as the line says it: by their first and
// last, "times differ: 110.2 ... 310 against 100.2 ... 300" ("none" for a file without any), or
// where those are the same, by the first sample whose time differs, "times differ at sample 2:
// 0.4 against 0.5".
[[nodiscard]] std::string kd_TimesDiffer(const KdTimeline& t, const KdWindow& window, int digits);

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

// The time of the structure that a path names a part of, pathA in A and pathB in B: S.time for
// S.time, S.signals, S.signals[i] and S.signals[i].values (the [i] left out when there is one).
[[nodiscard]] bool kd_EnclosingTimeline(const KavFileView& a, const std::string& pathA, const KavFileView& b,
                                        const std::string& pathB, KdTimeline* t);
