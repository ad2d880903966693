// --stats: a line per column of the named variables, signals or tables: how many samples, their
// time span, the least and the greatest value with their times, the mean and the last value.
#include <cmath>

#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/rows.h"
#include "tools/kavdump/series.h"

namespace {

// One column's figures over the samples picked. Values that are not numbers count apart.
struct Figures {
  uint64_t rows = 0;
  uint64_t nans = 0;
  bool any = false;  // a value that is a number was seen
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t lowest = 0;  // the first sample of the least value, and of the greatest
  uint64_t highest = 0;
  double lowestValue = 0;
  double highestValue = 0;
  // The sum of the finite values, compensated for the rounding of each addition, and the
  // infinities apart, whose sum the compensation cannot take.
  double sum = 0;
  double compensation = 0;
  uint64_t counted = 0;
  bool plusInfinity = false;
  bool minusInfinity = false;
};

void Add(Figures* f, double v, uint64_t r) {
  if (f->rows++ == 0) f->first = r;
  f->last = r;
  if (std::isnan(v)) {
    ++f->nans;
    return;
  }
  if (!f->any || v < f->lowestValue) {
    f->lowest = r;
    f->lowestValue = v;
  }
  if (!f->any || v > f->highestValue) {
    f->highest = r;
    f->highestValue = v;
  }
  f->any = true;
  ++f->counted;
  if (std::isinf(v)) {
    (v > 0 ? f->plusInfinity : f->minusInfinity) = true;
    return;
  }
  const double t = f->sum + v;
  f->compensation += std::fabs(f->sum) >= std::fabs(v) ? (f->sum - t) + v : (v - t) + f->sum;
  f->sum = t;
}

double Mean(const Figures& f) {
  if (f.plusInfinity || f.minusInfinity) {
    return f.plusInfinity && f.minusInfinity ? NAN : f.plusInfinity ? INFINITY : -INFINITY;
  }
  return (f.sum + f.compensation) / static_cast<double>(f.counted);
}

// " at t = T", or " at row R" for a series without a time.
void AppendWhen(std::string* line, const KdRows& rows, uint64_t r, int digits) {
  if (!rows.timed) {
    *line += " at row " + std::to_string(r);
    return;
  }
  *line += " at t = ";
  kd_AppendValue(line, rows.time, r, digits);
}

void AppendFigures(std::string* line, const KdColumn& column, const KdRows& rows, const Figures& f, int digits) {
  *line += std::to_string(f.rows) + (f.rows == 1 ? " row" : " rows");
  if (f.nans != 0) *line += " (" + std::to_string(f.nans) + (f.nans == 1 ? " is NaN)" : " are NaN)");
  if (f.rows == 0) return;
  if (rows.timed) {
    *line += ", t = ";
    kd_AppendValue(line, rows.time, f.first, digits);
    if (f.last != f.first) {
      *line += " ... ";
      kd_AppendValue(line, rows.time, f.last, digits);
    }
  }
  if (f.any) {
    *line += ", min ";
    kd_AppendValue(line, column.data, column.base + f.lowest * column.stride, digits);
    AppendWhen(line, rows, f.lowest, digits);
    *line += ", max ";
    kd_AppendValue(line, column.data, column.base + f.highest * column.stride, digits);
    AppendWhen(line, rows, f.highest, digits);
    *line += ", mean ";
    kd_AppendDouble(line, Mean(f), digits);
  }
  *line += ", last ";
  kd_AppendValue(line, column.data, column.base + f.last * column.stride, digits);
}

// The lines of one series: path (label) for a signal's column, the label alone where it says
// the path.
void PrintSeries(const KdSeries& series, const KdRows& rows, const std::vector<std::string>& paths, int digits,
                 std::string* out) {
  for (const KdColumn& column : series.columns) {
    Figures f;
    for (uint64_t r = 0; r < series.rows; ++r) {
      if (kd_Picked(rows, r)) Add(&f, kd_ColumnValue(column, r), r);
    }
    const std::string& path = paths[column.signal];
    const bool saysPath = column.label == path || column.label.compare(0, path.size() + 1, path + "[") == 0;
    kd_AppendName(out, saysPath ? column.label : path + " (" + column.label + ")");
    *out += ": ";
    AppendFigures(out, column, rows, f, digits);
    *out += '\n';
  }
}

// The series of one name as kd_Resolve found it, with the paths of its signals, and the samples
// picked; false with error.
bool SeriesOf(const KavFileView& file, const KdOptions& options, const KdNamed& named, KdSeries* series,
              std::vector<std::string>* paths, KdRows* rows, std::string* error) {
  const KavMatrixView& m = named.target.matrix;
  const std::string& name = named.path;
  if (m.arrayClass == kKavClassStruct) {
    if (!kd_TableSeries(file, named.target, name, series, error)) return false;
    KavMatrixView signals;
    const uint64_t element = named.target.element < 0 ? 0 : static_cast<uint64_t>(named.target.element);
    const uint64_t count = kav_FieldValue(file, m, element, "signals", &signals) ? kav_ElementCount(signals) : 0;
    for (uint64_t i = 0; i < count && !series->columns.empty(); ++i) {
      paths->push_back(name + ".signals" + (count == 1 ? "" : "[" + std::to_string(i) + "]") + ".values");
    }
    return kd_PickRows(options, name, series->hasTime ? &series->time.data : nullptr, series->rows, rows, error);
  }
  if (m.arrayClass == kKavClassChar) {
    *error = name + " is a char array, not a numeric variable";
    return false;
  }
  const std::string label = kd_SignalLabel(file, name);
  kd_MatrixColumns(m, label.empty() ? name : label, &series->rows, &series->columns);
  paths->push_back(name);
  KavDataView time;
  return kd_PickRows(options, name, kd_TimeOf(file, name, m, options.timeName, &time) ? &time : nullptr,
                     kd_SamplesOf(m).count, rows, error);
}

}  // namespace

int kd_Stats(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  const std::string& path = options.paths[0];
  // Every name is looked up before anything is printed.
  struct Named {
    KdSeries series;
    std::vector<std::string> paths;
    KdRows rows;
  };
  std::vector<Named> all;
  for (const std::string& name : options.names) {
    std::vector<KdNamed> named;
    if (!kd_LookupAll(files[0], path, name, err, &named)) return kKdExitUsage;
    for (const KdNamed& n : named) {
      all.emplace_back();
      std::string error;
      if (!SeriesOf(files[0], options, n, &all.back().series, &all.back().paths, &all.back().rows, &error)) {
        kd_PrintError(err, path, error);
        return kKdExitUsage;
      }
    }
  }
  std::string text;
  for (const Named& n : all) {
    PrintSeries(n.series, n.rows, n.paths, options.digits, &text);
    if (text.size() > kKdFlushSize) kd_Flush(out, &text);
  }
  kd_Flush(out, &text);
  return kKdExitOk;
}
