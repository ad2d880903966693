// Feeds arbitrary bytes to the results-file reader and, for what it accepts, to kavdump's
// listing, values, CSV, table, plot and compare output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kavdump/kavdump.h"
#include "tools/kavreader/kav_reader.h"

namespace {

constexpr size_t kMaxPaths = 64;

// Every value, text and field of a matrix and of everything nested in it, through the views.
void Walk(const KavFileView& file, const KavMatrixView& m) {
  // Kept, so that no read of a value is left out.
  static volatile double total;
  for (const KavDataView* data : {&m.real, &m.imag}) {
    for (uint64_t i = 0; i < kav_ValueCount(*data); ++i) total = total + kav_DoubleAt(*data, i);
  }
  (void)kav_CharText(m);
  (void)kav_DataBytes(file, m);
  (void)kav_PrintableName(m.name);
  KavMatrixView field;
  for (size_t f = 0; f < m.fieldCount; ++f) (void)kav_FieldValue(file, m, 0, kav_FieldName(m, f), &field);
  for (size_t at = m.firstField; at < m.end && kav_MatrixAt(file, at, &field); at = field.end) {
    Walk(file, field);
  }
}

// The paths of a matrix and of everything nested in it, as kavdump's NAME arguments.
void Paths(const KavFileView& file, const KavMatrixView& m, const std::string& path,
           std::vector<std::string>* paths) {
  if (paths->size() >= kMaxPaths) return;
  paths->push_back(path);
  if (m.arrayClass != kKavClassStruct || m.fieldCount == 0) return;
  const uint64_t elements = kav_ElementCount(m);
  KavMatrixView field;
  size_t at = m.firstField;
  for (uint64_t e = 0; e < elements && paths->size() < kMaxPaths; ++e) {
    const std::string prefix = elements == 1 ? path : path + "[" + std::to_string(e) + "]";
    for (size_t f = 0; f < m.fieldCount && kav_MatrixAt(file, at, &field); ++f, at = field.end) {
      Paths(file, field, prefix + "." + std::string(kav_FieldName(m, f)), paths);
    }
  }
}

// The plot, whose coordinates must all be numbers: a nan or an inf in a path or a position is a
// finding, though nothing may convert it to an integer.
void Plot(const KavFileView* files, size_t count, const KdOptions& options, FILE* sink) {
  char* text = nullptr;
  size_t length = 0;
  FILE* image = open_memstream(&text, &length);
  if (image == nullptr) return;
  const int status = kd_WritePlot(files, count, options, image, sink);
  std::fclose(image);
  const std::string svg(text, length);
  std::free(text);
  if (status != 0) return;
  for (const char* attribute : {" d=\"", " x=\"", " y=\"", " x1=\"", " y1=\"", " x2=\"", " y2=\""}) {
    for (size_t at = svg.find(attribute); at != std::string::npos; at = svg.find(attribute, at + 1)) {
      const size_t begin = at + std::strlen(attribute);
      if (svg.find_first_not_of("0123456789.- MLHVmhv", begin) < svg.find('"', begin)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  KavFileView files[2];
  const KavError error = kav_OpenBuffer(data, size, &files[0]);
  (void)kav_FormatError(error);
  // The variables before a fault were checked sound and can be read.
  KavMatrixView m;
  for (size_t i = 0, at = kKavHeaderSize; i < files[0].variableCount && kav_MatrixAt(files[0], at, &m);
       ++i, at = m.end) {
    Walk(files[0], m);
  }
  if (error.kind != kKavOk) return 0;
  files[1] = files[0];
  KdOptions options;
  options.paths = {"a.kav", "b.kav"};
  (void)kd_List(files, options, sink, sink);
  (void)kd_Compare(files, options, sink, sink);
  // Against itself without its first variable, whose rest it pairs by name out of step.
  if (kav_MatrixAt(files[0], kKavHeaderSize, &m)) {
    std::vector<uint8_t> rest(data, data + kKavHeaderSize);
    rest.insert(rest.end(), data + m.end, data + size);
    KavFileView pair[2] = {files[0], {}};
    if (kav_OpenBuffer(rest.data(), rest.size(), &pair[1]).kind == kKavOk) {
      (void)kd_Compare(pair, options, sink, sink);
    }
  }
  std::vector<std::string> paths;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(files[0], at, &m) && paths.size() < kMaxPaths; at = m.end) {
    Paths(files[0], m, std::string(m.name), &paths);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    options.names = {paths[i]};
    options.steps = i % 2 == 1;
    options.panels = i % 4 >= 2;
    (void)kd_Values(files, options, sink, sink);
    (void)kd_Csv(files, options, sink, sink);
    Plot(files, 1 + i % 2, options, sink);
    if (i == 0) continue;
    // Against the one before as its time, and beside it, where their lines are compared.
    options.timeName = paths[i - 1];
    Plot(files, 1, options, sink);
    options.timeName.clear();
    options.names = {paths[i - 1], paths[i]};
    Plot(files, 1, options, sink);
  }
  return 0;
}
