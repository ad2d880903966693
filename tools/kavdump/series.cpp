// The columns the table and the plot show, and where a matrix's samples lie.
#include "tools/kavdump/series.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/kavdump/lookup.h"

namespace {

// A negative element means the path named the whole matrix. That is accepted only when it holds
// exactly one element, so a struct array needs an explicit index.
bool ElementTarget(const KavViewTarget& target, uint64_t* element) {
  if (target.element >= 0) {
    *element = static_cast<uint64_t>(target.element);
    return true;
  }
  *element = 0;
  return kav_ElementCount(target.matrix) == 1;
}

// The struct element a table reads and its signals; false when target is not of that layout.
bool TableSignals(const KavFileView& file, const KavViewTarget& target, uint64_t* element,
                  KavMatrixView* signals) {
  // The order matters: ElementTarget must set element before kav_FieldValue reads it. Signals
  // without a "values" field pass only when there are none of them.
  return target.matrix.arrayClass == kKavClassStruct && ElementTarget(target, element) &&
         kav_FieldValue(file, target.matrix, *element, "signals", signals) &&
         signals->arrayClass == kKavClassStruct &&
         (kav_FieldIndex(*signals, "values") >= 0 || kav_ElementCount(*signals) == 0);
}

}  // namespace

KdSamples kd_SamplesOf(const KavMatrixView& m) {
  const int32_t* d = m.dimensions;
  const size_t n = m.dimensionCount;
  KdSamples s;
  // Fewer than two dimensions leaves count and width at 0, so kd_MatrixColumns adds no columns.
  if (n < 2) return s;
  if (n == 2) {
    s.count = static_cast<uint64_t>(d[0]);
    s.width = static_cast<uint64_t>(d[1]);
    // Elements lie column by column, so the values of one row are a whole column apart. In a 3 x 2
    // matrix, value 1 of sample 1 is at 1 + 1 * 3 = 4.
    s.valueStride = s.count;
    return s;
  }
  s.count = static_cast<uint64_t>(d[n - 1]);
  s.width = 1;
  // A 2 x 3 x 5 matrix has 5 samples of 6 values, each sample contiguous: value 4 of sample 2 is
  // at 2 * 6 + 4 = 16.
  for (size_t i = 0; i + 1 < n; ++i) s.width *= static_cast<uint64_t>(d[i]);
  s.sampleStride = s.width;
  return s;
}

bool kd_Numeric(const KavMatrixView& m) {
  return m.arrayClass != kKavClassStruct && m.arrayClass != kKavClassChar;
}

// A 1 x 0 matrix passes too; callers compare the element count with their samples themselves.
bool kd_IsTimeVector(const KavMatrixView& m) {
  return kd_Numeric(m) && !m.complex && m.dimensionCount == 2 && (m.dimensions[0] == 1 || m.dimensions[1] == 1);
}

// Appends to columns and keeps those already there, which lets kd_TableSeries gather all its
// signals in one list. The row count is set even when no column is added.
void kd_MatrixColumns(const KavMatrixView& m, const std::string& label, uint64_t* rows,
                      std::vector<KdColumn>* columns) {
  const KdSamples samples = kd_SamplesOf(m);
  *rows = samples.count;
  // A matrix without elements has nothing to show, however many columns it claims.
  if (*rows == 0) return;
  for (uint64_t k = 0; k < samples.width; ++k) {
    // Labels count from 1, unlike the signals[i] of a path: a signal "a" of width 3 gives a[1],
    // a[2] and a[3].
    const std::string name = samples.width == 1 ? label : label + "[" + std::to_string(k + 1) + "]";
    // A complex matrix gives two columns per value, .re then .im. The parts are separate arrays of
    // the same layout, so base and stride are the same for both.
    for (int part = 0; part < (m.complex ? 2 : 1); ++part) {
      KdColumn column;
      column.label = !m.complex ? name : name + (part == 0 ? ".re" : ".im");
      column.data = part == 0 ? m.real : m.imag;
      column.base = k * samples.valueStride;
      column.stride = samples.sampleStride;
      columns->push_back(std::move(column));
    }
  }
}

