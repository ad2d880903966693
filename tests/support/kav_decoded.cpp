// The decoded copy of a results file: every matrix read through the reader's views and copied
// into records of its own.
#include "tests/support/kav_decoded.h"

#include <utility>

namespace {

// The element's values, each turned to this machine's byte order.
KavData CopyData(const KavDataView& view) {
  KavData data;
  data.elementType = view.elementType;
  data.offset = view.offset;
  data.smallForm = view.smallForm;
  data.bytes.assign(view.bytes, view.bytes + view.size);
  const size_t width = kav_ElementTypeSize(view.elementType);
  if (view.swap) {
    // Reversing each value end for end changes its byte order: with width 4, bytes 1 2 3 4 become
    // 4 3 2 1. A tail shorter than width stays as it is.
    for (size_t i = 0; i + width <= data.bytes.size(); i += width) {
      for (size_t a = i, b = i + width - 1; a < b; ++a, --b) std::swap(data.bytes[a], data.bytes[b]);
    }
  }
  return data;
}

void CopyMatrix(const KavFileView& file, const KavMatrixView& view, KavMatrix* m) {
  m->offset = view.offset;
  m->contentSize = view.contentSize;
  m->flags = view.flags;
  m->arrayClass = view.arrayClass;
  m->logical = view.logical;
  m->complex = view.complex;
  m->dimensions = kav_Dimensions(view);
  m->name = std::string(view.name);
  if (view.arrayClass != kKavClassStruct) {
    m->real = CopyData(view.real);
    if (view.complex) m->imag = CopyData(view.imag);
    return;
  }
  m->fieldNameLength = view.fieldNameLength;
  for (size_t f = 0; f < view.fieldCount; ++f) m->fieldNames.emplace_back(kav_FieldName(view, f));
  KavMatrixView field;
  for (size_t at = view.firstField; at < view.end && kav_MatrixAt(file, at, &field); at = field.end) {
    // The slot is added first and filled in place; the recursive call grows only that slot's own
    // vectors, so the pointer stays valid.
    m->fieldValues.emplace_back();
    CopyMatrix(file, field, &m->fieldValues.back());
  }
}

void CopyFile(const KavFileView& view, KavFile* out) {
  KavMatrixView m;
  size_t at = kKavHeaderSize;
  for (size_t i = 0; i < view.variableCount && kav_MatrixAt(view, at, &m); ++i, at = m.end) {
    out->variables.emplace_back();
    CopyMatrix(view, m, &out->variables.back());
  }
}

}  // namespace

KavError kav_ReadBuffer(const uint8_t* bytes, size_t size, KavFile* out) {
  *out = KavFile{};
  KavFileView view;
  KavError error = kav_OpenBuffer(bytes, size, &view);
  // The copy runs whatever the error, so the variables the view counts still reach out.
  CopyFile(view, out);
  return error;
}

KavError kav_ReadPath(const std::string& path, KavFile* out) {
  *out = KavFile{};
  KavFileView view;
  KavError error = kav_OpenPath(path, &view);
  CopyFile(view, out);
  // CopyFile reads through the view, so closing has to wait until it is done.
  kav_Close(&view);
  return error;
}

bool kav_ValuesAsDoubles(const KavData& data, std::vector<double>* out) {
  out->clear();
  if (kav_ElementTypeSize(data.elementType) == 0) return false;
  KavDataView view;
  view.elementType = data.elementType;
  view.bytes = data.bytes.data();
  view.size = data.bytes.size();
  const uint64_t count = kav_ValueCount(view);
  for (uint64_t i = 0; i < count; ++i) out->push_back(kav_DoubleAt(view, i));
  return true;
}

std::string kav_CharText(const KavMatrix& matrix) {
  KavMatrixView view;
  view.real.elementType = matrix.real.elementType;
  view.real.bytes = matrix.real.bytes.data();
  view.real.size = matrix.real.bytes.size();
  return kav_CharText(view);
}

std::vector<int32_t> kav_Dimensions(const KavMatrixView& matrix) {
  return std::vector<int32_t>(matrix.dimensions, matrix.dimensions + matrix.dimensionCount);
}

const KavMatrix* kav_FieldValue(const KavMatrix& structMatrix, uint64_t element,
                                const std::string& field) {
  const size_t fieldCount = structMatrix.fieldNames.size();
  for (size_t f = 0; f < fieldCount; ++f) {
    if (structMatrix.fieldNames[f] != field) continue;
    // The division gives the element count: 10 values under 5 names make 2 elements, so name 2 of
    // element 1 is at index 7, and element 2 gives null.
    if (element >= structMatrix.fieldValues.size() / fieldCount) return nullptr;
    return &structMatrix.fieldValues[static_cast<size_t>(element) * fieldCount + f];
  }
  return nullptr;
}
