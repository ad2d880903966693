// --compare's walk, for another mode that shows what it finds: the lines it gives and, for every
// pair of numeric matrices whose values it compared, how it paired their samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/kavdump/compare_timeline.h"
#include "tools/kavdump/kavdump.h"

// Values compared at one path.
struct KdComparedValues {
  const std::string& path;
  const KavMatrixView* a;
  const KavMatrixView* b;
  KdTimedPair pair;
  bool commonTimes;  // at the samples kd_CommonTimes pairs; else value by value, index by index
  uint64_t differ;   // elements that differ
  uint64_t firstA;   // value indices in A and B of the first that differs, when differ > 0
  uint64_t firstB;
};

struct KdCompareWatch {
  // Each line of --compare without its line end, with the path it is of: one for every variable
  // and field, also those that agree, then the summary line with an empty path.
  std::function<void(const std::string& path, const std::string& line, bool differs)> line;
  // Each pair of numeric matrices compared whole or at the common times (not those compared
  // within --from and --to).
  std::function<void(const KdComparedValues& values)> values;
};

// kd_Compare with the lines handed to watch instead of printed on out (when watch is not null).
int kd_CompareWith(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err,
                   const KdCompareWatch* watch);

// The name --compare's lines give a PATH of A: the path, with a signal's label after it.
[[nodiscard]] std::string kd_ComparedName(const KavFileView& a, const std::string& path);