double kd_ColumnValue(const KdColumn& column, uint64_t row) {
  return kav_DoubleAt(column.data, column.base + row * column.stride);
}

bool kd_InWindow(const KdWindow& window, double time) {
  // A NaN time fails both comparisons and so falls outside a window that is set. The infinite
  // defaults leave a side that was not given open.
  return !window.set || (window.from <= time && time <= window.to);
}

bool kd_IsTable(const KavFileView& file, const KavViewTarget& target) {
  uint64_t element = 0;
  KavMatrixView signals;
  return TableSignals(file, target, &element, &signals);
}

// The row count comes from the time when there is one, else from the first signal, and every other
// signal must match it. After a false return the series may be partly filled.
bool kd_TableSeries(const KavFileView& file, const KavViewTarget& target, const std::string& name,
                    KdSeries* series, std::string* error) {
  *series = KdSeries{};
  uint64_t element = 0;
  KavMatrixView signals;
  if (!TableSignals(file, target, &element, &signals)) {
    *error = name + " is a struct, not a numeric variable or a table of signals";
    return false;
  }
  // A structure that does not log its time has an empty 0 x 0 time.
  KavMatrixView time;
  // A time that is complex, not numeric or of more than two dimensions counts as absent, not as an
  // error. A 1 x 0 time does count, and gives 0 rows.
  bool timed = kav_FieldValue(file, target.matrix, element, "time", &time) && kd_Numeric(time) &&
               !time.complex && time.dimensionCount == 2 &&
               (time.dimensions[0] != 0 || time.dimensions[1] != 0);
  if (timed) {
    const uint64_t count = kav_ElementCount(time);
    if (time.dimensions[0] != 1 && time.dimensions[1] != 1) {
      *error = name + ".time is " + kav_DimensionText(time) + ", not a vector";
      return false;
    }
    series->hasTime = true;
    series->xTitle = "time";
    series->time.label = "time";
    // The column's default base 0 and stride 1 read a 1 x n and an n x 1 time alike.
    series->time.data = time.real;
    series->rows = count;
  } else {
    series->xTitle = "row";
  }

  const uint64_t count = kav_ElementCount(signals);
  // The index can be -1 here only when there are no signals, and then the loop that uses it does
  // not run.
  const auto valuesField = static_cast<size_t>(kav_FieldIndex(signals, "values"));
  const int64_t labelField = kav_FieldIndex(signals, "label");
  bool sized = timed;
  // One walk over the signals' fields, element after element, to keep the time linear.
  size_t at = signals.firstField;
  for (uint64_t i = 0; i < count; ++i) {
    const std::string path = name + ".signals[" + std::to_string(i) + "]";
    KavMatrixView values, label, field;
    // The position carries over from one signal to the next, since each field starts where the
    // previous one ends. With fields values and label, two signals are read as values, label,
    // values, label.
    for (size_t f = 0; f < signals.fieldCount && kav_MatrixAt(file, at, &field); ++f, at = field.end) {
      if (f == valuesField) values = field;
      if (static_cast<int64_t>(f) == labelField) label = field;
    }
    if (!kd_Numeric(values)) {
      *error = path + ".values is not a numeric variable";
      return false;
    }
    std::string text;
    if (labelField >= 0 && label.arrayClass == kKavClassChar) text = kav_CharText(label);
    if (text.empty()) text = "signals[" + std::to_string(i) + "]";
    uint64_t rows = 0;
    const size_t first = series->columns.size();
    kd_MatrixColumns(values, text, &rows, &series->columns);
    // Ties each new column to its signal, as one signal can add several; --stats finds a column's
    // path by this number.
    for (size_t c = first; c < series->columns.size(); ++c) series->columns[c].signal = i;
    // Without a time, the first signal sets the count, even when it is 0 and added no columns.
    if (!sized) {
      series->rows = rows;
      sized = true;
    } else if (rows != series->rows) {
      *error = path + ".values has " + std::to_string(rows) + " samples, " +
               (timed ? "time has " : name + ".signals[0].values has ") +
               std::to_string(series->rows);
      return false;
    }
  }
  return true;
}

