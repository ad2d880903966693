// --csv: a numeric variable as CSV rows without a header, or a structure variable's signals as
// one table with a header row.
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/series.h"

namespace {

// One row per sample of a series, its time first when it has one; the buffer goes out last.
void PrintRows(FILE* out, const KdSeries& series, int digits, std::string* buffer) {
  for (uint64_t r = 0; r < series.rows; ++r) {
    if (series.hasTime) kd_AppendValue(buffer, series.time.data, r, digits);
    for (size_t c = 0; c < series.columns.size(); ++c) {
      if (c != 0 || series.hasTime) *buffer += ',';
      const KdColumn& column = series.columns[c];
      kd_AppendValue(buffer, column.data, column.base + r * column.stride, digits);
    }
    *buffer += '\n';
    if (buffer->size() > kKdFlushSize) kd_Flush(out, buffer);
  }
  kd_Flush(out, buffer);
}

// A 2-D variable's rows, or one row per index of the last dimension; no header.
void PrintMatrix(FILE* out, const KavMatrixView& m, int digits) {
  KdSeries series;
  kd_MatrixColumns(m, "", &series.rows, &series.columns);
  if (series.columns.empty()) return;
  std::string buffer;
  PrintRows(out, series, digits, &buffer);
}

void PrintTable(FILE* out, const KdSeries& series, int digits) {
  if (!series.hasTime && series.columns.empty()) return;
  std::string buffer;
  if (series.hasTime) buffer += "time";
  for (size_t c = 0; c < series.columns.size(); ++c) {
    if (c != 0 || series.hasTime) buffer += ',';
    kd_AppendCsvField(&buffer, series.columns[c].label);
  }
  buffer += '\n';
  PrintRows(out, series, digits, &buffer);
}

}  // namespace

int kd_Csv(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  const std::string& path = options.paths[0];
  const std::string& name = options.names[0];
  KavViewTarget target;
  if (!kd_Lookup(files[0], path, name, err, &target)) return kKdExitUsage;
  const KavMatrixView& m = target.matrix;
  if (m.arrayClass == kKavClassStruct && (target.element < 0 || kd_IsTable(files[0], target))) {
    KdSeries series;
    std::string error;
    if (!kd_TableSeries(files[0], target, name, &series, &error)) {
      std::fprintf(err, "kavdump: %s: %s\n", path.c_str(), error.c_str());
      return kKdExitUsage;
    }
    PrintTable(out, series, options.digits);
    return kKdExitOk;
  }
  if (m.arrayClass == kKavClassStruct || m.arrayClass == kKavClassChar) {
    std::fprintf(err, "kavdump: %s: %s is %s, not a numeric variable\n", path.c_str(), name.c_str(),
                 m.arrayClass == kKavClassChar ? "a char array" : "a struct element");
    return kKdExitUsage;
  }
  PrintMatrix(out, m, options.digits);
  return kKdExitOk;
}
