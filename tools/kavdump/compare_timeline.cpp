// --compare's time series: the timelines of two files, which pairs are time series, and which
// of them can be aligned at their common times.
#include "tools/kavdump/compare_timeline.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

bool TimeVector(const KavMatrixView& m, KavDataView* data, uint64_t* rows) {
  if (!kd_Numeric(m) || m.complex || m.dimensionCount != 2 ||
      (m.dimensions[0] != 1 && m.dimensions[1] != 1)) {
    return false;
  }
  *data = m.real;
  *rows = kav_ElementCount(m);
  return *rows != 0;
}

}  // namespace

bool kd_MakeTimeline(const KavMatrixView& ta, const KavMatrixView& tb, KdTimeline* t) {
  return TimeVector(ta, &t->a, &t->rowsA) && TimeVector(tb, &t->b, &t->rowsB);
}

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
  const size_t sampleDimension = ma.dimensionCount == 2 ? 0 : ma.dimensionCount - 1;
  for (size_t i = 0; i < ma.dimensionCount; ++i) {
    if (i != sampleDimension && ma.dimensions[i] != mb.dimensions[i]) return false;
  }
  return true;
}

bool kd_EnclosingTimeline(const KavFileView& a, const KavFileView& b, const std::string& path,
                          KdTimeline* t) {
  std::string structure;
  const std::string time = ".time";
  if (path.size() > time.size() && path.compare(path.size() - time.size(), time.size(), time) == 0) {
    structure = path.substr(0, path.size() - time.size());
  } else {
    const size_t at = path.rfind(".signals");
    if (at == std::string::npos) return false;
    std::string_view rest = std::string_view(path).substr(at + std::strlen(".signals"));
    if (!rest.empty() && rest.front() == '[') {
      const size_t close = rest.find(']');
      if (close == std::string_view::npos || close == 1 ||
          rest.substr(1, close - 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
      }
      rest.remove_prefix(close + 1);
    }
    if (!rest.empty() && rest != ".values") return false;
    structure = path.substr(0, at);
  }
  KavError error;
  const KavViewTarget sa = kav_FindPath(a, structure, &error), sb = kav_FindPath(b, structure, &error);
  if (!sa.found || !sb.found || sa.matrix.arrayClass != kKavClassStruct || sb.matrix.arrayClass != kKavClassStruct) {
    return false;
  }
  KavMatrixView ta, tb;
  return kav_FieldValue(a, sa.matrix, static_cast<uint64_t>(std::max<int64_t>(sa.element, 0)), "time", &ta) &&
         kav_FieldValue(b, sb.matrix, static_cast<uint64_t>(std::max<int64_t>(sb.element, 0)), "time", &tb) &&
         kd_MakeTimeline(ta, tb, t);
}
