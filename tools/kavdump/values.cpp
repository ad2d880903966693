// -v: the values of a variable or field path, one matrix row per line; a struct lists its fields.
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/list.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"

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

}  // namespace

int kd_Values(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  KavViewTarget target;
  if (!kd_Lookup(files[0], options.paths[0], options.names[0], err, &target)) return kKdExitUsage;
  if (target.matrix.arrayClass == kKavClassStruct) {
    kd_PrintFields(out, 0, files[0], target.matrix, target.element);
  } else {
    PrintValues(out, target.matrix, options.digits);
  }
  return kKdExitOk;
}
