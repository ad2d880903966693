// The encoder: the KAV header, and each matrix element in file order, counted, then written.
#include "resultfile/kav_encoder.h"

#include <algorithm>
#include <cstring>

#include "logging/log_var.h"
#include "logging/struct_log_var.h"

namespace {

constexpr int32_t kSpaceBlock = 16;

constexpr int32_t kTagSize = 8;
constexpr int32_t kSmallFormMax = 4;  // byte counts up to this go into the small form
constexpr int32_t kSmallCountShift = 16;
constexpr int32_t kAlign = 8;
// Both the element's nBytes and every count inside it are signed 32-bit in the file.
constexpr int64_t kMaxCount = INT32_MAX;
constexpr int32_t kMaxDims = 3;

// Field names are written as the slots of the logging's name tables.
static_assert(kFieldNameSlot == kNameSize);
constexpr char kSignalsName[] = "signals";

// Bytes a non-matrix sub-element of count bytes takes in the file.
int64_t FileSize(int64_t count) {
  return count <= kSmallFormMax ? kTagSize : (count + kTagSize + kAlign - 1) / kAlign * kAlign;
}

// The size pass and the write pass walk the records in one place; the pass decides at every
// sub-element whether it is counted or written.
struct Walk {
  std::FILE* fp;
  int32_t writePass;
  int64_t total;
};

[[nodiscard]] int Count(Walk& walk, int64_t bytes) {
  walk.total += bytes;
  return walk.total > kMaxCount ? 1 : 0;
}

[[nodiscard]] int Sub(Walk& walk, int32_t type, int64_t count, const void* data) {
  if (count < 0 || count > kMaxCount) return 1;
  if (!walk.writePass) return Count(walk, FileSize(count));
  FileItem item{type, static_cast<int32_t>(count), const_cast<void*>(data)};
  return rt_WriteKavItem(walk.fp, &item, DATA_ITEM);
}

[[nodiscard]] int Nested(Walk& walk, void* record, int32_t itemKind) {
  FileItem item{kElemMatrix, 0, record};
  if (walk.writePass) return rt_WriteKavItem(walk.fp, &item, itemKind);
  const int rc = rt_ProcessKavItem(walk.fp, &item, itemKind, 0);
  if (rc != 0) return rc;
  return Count(walk, kTagSize + int64_t{item.nBytes});
}

[[nodiscard]] int NestedHeader(Walk& walk, LogVarHeader* header) {
  return Nested(walk, header, LOG_VAR_ITEM);
}

[[nodiscard]] int FieldNames(Walk& walk, const char (*names)[kFieldNameSlot], int32_t nFields) {
  const int32_t slotSize = kFieldNameSlot;
  if (int rc = Sub(walk, kElemInt32, sizeof slotSize, &slotSize)) return rc;
  if (nFields < 0) return 1;
  return Sub(walk, kElemInt8, int64_t{kFieldNameSlot} * nFields, names);
}

[[nodiscard]] int DataPart(Walk& walk, const LogVarHeader* header, const void* data) {
  const int64_t count = int64_t{header->nRows} * header->nCols * int64_t{header->elementSize};
  return Sub(walk, rt_ClassToElementType(header->arrayClass), count, data);
}

[[nodiscard]] int StructFieldNames(Walk& walk, const StructLogVar* var) {
  if (var->nFields < 0 || var->nFields > kStructFieldCount) return 1;
  return FieldNames(walk, kStructFieldNames, var->nFields);
}

[[nodiscard]] int StructFields(Walk& walk, StructLogVar* var) {
  if (int rc = NestedHeader(walk, var->timeItem)) return rc;
  if (int rc = Nested(walk, &var->signalsStruct, SIGNALS_ITEM)) return rc;
  if (var->blockNameItem != nullptr) return NestedHeader(walk, var->blockNameItem);
  return 0;
}

[[nodiscard]] int SignalsFields(Walk& walk, SignalsStruct* signals) {
  // Per signal, in the order of the field name tables.
  LogVarHeader* const* const arrays[] = {&signals->dimensionItems, &signals->labelItems,
                                         &signals->titleItems,     &signals->plotStyleItems,
                                         &signals->blockNameItems, &signals->inReferencedModelItems};
  LogVar* values = signals->valueVars;
  for (int32_t i = 0; i < signals->numSignals; ++i) {
    if (values == nullptr) return 1;
    if (int rc = NestedHeader(walk, values)) return rc;
    values = values->next;
    for (LogVarHeader* const* array : arrays) {
      if (*array == nullptr) continue;
      if (int rc = NestedHeader(walk, &(*array)[i])) return rc;
    }
  }
  return 0;
}

// Straight from the variable's buffer, in pieces large enough to cost nothing per call but
// small enough for the kernel to take each from cache.
[[nodiscard]] bool WriteData(std::FILE* fp, const void* data, size_t size) {
  constexpr size_t kWriteChunk = size_t{4} << 20;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(kWriteChunk, size - done);
    if (std::fwrite(bytes + done, 1, piece, fp) != piece) return false;
    done += piece;
  }
  return true;
}

