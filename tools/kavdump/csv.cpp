// --csv: a numeric variable as CSV rows without a header, or a structure variable's signals as
// one table with a header row; a pattern picks the signals of one structure for its table.
#include <algorithm>

#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/rows.h"
#include "tools/kavdump/series.h"

namespace {

// One row per sample picked, its time first when the series has one or --at asks for it; the
// buffer goes out last.
void PrintRows(FILE* out, const KdSeries& series, const KdRows& rows, bool withTime, int digits,
               std::string* buffer) {
  for (uint64_t r = 0; r < series.rows; ++r) {
    if (!kd_Picked(rows, r)) continue;
    if (series.hasTime) kd_AppendValue(buffer, series.time.data, r, digits);
    if (withTime) kd_AppendValue(buffer, rows.time, r, digits);
    for (size_t c = 0; c < series.columns.size(); ++c) {
      if (c != 0 || series.hasTime || withTime) *buffer += ',';
      const KdColumn& column = series.columns[c];
      kd_AppendValue(buffer, column.data, column.base + r * column.stride, digits);
    }
    *buffer += '\n';
    if (buffer->size() > kKdFlushSize) kd_Flush(out, buffer);
  }
  kd_Flush(out, buffer);
}

// A 2-D variable's rows, or one row per index of the last dimension; no header. --at puts the
// sample's time before it, unless it is the time itself.
void PrintMatrix(FILE* out, const KavMatrixView& m, const KdRows& rows, int digits) {
  KdSeries series;
  kd_MatrixColumns(m, "", &series.rows, &series.columns);
  if (series.columns.empty()) return;
  std::string buffer;
  PrintRows(out, series, rows, rows.at && rows.time.bytes != m.real.bytes, digits, &buffer);
}

void PrintTable(FILE* out, const KdSeries& series, const KdRows& rows, int digits) {
  if (!series.hasTime && series.columns.empty()) return;
  std::string buffer;
  if (series.hasTime) buffer += "time";
  for (size_t c = 0; c < series.columns.size(); ++c) {
    if (c != 0 || series.hasTime) buffer += ',';
    kd_AppendCsvField(&buffer, series.columns[c].label);
  }
  buffer += '\n';
  PrintRows(out, series, rows, false, digits, &buffer);
}

// The table of the signals a pattern picked, which must all be of one structure.
bool PickedTable(const KavFileView& file, const std::string& name, const std::vector<KdNamed>& named,
                 KdSeries* series, std::string* error) {
  for (const KdNamed& n : named) {
    if (n.structure == named[0].structure) continue;
    *error = name + " matches signals of " + kav_PrintableName(named[0].structure) + " and of " +
             kav_PrintableName(n.structure) + "; name one of them, as " + kav_PrintableName(named[0].structure) +
             "." + name;
    return false;
  }
  KavError ignored;
  const KavViewTarget structure = kav_FindPath(file, named[0].structure, &ignored);
  if (!kd_TableSeries(file, structure, named[0].structure, series, error)) return false;
  std::vector<KdColumn> kept;
  for (KdColumn& column : series->columns) {
    const auto picked = [&column](const KdNamed& n) { return n.signal == column.signal; };
    if (std::any_of(named.begin(), named.end(), picked)) kept.push_back(std::move(column));
  }
  series->columns = std::move(kept);
  return true;
}

}  // namespace

int kd_Csv(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  const std::string& path = options.paths[0];
  const std::string& name = options.names[0];
  std::vector<KdNamed> named;
  if (!kd_LookupAll(files[0], path, name, err, &named)) return kKdExitUsage;
  const KavViewTarget& target = named[0].target;
  const KavMatrixView& m = target.matrix;
  std::string error;
  KdRows rows;
  const bool table = kd_IsPattern(name) || (m.arrayClass == kKavClassStruct &&
                                            (target.element < 0 || kd_IsTable(files[0], target)));
  if (table) {
    KdSeries series;
    const bool made = kd_IsPattern(name) ? PickedTable(files[0], name, named, &series, &error)
                                         : kd_TableSeries(files[0], target, name, &series, &error);
    if (made && kd_PickRows(options, name, series.hasTime ? &series.time.data : nullptr, series.rows, &rows, &error)) {
      PrintTable(out, series, rows, options.digits);
      return kKdExitOk;
    }
  } else if (m.arrayClass == kKavClassStruct || m.arrayClass == kKavClassChar) {
    error = name + " is " + (m.arrayClass == kKavClassChar ? "a char array" : "a struct element") +
            ", not a numeric variable";
  } else {
    KavDataView time;
    const bool timed = (options.at || options.window.set) && kd_TimeOf(files[0], named[0].path, m, options.timeName, &time);
    if (kd_PickRows(options, name, timed ? &time : nullptr, kd_SamplesOf(m).count, &rows, &error)) {
      PrintMatrix(out, m, rows, options.digits);
      return kKdExitOk;
    }
  }
  kd_PrintError(err, path, error);
  return kKdExitUsage;
}
