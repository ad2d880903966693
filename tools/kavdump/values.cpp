// -v: the values of a variable or field path, one matrix row per line; a struct lists its fields.
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/list.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/rows.h"

namespace {

// Rows and columns of one page; the dimensions past the second count the pages.
void PageShape(const KavMatrixView& m, uint64_t* rows, uint64_t* cols, uint64_t* pages) {
  *rows = static_cast<uint64_t>(m.dimensions[0]);
  *cols = static_cast<uint64_t>(m.dimensions[1]);
  *pages = (*rows == 0 || *cols == 0) ? 0 : kav_ElementCount(m) / (*rows * *cols);
}

void PrintValues(FILE* out, const KavMatrixView& m, int digits) {
  uint64_t rows = 0, cols = 0, pages = 0;
  PageShape(m, &rows, &cols, &pages);
  const bool isChar = m.arrayClass == kKavClassChar;
  const std::string text = isChar ? kav_CharText(m) : std::string();
  std::string buffer;
  for (uint64_t p = 0; p < pages; ++p) {
    if (m.dimensionCount > 2) buffer += "[:,:," + std::to_string(p) + "]\n";
    for (uint64_t r = 0; r < rows; ++r) {
      for (uint64_t c = 0; c < cols; ++c) {
        const uint64_t index = p * rows * cols + c * rows + r;
        if (isChar) {
          buffer += text[index];
        } else {
          if (c != 0) buffer += ' ';
          kd_AppendNumber(&buffer, m, index, digits);
        }
        if (buffer.size() > kKdFlushSize) kd_Flush(out, &buffer);
      }
      buffer += '\n';
    }
  }
  kd_Flush(out, &buffer);
}

// The samples picked by their time: the rows of a 2-D matrix, the pages of a matrix of more
// dimensions; with --at, the one sample on one line after its time, its values first index
// fastest.
void PrintPicked(FILE* out, const KavMatrixView& m, const KdRows& rows, int digits) {
  const KdSamples samples = kd_SamplesOf(m);
  std::string buffer;
  if (rows.at) {
    if (!rows.found || samples.width == 0) return;
    // The time itself goes without saying it twice.
    const bool isTime = rows.time.bytes == m.real.bytes;
    if (!isTime) kd_AppendValue(&buffer, rows.time, rows.sample, digits);
    for (uint64_t k = 0; k < samples.width; ++k) {
      if (k != 0 || !isTime) buffer += ' ';
      kd_AppendNumber(&buffer, m, rows.sample * samples.sampleStride + k * samples.valueStride, digits);
    }
    buffer += '\n';
    kd_Flush(out, &buffer);
    return;
  }
  uint64_t pageRows = 0, cols = 0, pages = 0;
  PageShape(m, &pageRows, &cols, &pages);
  const uint64_t pagesPerSample = samples.count == 0 ? 1 : pages / samples.count;
  for (uint64_t p = 0; p < pages; ++p) {
    if (m.dimensionCount > 2 && !kd_Picked(rows, p / pagesPerSample)) continue;
    if (m.dimensionCount > 2) buffer += "[:,:," + std::to_string(p) + "]\n";
    for (uint64_t r = 0; r < pageRows; ++r) {
      if (m.dimensionCount == 2 && !kd_Picked(rows, r)) continue;
      for (uint64_t c = 0; c < cols; ++c) {
        if (c != 0) buffer += ' ';
        kd_AppendNumber(&buffer, m, p * pageRows * cols + c * pageRows + r, digits);
        if (buffer.size() > kKdFlushSize) kd_Flush(out, &buffer);
      }
      buffer += '\n';
    }
  }
  kd_Flush(out, &buffer);
}

}  // namespace

int kd_Values(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  const std::string& path = options.paths[0];
  const std::string& name = options.names[0];
  KdNamed named;
  if (!kd_Lookup(files[0], path, name, err, &named)) return kKdExitUsage;
  const KavMatrixView& m = named.target.matrix;
  const bool picks = options.at || options.window.set;
  if (!picks) {
    if (m.arrayClass == kKavClassStruct) {
      kd_PrintFields(out, 0, files[0], m, named.target.element);
    } else {
      PrintValues(out, m, options.digits);
    }
    return kKdExitOk;
  }
  std::string error;
  KavDataView time;
  KdRows rows;
  if (!kd_Numeric(m)) {
    error = name + " is " + (m.arrayClass == kKavClassChar ? "a char array" : "a struct") +
            ": --at, --from and --to pick samples of numbers";
  } else if (kd_PickRows(options, name, kd_TimeOf(files[0], named.path, m, options.timeName, &time) ? &time : nullptr,
                         kd_SamplesOf(m).count, &rows, &error)) {
    PrintPicked(out, m, rows, options.digits);
    return kKdExitOk;
  }
  kd_PrintError(err, path, error);
  return kKdExitUsage;
}
