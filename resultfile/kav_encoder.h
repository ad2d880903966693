// Encoding log variables as the tagged elements of the results file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "resultfile/kav_format.h"

// One data element to be written. For a matrix element (kElemMatrix) data points at the
// record to encode and nBytes is filled in by the size pass.
struct FileItem {
  int32_t type;
  int32_t nBytes;
  void* data;
};

// What the data of a matrix element points to.
enum : int32_t {
  DATA_ITEM = 0,        // never valid for a matrix element
  LOG_VAR_ITEM = 1,     // a LogVarHeader (a LogVar converted to its header, or an item)
  STRUCT_VAR_ITEM = 2,  // a StructLogVar
  SIGNALS_ITEM = 3,     // the SignalsStruct inside a StructLogVar
};

// Element type of the data of an array class: -1 or 0 for classes without one.
[[nodiscard]] int32_t rt_ClassToElementType(int32_t arrayClass);

// Writes the 128-byte header. 0 when exactly 128 bytes went out, else 1.
[[nodiscard]] int rt_WriteKavFileHeader(std::FILE* fp);

// Writes one complete data element (tag, data, padding, or the small form). itemKind is
// read only for matrix elements, whose content size is left in item->nBytes.
// 0 on success, 1 on any failure.
[[nodiscard]] int rt_WriteKavItem(std::FILE* fp, FileItem* item, int32_t itemKind);

// Encodes the contents of one matrix element: with writePass 0 only counts them into
// item->nBytes, with writePass 1 writes them. 0 on success; 1 when a write fell short or
// the element is too large for its byte counts; -1 for an invalid itemKind.
[[nodiscard]] int rt_ProcessKavItem(std::FILE* fp, FileItem* item, int32_t itemKind,
                                    int32_t writePass);
