// The columns that the table and the plot show: a structure variable's signals against its
// time, or the columns of a numeric matrix; and where a matrix's samples lie, which --compare's
// time series read too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tools/kavreader/kav_reader.h"

struct KdNamed;

// One column: the value of row r is value base + r * stride of data.
struct KdColumn {
  std::string label;  // raw bytes from the file
  KavDataView data;
  uint64_t base = 0;
  uint64_t stride = 1;
  size_t signal = 0;  // which signal of its series it is a value of
};

struct KdSeries {
  std::string xTitle;     // "time", the name of a time variable, or "row" for the row index
  bool hasTime = false;   // time holds the x of every row; else x is the row index
  KdColumn time;
  uint64_t rows = 0;
  std::vector<KdColumn> columns;
};

// A struct (or one element of a struct array) that holds a "signals" struct array whose
// elements have "values" (or no elements at all): one column per value of a sample of each
// signal, named after its "label" (label[1], label[2], ... for a wider signal), against the
// struct's "time" when it has one. False with error when the struct is not of that layout or
// its counts disagree.
[[nodiscard]] bool kd_TableSeries(const KavFileView& file, const KavViewTarget& target,
                                  const std::string& name, KdSeries* series, std::string* error);

// True when target is a struct of the layout kd_TableSeries reads.
[[nodiscard]] bool kd_IsTable(const KavFileView& file, const KavViewTarget& target);

// A matrix of numbers: neither a struct nor a char array.
[[nodiscard]] bool kd_Numeric(const KavMatrixView& m);

// A vector of real numbers, one row or one column, as a time is.
[[nodiscard]] bool kd_IsTimeVector(const KavMatrixView& m);

// The samples of a matrix: a 2-D matrix holds one per row, a matrix of more dimensions one per
// index of its last dimension. Value k of sample s has the index s * sampleStride + k * valueStride.
struct KdSamples {
  uint64_t count = 0;
  uint64_t width = 0;
  uint64_t sampleStride = 1;
  uint64_t valueStride = 1;
};
KdSamples kd_SamplesOf(const KavMatrixView& m);

// The columns of a numeric matrix, one per value of a sample, named label or label[k]; none
// when it has no samples.
void kd_MatrixColumns(const KavMatrixView& m, const std::string& label, uint64_t* rows,
                      std::vector<KdColumn>* columns);

// The value of a column's row as a double.
[[nodiscard]] double kd_ColumnValue(const KdColumn& column, uint64_t row);

// The time field of the structure that a path names a part of: S.time for S.time, S.signals,
// S.signals[i] and S.signals[i].values (the [i] left out when there is one).
[[nodiscard]] bool kd_EnclosingTime(const KavFileView& file, const std::string& path, KavMatrixView* time);

// The samples that --from and --to keep: those of a time from `from` to `to`, both included.
// A window that is not set keeps every sample, even one whose time is not a number.
struct KdWindow {
  bool set = false;
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
};
[[nodiscard]] bool kd_InWindow(const KdWindow& window, double time);

// What one name, as kd_Resolve found it, draws in --plot: a structure variable's signals against
// its time, a field of one against the structure's time, a matrix against timeName when given,
// else against its row index; a signal's values take its label. False, with the message printed
// on err as for the file at path, when it cannot be drawn.
[[nodiscard]] bool kd_NamedSeries(const KavFileView& file, const std::string& path, const KdNamed& named,
                                  const std::string& timeName, FILE* err, KdSeries* series);
