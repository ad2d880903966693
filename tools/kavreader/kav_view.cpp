// Views of an open file's matrices: each read in place, by the layout alone, since the file was
// checked whole when it was opened.
#include <algorithm>
#include <cstring>

#include "tools/kavreader/kav_layout.h"
#include "tools/kavreader/kav_reader.h"

bool kav_MatrixAt(const KavFileView& file, size_t offset, KavMatrixView* matrix) {
  return offset < file.size &&
         kavreader::ReadMatrix(kavreader::SourceOf(file), offset, file.size, matrix).kind == kKavOk;
}

bool kav_MatrixNameAt(const KavFileView& file, size_t offset, std::string_view* name, size_t* end) {
  return offset < file.size &&
         kavreader::ReadMatrixName(kavreader::SourceOf(file), offset, file.size, name, end);
}

bool kav_SameDimensions(const KavMatrixView& a, const KavMatrixView& b) {
  return std::equal(a.dimensions, a.dimensions + a.dimensionCount, b.dimensions,
                    b.dimensions + b.dimensionCount);
}

uint64_t kav_ElementCount(const KavMatrixView& matrix) {
  uint64_t product = 0;
  return kavreader::DimensionProduct(matrix, &product) ? product : 0;
}

uint64_t kav_DataBytes(const KavFileView& file, const KavMatrixView& matrix) {
  if (matrix.arrayClass != kKavClassStruct) return matrix.real.size + matrix.imag.size;
  uint64_t total = 0;
  KavMatrixView field;
  for (size_t at = matrix.firstField; at < matrix.end && kav_MatrixAt(file, at, &field);
       at = field.end) {
    total += kav_DataBytes(file, field);
  }
  return total;
}

std::string_view kav_FieldName(const KavMatrixView& structMatrix, size_t field) {
  const auto* slot = reinterpret_cast<const char*>(
      structMatrix.fieldNameSlots + field * static_cast<size_t>(structMatrix.fieldNameLength));
  return std::string_view(slot, strnlen(slot, static_cast<size_t>(structMatrix.fieldNameLength)));
}

int64_t kav_FieldIndex(const KavMatrixView& structMatrix, std::string_view name) {
  for (size_t f = 0; f < structMatrix.fieldCount; ++f) {
    if (kav_FieldName(structMatrix, f) == name) return static_cast<int64_t>(f);
  }
  return -1;
}

bool kav_FieldValue(const KavFileView& file, const KavMatrixView& structMatrix, uint64_t element,
                    std::string_view field, KavMatrixView* value) {
  const int64_t f = kav_FieldIndex(structMatrix, field);
  if (f < 0 || element >= kav_ElementCount(structMatrix)) return false;
  // The field matrices lie one after another: skip to the one wanted by their tags alone. The
  // bound holds for a file that changed since it was checked.
  const kavreader::Source src = kavreader::SourceOf(file);
  const size_t end = structMatrix.end;
  uint64_t skip = element * structMatrix.fieldCount + static_cast<uint64_t>(f);
  size_t at = structMatrix.firstField;
  for (; skip > 0 && at < end && end - at >= kavreader::kTagSize; --skip) {
    at += kavreader::kTagSize + kavreader::ReadU32(src, at + 4);
  }
  return skip == 0 && at < end && kav_MatrixAt(file, at, value);
}
