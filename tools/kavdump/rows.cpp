// Which samples -v, --csv and --stats show: the time of a matrix's samples, and those --at, --from
// and --to pick.
#include "tools/kavdump/rows.h"

#include <cmath>

#include "tools/kavdump/lookup.h"

namespace {

bool TimeVector(const KavMatrixView& m, uint64_t samples) {
  return kd_IsTimeVector(m) && kav_ElementCount(m) == samples;
}

}  // namespace

bool kd_TimeOf(const KavFileView& file, const std::string& path, const KavMatrixView& m,
               const std::string& timeName, KavDataView* time) {
  const uint64_t samples = kd_SamplesOf(m).count;
  KavMatrixView t;
  if (kd_EnclosingTime(file, path, &t)) {
    if (!TimeVector(t, samples)) return false;
    *time = t.real;
    return true;
  }
  if (path.find_first_of(".[") != std::string::npos || !kd_Numeric(m)) return false;
  // --time NAME may name a signal by its label, as every NAME may.
  KdNamed named;
  std::string ignored;
  if (timeName.empty()) {
    KavError error;
    named.target = kav_FindPath(file, "rt_tout", &error);
  } else if (!kd_Resolve(file, timeName, &named, &ignored)) {
    return false;
  }
  const KavViewTarget& target = named.target;
  if (!target.found || target.element >= 0 || !TimeVector(target.matrix, samples)) return false;
  *time = target.matrix.real;
  return true;
}

bool kd_PickRows(const KdOptions& options, const std::string& name, const KavDataView* time, uint64_t samples,
                 KdRows* rows, std::string* error) {
  *rows = KdRows{};
  rows->window = options.window;
  rows->at = options.at;
  rows->timed = time != nullptr;
  if (rows->timed) rows->time = *time;
  if (!options.at && !options.window.set) return true;
  if (!rows->timed) {
    *error = name + " has no time to pick its samples by" +
             (options.timeName.empty() ? "" : " (" + options.timeName + " is no real vector of a value per sample)");
    return false;
  }
  if (!options.at) return true;
  // The nearest time that is a number, the earlier of two as near, the first sample of it.
  double best = 0, bestTime = 0;
  for (uint64_t r = 0; r < samples; ++r) {
    const double t = kav_DoubleAt(rows->time, r);
    const double distance = std::fabs(t - options.atTime);
    if (std::isnan(distance)) continue;
    if (!rows->found || distance < best || (distance == best && t < bestTime)) {
      rows->found = true;
      rows->sample = r;
      best = distance;
      bestTime = t;
    }
  }
  return true;
}

bool kd_Picked(const KdRows& rows, uint64_t r) {
  if (rows.at) return rows.found && r == rows.sample;
  return !rows.window.set || (rows.timed && kd_InWindow(rows.window, kav_DoubleAt(rows.time, r)));
}