bool kd_EnclosingTime(const KavFileView& file, const std::string& path, KavMatrixView* time) {
  std::string structure;
  const std::string timeField = ".time";
  if (path.size() > timeField.size() &&
      path.compare(path.size() - timeField.size(), timeField.size(), timeField) == 0) {
    structure = path.substr(0, path.size() - timeField.size());
  } else {
    // The last ".signals" is taken, so a nested structure finds its own time. For
    // "a.signals[2].values" the rest is "[2].values" and the structure is "a".
    const size_t at = path.rfind(".signals");
    if (at == std::string::npos) return false;
    std::string_view rest = std::string_view(path).substr(at + std::strlen(".signals"));
    if (!rest.empty() && rest.front() == '[') {
      const size_t close = rest.find(']');
      // The brackets must hold at least one digit and nothing else; "[]" has close == 1.
      if (close == std::string_view::npos || close == 1 ||
          rest.substr(1, close - 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
      }
      rest.remove_prefix(close + 1);
    }
    // Also turns away longer field names, such as ".signalsX", which leaves "X".
    if (!rest.empty() && rest != ".values") return false;
    structure = path.substr(0, at);
  }
  KavError error;
  const KavViewTarget s = kav_FindPath(file, structure, &error);
  // A structure named without an index has a negative element, which becomes element 0.
  return s.found && s.matrix.arrayClass == kKavClassStruct &&
         kav_FieldValue(file, s.matrix, static_cast<uint64_t>(std::max<int64_t>(s.element, 0)), "time", time);
}

namespace {

bool TimeFor(const KavMatrixView& m, uint64_t rows) {
  return kd_Numeric(m) && !m.complex && kav_ElementCount(m) == rows;
}

}  // namespace

// The matrix branch appends to the series without clearing it, so the caller passes a fresh one. A
// struct returns before timeName is looked at and keeps its own time.
bool kd_NamedSeries(const KavFileView& file, const std::string& path, const KdNamed& named,
                    const std::string& timeName, FILE* err, KdSeries* plotted) {
  const std::string& name = named.path;
  KdSeries& series = *plotted;
  const KavMatrixView& m = named.target.matrix;
  if (m.arrayClass == kKavClassStruct) {
    std::string error;
    if (!kd_TableSeries(file, named.target, name, &series, &error)) {
      std::fprintf(err, "kavdump: %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    return true;
  }
  if (m.arrayClass == kKavClassChar) {
    std::fprintf(err, "kavdump: %s: %s is a char array, not a numeric variable\n", path.c_str(),
                 name.c_str());
    return false;
  }
  const std::string label = kd_SignalLabel(file, name);
  kd_MatrixColumns(m, label.empty() ? name : label, &series.rows, &series.columns);
  series.xTitle = "row";
  // A time asked for by name goes before the structure's own, and one that does not fit is an
  // error, with no fallback to the row index.
  if (!timeName.empty()) {
    KdNamed time;
    if (!kd_Lookup(file, path, timeName, err, &time)) return false;
    if (!TimeFor(time.target.matrix, series.rows)) {
      std::fprintf(err, "kavdump: %s: %s is not a real vector of %llu values, one per row of %s\n",
                   path.c_str(), timeName.c_str(),
                   static_cast<unsigned long long>(series.rows), name.c_str());
      return false;
    }
    series.hasTime = true;
    series.time.data = time.target.matrix.real;
    series.xTitle = timeName;
    return true;
  }
  // A field inside a structure variable goes against that variable's time.
  const size_t cut = name.find_first_of(".[");
  if (cut == std::string::npos) return true;
  KavError ignored;
  // The part before the first "." or "[" names the variable: "log.signals[0].values" gives "log".
  // If its time is missing or of another length, the plot stays against the row index without an
  // error.
  const KavViewTarget top = kav_FindPath(file, name.substr(0, cut), &ignored);
  KavMatrixView time;
  if (top.found && top.matrix.arrayClass == kKavClassStruct &&
      kav_ElementCount(top.matrix) == 1 && kav_FieldValue(file, top.matrix, 0, "time", &time) &&
      TimeFor(time, series.rows) && series.rows > 0) {
    series.hasTime = true;
    series.time.data = time.real;
    series.xTitle = "time";
  }
  return true;
}