// What every matrix element begins with: the array flags, the dimensions and the name.
[[nodiscard]] int MatrixHead(Walk& walk, uint32_t flags, const int32_t* dims, int32_t nDims,
                             const char* name) {
  const uint32_t flagWords[2] = {flags, 0};
  if (int rc = Sub(walk, kElemUint32, sizeof flagWords, flagWords)) return rc;
  if (int rc = Sub(walk, kElemInt32, int64_t{nDims} * int64_t{sizeof dims[0]}, dims)) return rc;
  return Sub(walk, kElemInt8, static_cast<int64_t>(strnlen(name, kNameSize)), name);
}

// A variable or item: a matrix of its rows, or pages of nRows when a sample has two dimensions.
[[nodiscard]] int LogVarContents(Walk& walk, const LogVarHeader* header) {
  const uint32_t flags =
      static_cast<uint32_t>(header->arrayClass) | header->logicalFlag | header->complexFlag;
  const bool paged = header->dimCount >= 2;
  const int32_t dims[kMaxDims] = {paged ? header->dimensions[0] : header->nRows,
                                  paged ? header->dimensions[1] : header->nCols, header->nRows};
  if (int rc = MatrixHead(walk, flags, dims, paged ? 3 : 2, header->name)) return rc;
  if (int rc = DataPart(walk, header, header->realData)) return rc;
  if (header->complexFlag != 0) return DataPart(walk, header, header->imagData);
  return 0;
}

// A structure log variable: a 1 x 1 struct of its time, signals and block name.
[[nodiscard]] int StructVarContents(Walk& walk, StructLogVar* var) {
  const int32_t dims[2] = {1, 1};
  if (int rc = MatrixHead(walk, kClassStruct, dims, 2, var->name)) return rc;
  if (int rc = StructFieldNames(walk, var)) return rc;
  return StructFields(walk, var);
}

// The "signals" field: a 1 x numSignals struct array.
[[nodiscard]] int SignalsContents(Walk& walk, SignalsStruct* signals) {
  const int32_t dims[2] = {1, signals->numSignals};
  if (int rc = MatrixHead(walk, kClassStruct, dims, 2, kSignalsName)) return rc;
  if (int rc = FieldNames(walk, signals->fieldNames, signals->nFields)) return rc;
  return SignalsFields(walk, signals);
}

}  // namespace

int32_t rt_ClassToElementType(int32_t arrayClass) {
  // Classes without data of their own keep the element type they have always had here: -1
  // for some, 0 for the rest; this system never writes any of them.
  static constexpr int32_t kElementTypes[] = {
      0,           -1,          -1,        0,          kElemUint16, 0,
      kElemDouble, kElemSingle, kElemInt8, kElemUint8, kElemInt16,  kElemUint16,
      kElemInt32,  kElemUint32, kElemInt64, kElemUint64, 0,          0,
      -1};
  constexpr int32_t kClassCount = sizeof kElementTypes / sizeof kElementTypes[0];
  return arrayClass >= 0 && arrayClass < kClassCount ? kElementTypes[arrayClass] : 0;
}

