// A decoded copy of a whole results file, for tests that want every matrix at once: the
// reader's check, with each matrix copied out of the view into records of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kavreader/kav_reader.h"

// One data element: its type and its bytes, already in this machine's byte order.
struct KavData {
  int32_t elementType = 0;   // 0 when the element is absent (imag of a real matrix)
  size_t offset = 0;         // file offset of the element's tag
  bool smallForm = false;
  std::vector<uint8_t> bytes;
};

// One matrix element: a variable, or a field value of a struct.
struct KavMatrix {
  size_t offset = 0;         // file offset of the matrix tag
  uint32_t contentSize = 0;  // the byte count in the tag; the element takes 8 + contentSize bytes
  uint32_t flags = 0;        // first array flags word
  uint32_t arrayClass = 0;   // flags & kKavClassMask
  bool logical = false;
  bool complex = false;
  std::vector<int32_t> dimensions;
  std::string name;
  // Numeric and character matrices.
  KavData real;
  KavData imag;
  // Struct matrices.
  int32_t fieldNameLength = 0;
  std::vector<std::string> fieldNames;
  // Element 0's field matrices in fieldNames order, then element 1's, and so on.
  std::vector<KavMatrix> fieldValues;
};

struct KavFile {
  std::vector<KavMatrix> variables;
};

// Checks and decodes a whole file held in memory. On any error out holds the variables before
// the one at fault, and the result names the offset and what was expected there.
[[nodiscard]] KavError kav_ReadBuffer(const uint8_t* bytes, size_t size, KavFile* out);
// Reads the file at path and decodes it; kKavIoError when it cannot be read.
[[nodiscard]] KavError kav_ReadPath(const std::string& path, KavFile* out);

// The values of a numeric or character element as doubles. False when the element type carries
// no values.
[[nodiscard]] bool kav_ValuesAsDoubles(const KavData& data, std::vector<double>* out);
std::string kav_CharText(const KavMatrix& matrix);
// The dimensions of a view, as the decoded copy holds them.
std::vector<int32_t> kav_Dimensions(const KavMatrixView& matrix);
// The field matrix named field of struct element `element`; null when there is none.
[[nodiscard]] const KavMatrix* kav_FieldValue(const KavMatrix& structMatrix, uint64_t element,
                                              const std::string& field);
