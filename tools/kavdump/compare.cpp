// --compare: whether two results files agree, variable by variable and field by field, in one
// pass over both, or over the variables and field paths named. By default two values agree when
// their bits are equal; with a tolerance, when |a - b| <= atol + rtol * |b| of two finite values
// (two NaNs agree, and so do +0 and -0). A time series names the times of its differences, and two whose times differ
// in any way are compared at the times both hold.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "tools/kavdump/compare.h"
#include "tools/kavdump/compare_pairs.h"
#include "tools/kavdump/compare_timeline.h"
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/series.h"

namespace {

struct Comparison {
  const KavFileView& a;
  const KavFileView& b;
  const KdOptions& options;
  FILE* out;
  const KdCompareWatch* watch;  // null: the lines go to out
  std::string buffer;
  uint64_t variables = 0;
  uint64_t matrices = 0;
  uint64_t elements = 0;
  uint64_t differences = 0;
  uint64_t differingElements = 0;
  // With --common: whether any time series had a sample in common, and the lines of those that
  // had none, which count as differences only when nothing had.
  bool commonFound = false;
  uint64_t unmatched = 0;
  std::string unmatchedLines{};
};

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void AppendLine(std::string* lines, const std::string& path, const std::string& what) {
  kd_AppendName(lines, path);
  *lines += ": " + what + "\n";
}

// A line for what differs; one for what agrees with --all only.
void Report(Comparison* c, const std::string& path, bool differs, const std::string& what) {
  if (differs) ++c->differences;
  if (c->watch != nullptr) {
    std::string line;
    kd_AppendName(&line, path);
    c->watch->line(path, line + ": " + what, differs);
    return;
  }
  if (!differs && !c->options.all) return;
  AppendLine(&c->buffer, path, what);
  if (c->buffer.size() > kKdFlushSize) kd_Flush(c->out, &c->buffer);
}

// The subscripts of a value index, counted from 0, first dimension fastest.
std::string Subscripts(const KavMatrixView& m, uint64_t index) {
  std::string text = "[";
  for (size_t i = 0; i < m.dimensionCount; ++i) {
    const auto d = static_cast<uint64_t>(m.dimensions[i]);
    if (i != 0) text += ',';
    text += std::to_string(i + 1 == m.dimensionCount ? index : index % d);
    if (d != 0) index /= d;
  }
  return text + "]";
}

// The value in this machine's bits, for an exact comparison.
uint64_t Bits(const KavDataView& data, uint64_t index) {
  const KavValue v = kav_ValueAt(data, index);
  uint64_t bits = 0;
  switch (v.kind) {
    case KavValue::kFloat: std::memcpy(&bits, &v.f, sizeof bits); break;
    case KavValue::kSigned: std::memcpy(&bits, &v.s, sizeof bits); break;
    case KavValue::kUnsigned: bits = v.u; break;
  }
  return bits;
}

bool Close(const KdOptions& o, double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  // An infinity is as far from every finite number as from the other infinity, whatever --rtol
  // makes of its own |b|.
  if (std::isinf(a) || std::isinf(b)) return false;
  return std::fabs(a - b) <= o.atol + o.rtol * std::fabs(b);
}

// What the values compared so far came to; indices are A's and B's value indices.
struct Tally {
  uint64_t compared = 0;
  uint64_t differ = 0;
  uint64_t firstA = 0;
  uint64_t firstB = 0;
  double largest = 0;
  uint64_t largestA = 0;
  uint64_t largestB = 0;
  double largestRelative = 0;
};

void CompareValue(const Comparison& c, const KavMatrixView& ma, const KavMatrixView& mb, uint64_t ia,
                  uint64_t ib, Tally* t) {
  const double ar = kav_DoubleAt(ma.real, ia), br = kav_DoubleAt(mb.real, ib);
  const double ai = ma.complex ? kav_DoubleAt(ma.imag, ia) : 0;
  const double bi = ma.complex ? kav_DoubleAt(mb.imag, ib) : 0;
  bool agree = false;
  if (c.options.tolerance) {
    agree = Close(c.options, ar, br) && Close(c.options, ai, bi);
  } else {
    agree = Bits(ma.real, ia) == Bits(mb.real, ib) && (!ma.complex || Bits(ma.imag, ia) == Bits(mb.imag, ib));
  }
  const double difference = std::hypot(ar - br, ai - bi);
  if (!std::isnan(difference)) {
    const double size = std::hypot(br, bi);
    const double relative = difference == 0 ? 0 : size == 0 || std::isinf(difference) ? INFINITY : difference / size;
    if (difference > t->largest) {
      t->largest = difference;
      t->largestA = ia;
      t->largestB = ib;
    }
    t->largestRelative = std::max(t->largestRelative, relative);
  }
  ++t->compared;
  if (!agree && t->differ++ == 0) {
    t->firstA = ia;
    t->firstB = ib;
  }
}

// " (time T)" beside the subscripts of a time series' value, or " (time T against U)" where the
// two files' times of that sample differ.
void AppendTime(const Comparison& c, const KdTimedPair& s, uint64_t ia, uint64_t ib, std::string* what) {
  if (s.timeline == nullptr || s.isTime) return;
  const uint64_t rowA = ia / s.a.sampleStride % s.a.count, rowB = ib / s.b.sampleStride % s.b.count;
  *what += " (time ";
  kd_AppendValue(what, s.timeline->a, rowA, c.options.digits);
  if (Bits(s.timeline->a, rowA) != Bits(s.timeline->b, rowB)) {
    *what += " against ";
    kd_AppendValue(what, s.timeline->b, rowB, c.options.digits);
  }
  *what += ')';
}

std::string Differences(const Comparison& c, const KavMatrixView& ma, const KavMatrixView& mb,
                        const KdTimedPair& s, const Tally& t) {
  const int digits = c.options.digits;
  std::string what = std::to_string(t.differ) + " of " + std::to_string(t.compared) +
                     " elements differ; first at " + Subscripts(ma, t.firstA);
  AppendTime(c, s, t.firstA, t.firstB, &what);
  what += ": ";
  kd_AppendNumber(&what, ma, t.firstA, digits);
  what += " against ";
  kd_AppendNumber(&what, mb, t.firstB, digits);
  what += "; largest difference ";
  kd_AppendDouble(&what, t.largest, digits);
  if (t.largest > 0) {
    what += " at " + Subscripts(ma, t.largestA);
    AppendTime(c, s, t.largestA, t.largestB, &what);
  }
  what += ", relative ";
  kd_AppendDouble(&what, t.largestRelative, digits);
  return what;
}

// What the watch learns of values compared whole or at the common times.
void Watch(const Comparison& c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
           const KdTimedPair& s, bool commonTimes, const Tally& t) {
  if (c.watch == nullptr || !c.watch->values) return;
  c.watch->values(KdComparedValues{path, &ma, &mb, s, commonTimes, t.differ, t.firstA, t.firstB});
}

void Account(Comparison* c, const Tally& t) {
  ++c->matrices;
  c->elements += t.compared;
  c->differingElements += t.differ;
}

// Element for element, in the order they are stored; s gives a time series' differences their time.
void CompareNumbers(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
                    const KdTimedPair& s) {
  Tally t;
  const uint64_t count = kav_ElementCount(ma);
  for (uint64_t i = 0; i < count; ++i) CompareValue(*c, ma, mb, i, i, &t);
  Account(c, t);
  Watch(*c, path, ma, mb, s, false, t);
  Report(c, path, t.differ != 0, t.differ == 0 ? "agrees" : Differences(*c, ma, mb, s, t));
}

// Every value of a sample of A against the same value of a sample of B.
void CompareSample(const Comparison& c, const KavMatrixView& ma, const KavMatrixView& mb, const KdTimedPair& s,
                   uint64_t i, uint64_t j, Tally* t) {
  for (uint64_t k = 0; k < s.a.width; ++k) {
    CompareValue(c, ma, mb, i * s.a.sampleStride + k * s.a.valueStride, j * s.b.sampleStride + k * s.b.valueStride,
                 t);
  }
}

// With --common, a time series without a time in common: not a difference while another series
// has one.
void NoCommonTimes(Comparison* c, const std::string& path, const std::string& what) {
  ++c->unmatched;
  if (!c->options.all) AppendLine(&c->unmatchedLines, path, what);
  Report(c, path, false, what);
}

// Two time series of the same times inside --from and --to: the samples there, value for value
// in the order they are stored, as a comparison of the whole would take them.
void CompareInWindow(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
                     const KdTimedPair& s) {
  Tally t;
  uint64_t samples = 0;
  if (s.a.sampleStride == 1) {
    for (uint64_t k = 0; k < s.a.width; ++k) {
      samples = kd_WindowSamples(*s.timeline, c->options.window, [&](uint64_t i, uint64_t j) {
        CompareValue(*c, ma, mb, i + k * s.a.valueStride, j + k * s.b.valueStride, &t);
      });
    }
  } else {
    samples = kd_WindowSamples(*s.timeline, c->options.window,
                               [&](uint64_t i, uint64_t j) { CompareSample(*c, ma, mb, s, i, j, &t); });
  }
  Account(c, t);
  if (samples == 0 && c->options.common) {
    NoCommonTimes(c, path, "no common times");
    return;
  }
  c->commonFound = c->commonFound || samples != 0;
  Report(c, path, t.differ != 0, t.differ == 0 ? "agrees" : Differences(*c, ma, mb, s, t));
}

// Two time series whose times differ: compared at the times both hold. The line says how the
// dimensions or the times differ, and it counts as a difference, unless --common asks for the
// values at the common times alone.
void CompareAligned(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
                    const KdTimedPair& s) {
  const KdWindow& window = c->options.window;
  Tally t;
  const uint64_t common = kd_CommonTimes(*s.timeline, window,
                                         [&](uint64_t i, uint64_t j) { CompareSample(*c, ma, mb, s, i, j, &t); });
  Account(c, t);
  Watch(*c, path, ma, mb, s, true, t);
  std::string what = kav_SameDimensions(ma, mb)
                         ? kd_TimesDiffer(*s.timeline, window, c->options.digits) + "; "
                         : "dimensions differ: " + kav_DimensionText(ma) + " against " + kav_DimensionText(mb) + "; ";
  if (common == 0) {
    what += "no common times";
  } else if (t.differ == 0) {
    what += common == 1 ? "the 1 common time agrees" : "the " + std::to_string(common) + " common times agree";
  } else {
    what += "at the " + Count(common, "common time ", "common times ") + Differences(*c, ma, mb, s, t);
  }
  if (!c->options.common) {
    Report(c, path, true, what);
  } else if (common != 0) {
    c->commonFound = true;
    Report(c, path, t.differ != 0, what);
  } else {
    NoCommonTimes(c, path, what);
  }
}

// Two time series: sample for sample where both hold the same times, else at the times both
// hold.
void CompareSeries(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
                   const KdTimedPair& s) {
  if (!kd_SameTimes(*s.timeline, c->options.window)) {
    CompareAligned(c, path, ma, mb, s);
  } else if (c->options.window.set) {
    CompareInWindow(c, path, ma, mb, s);
  } else {
    c->commonFound = true;
    CompareNumbers(c, path, ma, mb, s);
  }
}

void CompareText(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb) {
  const std::string ta = kav_CharText(ma), tb = kav_CharText(mb);
  Tally t;
  for (size_t i = 0; i < ta.size(); ++i) t.differ += ta[i] != tb[i] ? 1 : 0;
  t.compared = ta.size();
  Account(c, t);
  Report(c, path, t.differ != 0,
         t.differ == 0 ? "agrees"
                       : "text differs: \"" + kav_PrintableName(ta) + "\" against \"" +
                             kav_PrintableName(tb) + "\"");
}

std::string ClassWithoutComplexity(const KavMatrixView& m) {
  KavMatrixView real = m;
  real.complex = false;
  return kd_ClassText(real);
}

// Where each of A's fields is among B's fields, and the time fields of both.
struct FieldOrder {
  bool same = true;             // both name the same fields in the same order
  std::vector<int64_t> match;   // B's field of each of A's, -1 for none (when not the same)
  std::vector<bool> matched;    // which of B's fields A has too (when not the same)
  int64_t timeA = -1;
  int64_t timeB = -1;
};

FieldOrder OrderOf(const KavMatrixView& sa, const KavMatrixView& sb) {
  FieldOrder order;
  order.same = sa.fieldCount == sb.fieldCount;
  for (size_t f = 0; order.same && f < sa.fieldCount; ++f) {
    order.same = kav_FieldName(sa, f) == kav_FieldName(sb, f);
  }
  order.timeA = kav_FieldIndex(sa, "time");
  order.timeB = kav_FieldIndex(sb, "time");
  if (order.same) return order;
  std::unordered_map<std::string_view, size_t> inB;
  for (size_t f = 0; f < sb.fieldCount; ++f) inB.emplace(kav_FieldName(sb, f), f);
  order.match.assign(sa.fieldCount, -1);
  order.matched.assign(sb.fieldCount, false);
  for (size_t f = 0; f < sa.fieldCount; ++f) {
    const auto found = inB.find(kav_FieldName(sa, f));
    if (found == inB.end()) continue;
    order.match[f] = static_cast<int64_t>(found->second);
    order.matched[found->second] = true;
  }
  return order;
}

// The offsets of one element's fields, which start at *at; *at moves past them.
void ElementFields(const KavFileView& file, const KavMatrixView& s, size_t* at, std::vector<size_t>* offsets) {
  offsets->clear();
  KavMatrixView field;
  for (size_t f = 0; f < s.fieldCount && kav_MatrixAt(file, *at, &field); ++f) {
    offsets->push_back(*at);
    *at = field.end;
  }
}

// Field number `field` of the element whose fields start at `at`.
bool FieldFrom(const KavFileView& file, size_t at, int64_t field, KavMatrixView* m) {
  for (int64_t f = 0; field >= 0 && kav_MatrixAt(file, at, m); ++f, at = m->end) {
    if (f == field) return true;
  }
  return false;
}

// Where the fields of element e of struct s start.
size_t ElementStart(const KavFileView& file, const KavMatrixView& s, uint64_t e) {
  size_t at = s.firstField;
  KavMatrixView field;
  for (uint64_t skip = e * s.fieldCount; skip > 0 && kav_MatrixAt(file, at, &field); --skip) at = field.end;
  return at;
}

void CompareMatrices(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
                     const KdTimeline* timeline);

// One element of two structs, whose fields start at *atA and *atB (both move past them). A
// structure's own time times its time field and the values of its signals; valuesTimeline is
// that of the structure whose signals these are.
void CompareElement(Comparison* c, const std::string& prefix, const KavMatrixView& sa, size_t* atA,
                    const KavMatrixView& sb, size_t* atB, const FieldOrder& order,
                    const KdTimeline* valuesTimeline) {
  KdTimeline own;
  KavMatrixView ta, tb;
  const bool timed = FieldFrom(c->a, *atA, order.timeA, &ta) && FieldFrom(c->b, *atB, order.timeB, &tb) &&
                     kd_MakeTimeline(ta, tb, &own);
  std::vector<size_t> fieldsB;
  if (!order.same) ElementFields(c->b, sb, atB, &fieldsB);
  // A signal's values are named by its label too.
  KavMatrixView label;
  const std::string labelText =
      FieldFrom(c->a, *atA, kav_FieldIndex(sa, "label"), &label) && label.arrayClass == kKavClassChar
          ? kav_CharText(label)
          : std::string();
  KavMatrixView ma, mb;
  for (size_t f = 0; f < sa.fieldCount && kav_MatrixAt(c->a, *atA, &ma); ++f, *atA = ma.end) {
    const std::string_view name = kav_FieldName(sa, f);
    const std::string field =
        prefix + std::string(name) + (name == "values" && !labelText.empty() ? " (" + labelText + ")" : "");
    if (!order.same && order.match[f] < 0) {
      Report(c, field, true, "only in A");
      continue;
    }
    const size_t atField = order.same ? *atB : fieldsB[static_cast<size_t>(order.match[f])];
    if (!kav_MatrixAt(c->b, atField, &mb)) continue;
    if (order.same) *atB = mb.end;
    const KdTimeline* timeline = name == "values" ? valuesTimeline : nullptr;
    if (timed && (name == "time" || name == "signals")) timeline = &own;
    CompareMatrices(c, field, ma, mb, timeline);
  }
  for (size_t f = 0; !order.same && f < sb.fieldCount; ++f) {
    if (!order.matched[f]) Report(c, prefix + std::string(kav_FieldName(sb, f)), true, "only in B");
  }
}

void CompareStructs(Comparison* c, const std::string& path, const KavMatrixView& sa, const KavMatrixView& sb,
                    const KdTimeline* valuesTimeline) {
  const FieldOrder order = OrderOf(sa, sb);
  // A struct without fields holds nothing, however many elements it claims.
  const uint64_t elements = sa.fieldCount == 0 && sb.fieldCount == 0 ? 0 : kav_ElementCount(sa);
  size_t atA = sa.firstField, atB = sb.firstField;
  for (uint64_t e = 0; e < elements; ++e) {
    const std::string prefix = elements == 1 ? path + "." : path + "[" + std::to_string(e) + "].";
    CompareElement(c, prefix, sa, &atA, sb, &atB, order, valuesTimeline);
  }
}

// For a struct, timeline is the one of the values of its elements.
void CompareMatrices(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb,
                     const KdTimeline* timeline) {
  if (ma.arrayClass != mb.arrayClass || ma.logical != mb.logical) {
    Report(c, path, true, "class differs: " + ClassWithoutComplexity(ma) + " against " + ClassWithoutComplexity(mb));
  } else if (ma.complex != mb.complex) {
    Report(c, path, true, std::string("complexity differs: ") + (ma.complex ? "complex" : "real") + " against " +
                              (mb.complex ? "complex" : "real"));
  } else {
    // Only numbers make time series, so a struct or a text is never aligned.
    const KdTimedPair s = kd_TimedPair(ma, mb, timeline);
    if (kd_Alignable(ma, mb, s)) {
      CompareSeries(c, path, ma, mb, s);
    } else if (!kav_SameDimensions(ma, mb)) {
      Report(c, path, true, "dimensions differ: " + kav_DimensionText(ma) + " against " +
                                kav_DimensionText(mb));
    } else if (ma.arrayClass == kKavClassStruct) {
      CompareStructs(c, path, ma, mb, timeline);
    } else if (ma.arrayClass == kKavClassChar) {
      CompareText(c, path, ma, mb);
    } else {
      CompareNumbers(c, path, ma, mb, s);
    }
  }
}

// What a PATH argument names in A at path and in B at pathB: the same path, but for a signal
// named by its label, which each file may hold at its own.
void CompareTarget(Comparison* c, const std::string& path, const std::string& pathB, const KavViewTarget& ta,
                   const KavViewTarget& tb, const KdTimeline* fileTimeline) {
  KdTimeline enclosing;
  const bool enclosed = kd_EnclosingTimeline(c->a, path, c->b, pathB, &enclosing);
  const KdTimeline* timeline = enclosed ? &enclosing : nullptr;
  if (ta.element >= 0 && tb.element >= 0) {
    const FieldOrder order = OrderOf(ta.matrix, tb.matrix);
    size_t atA = ElementStart(c->a, ta.matrix, static_cast<uint64_t>(ta.element));
    size_t atB = ElementStart(c->b, tb.matrix, static_cast<uint64_t>(tb.element));
    CompareElement(c, path + ".", ta.matrix, &atA, tb.matrix, &atB, order, timeline);
    return;
  }
  const bool variable = path.find_first_of(".[") == std::string::npos;
  if (!enclosed && variable && kd_Numeric(ta.matrix)) timeline = fileTimeline;
  CompareMatrices(c, kd_ComparedName(c->a, path), ta.matrix, tb.matrix, timeline);
}

// The file's time variable, --time NAME or rt_tout, when both files hold it as a vector; false
// (with the error printed) when NAME was given and is not one.
bool FileTimeline(const Comparison& c, FILE* err, KdTimeline* t, bool* found) {
  const bool given = !c.options.timeName.empty();
  const std::string name = given ? c.options.timeName : "rt_tout";
  std::string error;
  // NAME may be a signal's label, as every NAME may.
  const auto find = [&](const KavFileView& file) {
    KdNamed named;
    if (given) return kd_Resolve(file, name, &named, &error) ? named.target : KavViewTarget{};
    KavError ignored;
    return kav_FindPath(file, name, &ignored);
  };
  const KavViewTarget ta = find(c.a);
  const KavViewTarget tb = ta.found ? find(c.b) : KavViewTarget{};
  *found = ta.found && tb.found && ta.element < 0 && tb.element < 0 && kd_MakeTimeline(ta.matrix, tb.matrix, t);
  if (!given || *found) return true;
  if (!tb.found) {
    kd_PrintError(err, c.options.paths[ta.found ? 1 : 0], error);
  } else {
    std::fprintf(err, "kavdump: --time %s: not a vector of real numbers in both files\n", name.c_str());
  }
  return false;
}

// What a NAME names in A and in B, each path empty where that file holds nothing of it.
struct Target {
  std::string a;
  std::string b;
};

// A NAME names what it finds in each file, at that file's own path: a signal named by its label
// may stand elsewhere in B than in A. The signals a pattern picks in A pair with those of the
// same structure and label in B, in their order, then come B's that have no partner.
void PairNamed(const KavFileView* files, bool pattern, const std::vector<KdNamed>& inA,
               const std::vector<KdNamed>& inB, std::vector<Target>* targets) {
  if (!pattern) {
    targets->push_back({inA.empty() ? "" : inA[0].path, inB.empty() ? "" : inB[0].path});
    return;
  }
  // B's signals by structure and label, each list in B's order, and how many of it are taken.
  std::unordered_map<std::string, std::pair<std::vector<size_t>, size_t>> inBByLabel;
  const auto key = [](const KavFileView& file, const KdNamed& n) {
    return n.structure + '\0' + kd_SignalLabel(file, n.path);
  };
  for (size_t k = 0; k < inB.size(); ++k) inBByLabel[key(files[1], inB[k])].first.push_back(k);
  std::vector<bool> paired(inB.size(), false);
  for (const KdNamed& n : inA) {
    Target t{n.path, ""};
    const auto found = inBByLabel.find(key(files[0], n));
    if (found != inBByLabel.end() && found->second.second < found->second.first.size()) {
      const size_t k = found->second.first[found->second.second++];
      paired[k] = true;
      t.b = inB[k].path;
    }
    targets->push_back(std::move(t));
  }
  for (size_t k = 0; k < inB.size(); ++k) {
    if (!paired[k]) targets->push_back({"", inB[k].path});
  }
}

}  // namespace