int rt_WriteKavFileHeader(std::FILE* fp) {
  static const char spaces[kSpaceBlock + 1] = "                ";
  const size_t textLength = sizeof kKavHeaderText - 1;
  size_t total = std::fwrite(kKavHeaderText, 1, textLength, fp);
  // Padding follows what actually went out, so a short text write is made up with spaces.
  const size_t padding = kKavHeaderTextSize - total;
  total += std::fwrite(spaces, 1, padding % kSpaceBlock, fp);
  for (size_t block = 0; block < padding / kSpaceBlock; ++block) {
    total += std::fwrite(spaces, 1, kSpaceBlock, fp);
  }
  if (total == static_cast<size_t>(kKavHeaderTextSize)) {
    const uint16_t marks[2] = {kKavHeaderVersion, kKavHeaderEndianIndicator};
    total += std::fwrite(marks, 1, sizeof marks, fp);
  }
  return total == static_cast<size_t>(kKavHeaderSize) ? 0 : 1;
}

int rt_WriteKavItem(std::FILE* fp, FileItem* item, int32_t itemKind) {
  if (item->type == kElemMatrix && rt_ProcessKavItem(fp, item, itemKind, 0) != 0) return 1;
  const int32_t nBytes = item->nBytes;
  if (nBytes < 0) return 1;
  if (nBytes > kSmallFormMax) {
    const int32_t tag[2] = {item->type, nBytes};
    if (std::fwrite(tag, 1, sizeof tag, fp) != sizeof tag) return 1;
    if (item->type == kElemMatrix) {
      if (rt_ProcessKavItem(fp, item, itemKind, 1) != 0) return 1;
    } else if (!WriteData(fp, item->data, static_cast<size_t>(nBytes))) {
      return 1;
    }
    static const unsigned char zeros[kAlign] = {};
    const int64_t padding = (int64_t{nBytes} + kAlign - 1) / kAlign * kAlign - nBytes;
    if (padding > 0 && std::fwrite(zeros, 1, static_cast<size_t>(padding), fp) !=
                           static_cast<size_t>(padding)) {
      return 1;
    }
    return 0;
  }
  unsigned char small[kTagSize] = {};
  const uint32_t word = static_cast<uint32_t>(item->type) |
                        (static_cast<uint32_t>(nBytes) << kSmallCountShift);
  std::memcpy(small, &word, sizeof word);
  if (nBytes > 0) std::memcpy(small + sizeof word, item->data, static_cast<size_t>(nBytes));
  return std::fwrite(small, 1, sizeof small, fp) == sizeof small ? 0 : 1;
}

int rt_ProcessKavItem(std::FILE* fp, FileItem* item, int32_t itemKind, int32_t writePass) {
  Walk walk{fp, writePass, 0};
  int rc = 0;
  switch (itemKind) {
    case LOG_VAR_ITEM:
      rc = LogVarContents(walk, static_cast<LogVarHeader*>(item->data));
      break;
    case STRUCT_VAR_ITEM:
      rc = StructVarContents(walk, static_cast<StructLogVar*>(item->data));
      break;
    case SIGNALS_ITEM:
      rc = SignalsContents(walk, static_cast<SignalsStruct*>(item->data));
      break;
    case DATA_ITEM:
      std::fprintf(stderr, "Unexpected itemKind = DATA_ITEM in rt_ProcessKavItem @A\n");
      return -1;
    default:
      std::fprintf(stderr, "Unexpected itemKind=%d in rt_ProcessKavItem @B\n", itemKind);
      return -1;
  }
  if (rc != 0) return rc;
  if (!writePass) item->nBytes = static_cast<int32_t>(walk.total);
  return 0;
}
