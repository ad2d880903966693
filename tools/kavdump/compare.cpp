// --compare: whether two results files agree, variable by variable and field by field, in one
// pass over both. By default two values agree when their bits are equal; with a tolerance, when
// |a - b| <= atol + rtol * |b| (two NaNs agree, and so do +0 and -0).
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/print.h"

namespace {

struct Comparison {
  const KavFileView& a;
  const KavFileView& b;
  bool tolerant;
  double rtol;
  double atol;
  FILE* out;
  std::string buffer;
  uint64_t variables = 0;
  uint64_t matrices = 0;
  uint64_t elements = 0;
  uint64_t differences = 0;
  uint64_t differingElements = 0;
};

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void Report(Comparison* c, const std::string& path, const std::string& what) {
  kd_AppendName(&c->buffer, path);
  c->buffer += ": " + what + "\n";
  if (what != "agrees") ++c->differences;
  if (c->buffer.size() > kKdFlushSize) kd_Flush(c->out, &c->buffer);
}

std::string ClassWithoutComplexity(const KavMatrixView& m) {
  KavMatrixView real = m;
  real.complex = false;
  return kd_ClassText(real);
}

// The subscripts of a value index, counted from 0, first dimension fastest.
std::string Subscripts(const std::vector<int32_t>& dims, uint64_t index) {
  std::string text = "[";
  for (size_t i = 0; i < dims.size(); ++i) {
    const auto d = static_cast<uint64_t>(dims[i]);
    if (i != 0) text += ',';
    text += std::to_string(i + 1 == dims.size() ? index : index % d);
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

bool Close(const Comparison& c, double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  return std::fabs(a - b) <= c.atol + c.rtol * std::fabs(b);
}

void CompareNumbers(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb) {
  const uint64_t count = kav_ElementCount(ma);
  uint64_t differ = 0, first = 0;
  double largest = 0, largestRelative = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const double ar = kav_DoubleAt(ma.real, i), br = kav_DoubleAt(mb.real, i);
    const double ai = ma.complex ? kav_DoubleAt(ma.imag, i) : 0;
    const double bi = ma.complex ? kav_DoubleAt(mb.imag, i) : 0;
    bool agree = false;
    if (c->tolerant) {
      agree = Close(*c, ar, br) && Close(*c, ai, bi);
    } else {
      agree = Bits(ma.real, i) == Bits(mb.real, i) &&
              (!ma.complex || Bits(ma.imag, i) == Bits(mb.imag, i));
    }
    const double difference = std::hypot(ar - br, ai - bi);
    if (!std::isnan(difference)) {
      const double size = std::hypot(br, bi);
      const double relative = difference == 0 ? 0 : size == 0 ? INFINITY : difference / size;
      largest = std::max(largest, difference);
      largestRelative = std::max(largestRelative, relative);
    }
    if (!agree && differ++ == 0) first = i;
  }
  ++c->matrices;
  c->elements += count;
  c->differingElements += differ;
  if (differ == 0) {
    Report(c, path, "agrees");
    return;
  }
  std::string what = std::to_string(differ) + " of " + std::to_string(count) +
                     " elements differ; first at " + Subscripts(ma.dimensions, first) + ": ";
  kd_AppendNumber(&what, ma, first);
  what += " against ";
  kd_AppendNumber(&what, mb, first);
  what += "; largest difference ";
  kd_AppendDouble(&what, largest);
  what += ", relative ";
  kd_AppendDouble(&what, largestRelative);
  Report(c, path, what);
}

void CompareText(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb) {
  const std::string ta = kav_CharText(ma), tb = kav_CharText(mb);
  uint64_t differ = 0;
  for (size_t i = 0; i < ta.size(); ++i) differ += ta[i] != tb[i] ? 1 : 0;
  ++c->matrices;
  c->elements += ta.size();
  c->differingElements += differ;
  if (differ == 0) {
    Report(c, path, "agrees");
    return;
  }
  Report(c, path, "text differs: \"" + kav_PrintableName(ta) + "\" against \"" +
                      kav_PrintableName(tb) + "\"");
}

void CompareMatrices(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb);

// The field offsets of one element of a struct, in slot order.
void ElementFields(const KavFileView& file, const KavMatrixView& s, size_t* at, std::vector<size_t>* offsets) {
  offsets->clear();
  KavMatrixView field;
  for (size_t f = 0; f < s.fieldCount && kav_MatrixAt(file, *at, &field); ++f) {
    offsets->push_back(*at);
    *at = field.end;
  }
}

void CompareStructs(Comparison* c, const std::string& path, const KavMatrixView& sa, const KavMatrixView& sb) {
  // Where each of A's fields is among B's, and which of B's fields A lacks; nothing to look up
  // when both name the same fields in the same order, as two runs of one program do.
  bool sameOrder = sa.fieldCount == sb.fieldCount;
  for (size_t f = 0; sameOrder && f < sa.fieldCount; ++f) {
    sameOrder = kav_FieldName(sa, f) == kav_FieldName(sb, f);
  }
  std::vector<int64_t> match;
  std::vector<bool> matched;
  if (!sameOrder) {
    std::unordered_map<std::string_view, size_t> inB;
    for (size_t f = 0; f < sb.fieldCount; ++f) inB.emplace(kav_FieldName(sb, f), f);
    match.assign(sa.fieldCount, -1);
    matched.assign(sb.fieldCount, false);
    for (size_t f = 0; f < sa.fieldCount; ++f) {
      const auto found = inB.find(kav_FieldName(sa, f));
      if (found == inB.end()) continue;
      match[f] = static_cast<int64_t>(found->second);
      matched[found->second] = true;
    }
  }
  // A struct without fields holds nothing, however many elements it claims.
  const uint64_t elements = sa.fieldCount == 0 && sb.fieldCount == 0 ? 0 : kav_ElementCount(sa);
  // A's fields are read in order; B's beside them when the names agree, else found through
  // the offsets of the element's fields.
  size_t atA = sa.firstField, atB = sb.firstField;
  std::vector<size_t> fieldsB;
  KavMatrixView ma, mb;
  for (uint64_t e = 0; e < elements; ++e) {
    const std::string prefix = elements == 1 ? path + "." : path + "[" + std::to_string(e) + "].";
    if (!sameOrder) ElementFields(c->b, sb, &atB, &fieldsB);
    for (size_t f = 0; f < sa.fieldCount && kav_MatrixAt(c->a, atA, &ma); ++f, atA = ma.end) {
      const std::string field = prefix + std::string(kav_FieldName(sa, f));
      if (!sameOrder && match[f] < 0) {
        Report(c, field, "only in A");
        continue;
      }
      const size_t atField = sameOrder ? atB : fieldsB[static_cast<size_t>(match[f])];
      if (!kav_MatrixAt(c->b, atField, &mb)) continue;
      if (sameOrder) atB = mb.end;
      CompareMatrices(c, field, ma, mb);
    }
    for (size_t f = 0; !sameOrder && f < sb.fieldCount; ++f) {
      if (!matched[f]) Report(c, prefix + std::string(kav_FieldName(sb, f)), "only in B");
    }
  }
}

void CompareMatrices(Comparison* c, const std::string& path, const KavMatrixView& ma, const KavMatrixView& mb) {
  if (ma.arrayClass != mb.arrayClass || ma.logical != mb.logical) {
    Report(c, path, "class differs: " + ClassWithoutComplexity(ma) + " against " +
                        ClassWithoutComplexity(mb));
  } else if (ma.complex != mb.complex) {
    Report(c, path, std::string("complexity differs: ") + (ma.complex ? "complex" : "real") +
                        " against " + (mb.complex ? "complex" : "real"));
  } else if (ma.dimensions != mb.dimensions) {
    Report(c, path, "dimensions differ: " + kav_DimensionText(ma.dimensions) + " against " +
                        kav_DimensionText(mb.dimensions));
  } else if (ma.arrayClass == kKavClassStruct) {
    CompareStructs(c, path, ma, mb);
  } else if (ma.arrayClass == kKavClassChar) {
    CompareText(c, path, ma, mb);
  } else {
    CompareNumbers(c, path, ma, mb);
  }
}

// B's variables, to find each of A's by name: in step while the two files list the same names,
// through an index of the rest from the first name that differs.
struct Partner {
  const KavFileView& file;
  std::vector<size_t> offsets;
  std::vector<bool> used;
  size_t cursor = 0;
  bool indexed = false;
  std::unordered_map<std::string_view, std::deque<size_t>> byName;
};

bool FindPartner(Partner* p, std::string_view name, KavMatrixView* m) {
  if (!p->indexed) {
    if (p->cursor < p->offsets.size() && kav_MatrixAt(p->file, p->offsets[p->cursor], m) &&
        m->name == name) {
      p->used[p->cursor++] = true;
      return true;
    }
    for (size_t i = p->cursor; i < p->offsets.size(); ++i) {
      if (kav_MatrixAt(p->file, p->offsets[i], m)) p->byName[m->name].push_back(i);
    }
    p->indexed = true;
  }
  const auto found = p->byName.find(name);
  if (found == p->byName.end() || found->second.empty()) return false;
  const size_t i = found->second.front();
  found->second.pop_front();
  p->used[i] = true;
  return kav_MatrixAt(p->file, p->offsets[i], m);
}

}  // namespace

int kd_Compare(const KavFileView* files, const KdOptions& options, FILE* out, FILE*) {
  Comparison c{files[0], files[1], options.tolerance, options.rtol,
               options.atol, out, {}};
  Partner partner{files[1], {}, {}, 0, false, {}};
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(files[1], at, &m); at = m.end) {
    partner.offsets.push_back(at);
  }
  partner.used.assign(partner.offsets.size(), false);
  KavMatrixView ma, mb;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(files[0], at, &ma); at = ma.end) {
    const std::string name(ma.name);
    if (!FindPartner(&partner, ma.name, &mb)) {
      Report(&c, name, "only in A");
      continue;
    }
    ++c.variables;
    CompareMatrices(&c, name, ma, mb);
  }
  for (size_t i = 0; i < partner.offsets.size(); ++i) {
    if (!partner.used[i] && kav_MatrixAt(files[1], partner.offsets[i], &mb)) {
      Report(&c, std::string(mb.name), "only in B");
    }
  }
  c.buffer += "summary: " + Count(c.variables, "variable", "variables") + ", " +
              Count(c.matrices, "matrix", "matrices") + ", " +
              Count(c.elements, "element", "elements") + " compared; " +
              Count(c.differences, "difference", "differences") + ", " +
              Count(c.differingElements, "element differs", "elements differ") + "\n";
  kd_Flush(out, &c.buffer);
  return c.differences == 0 ? kKdExitOk : kKdExitUnsound;
}