std::string kd_ComparedName(const KavFileView& a, const std::string& path) {
  const std::string label = kd_SignalLabel(a, path);
  return label.empty() ? path : path + " (" + label + ")";
}

int kd_Compare(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  return kd_CompareWith(files, options, out, err, nullptr);
}

int kd_CompareWith(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err,
                   const KdCompareWatch* watch) {
  Comparison c{files[0], files[1], options, out, watch, {}};
  KdTimeline fileTimeline;
  bool timed = false;
  if (!FileTimeline(c, err, &fileTimeline, &timed)) return kKdExitUsage;
  const KdTimeline* timeline = timed ? &fileTimeline : nullptr;

  if (options.names.empty()) {
    kd_PairVariables(files[0], files[1], [&](const KavMatrixView* ma, const KavMatrixView* mb) {
      if (ma == nullptr || mb == nullptr) {
        Report(&c, std::string(ma != nullptr ? ma->name : mb->name), true, ma != nullptr ? "only in A" : "only in B");
        return;
      }
      ++c.variables;
      CompareMatrices(&c, std::string(ma->name), *ma, *mb, ma->arrayClass == kKavClassStruct ? nullptr : timeline);
    });
  } else {
    // Every path is looked up before anything is compared, so that a mistyped one stops the
    // comparison before it prints anything.
    std::vector<Target> targets;
    for (const std::string& name : options.names) {
      std::vector<KdNamed> inA, inB;
      std::string errorA, errorB;
      const bool foundA = kd_ResolveAll(files[0], name, &inA, &errorA);
      const bool foundB = kd_ResolveAll(files[1], name, &inB, &errorB);
      if (!foundA && !foundB) {
        kd_PrintError(err, options.paths[0], errorA);
        kd_PrintError(err, options.paths[1], errorB);
        return kKdExitUsage;
      }
      if (!foundA) inA.clear();
      if (!foundB) inB.clear();
      PairNamed(files, kd_IsPattern(name), inA, inB, &targets);
    }
    for (const Target& t : targets) {
      KavError errorA, errorB;
      const KavViewTarget ta = t.a.empty() ? KavViewTarget{} : kav_FindPath(files[0], t.a, &errorA);
      const KavViewTarget tb = t.b.empty() ? KavViewTarget{} : kav_FindPath(files[1], t.b, &errorB);
      if (!ta.found || !tb.found) {
        Report(&c, ta.found ? t.a : t.b, true, ta.found ? "only in A" : "only in B");
        continue;
      }
      ++c.variables;
      CompareTarget(&c, t.a, t.b, ta, tb, timeline);
    }
  }
  // With --common, times are needed in common somewhere; without any, what had none differs.
  if (!c.commonFound) {
    c.differences += c.unmatched;
    c.buffer += c.unmatchedLines;
  }
  const std::string summary =
      "summary: " + Count(c.variables, "variable", "variables") + ", " + Count(c.matrices, "matrix", "matrices") +
      ", " + Count(c.elements, "element", "elements") + " compared; " +
      Count(c.differences, "difference", "differences") + ", " +
      Count(c.differingElements, "element differs", "elements differ");
  if (watch != nullptr) {
    watch->line("", summary, c.differences != 0);
  } else {
    c.buffer += summary + "\n";
    kd_Flush(out, &c.buffer);
  }
  return c.differences == 0 ? kKdExitOk : kKdExitUnsound;
}
