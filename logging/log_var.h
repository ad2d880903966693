// Matrix log variables: the record, the data type table, creation and release.
#pragma once

#include <cstdint>

struct LogInfo;

// The text every logging allocation failure reports.
inline constexpr const char* kMemoryAllocationError = "Memory allocation error";
// The text of a logging configuration that no buffer can be made for.
inline constexpr const char* kInvalidLoggingConfig = "Invalid logging configuration";

// Data type ids of logged elements.
enum : int32_t {
  kTypeDouble = 0,
  kTypeSingle = 1,
  kTypeInt8 = 2,
  kTypeUint8 = 3,
  kTypeInt16 = 4,
  kTypeUint16 = 5,
  kTypeInt32 = 6,
  kTypeUint32 = 7,
  kTypeBoolean = 8,
};

// Element sizes in bytes of the type ids 0 to 8; any other id has none.
inline constexpr int32_t kTypeCount = 9;
inline constexpr uint32_t kTypeElementSizes[kTypeCount] = {8, 4, 1, 1, 2, 2, 4, 4, 1};

// A variable's name with its terminator; the encoder writes names in slots of the same size.
inline constexpr int32_t kNameSize = 64;
inline constexpr int32_t kMaxNameLength = kNameSize - 1;  // the 64th character is the terminator
// Rows of a buffer: its row counts are signed 32-bit.
inline constexpr int32_t kMaxRows = INT32_MAX;
inline constexpr int64_t kMaxWrapCount = INT64_MAX;

// How values handed to a variable become stored elements:
// stored = slope * x * 2^exponent + bias, read as sourceType and stored as loggedType.
struct DataTypeConvert {
  int32_t conversionNeeded;
  int32_t loggedType;
  int32_t sourceType;
  double slope;
  int32_t exponent;
  double bias;
};

// The leading fields of every log variable. The constant items of a structure log variable
// (dimensions, labels, titles, ...) consist of this header alone.
struct LogVarHeader {
  char name[kNameSize];
  int32_t nRows;
  int32_t nCols;
  int32_t dimCount;
  int32_t dimensions[2];
  void* realData;
  void* imagData;
  int32_t dataTypeId;
  uint32_t elementSize;
  DataTypeConvert typeConvert;
  int32_t arrayClass;    // the results file's class and flags (resultfile/kav_format.h)
  uint32_t logicalFlag;
  uint32_t complexFlag;
  int32_t framed;
  int32_t frameLength;
};

// How an append stores a sample, decided from the settings fixed when the variable is made, so
// that an append tests them once. Every kind but kAppendByElement keeps every sample, and
// leaves the decimation counter at 0 after it, as a decimation of 1 does.
enum : uint8_t {
  // Frames, complex values, a conversion or a decimation: element by element, counting the
  // samples seen. Also what a zero-filled record says, and right for every variable.
  kAppendByElement = 0,
  // One row of one double, stored as it comes: nearly every logged signal.
  kAppendOneDouble = 1,
  // One row of nCols elements, stored as they come.
  kAppendRow = 2,
};

// One logged quantity: a circular buffer of nRows rows of nCols elements, row after row.
// wrapCount and pointCount are 64 bits wide: a one-row variable wraps with every sample, and
// a run may take more samples than a 32-bit count holds.
struct LogVar : LogVarHeader {
  int32_t nextRow;
  uint8_t appendKind;  // in the padding before wrapCount: the record keeps its size and layout
  int64_t wrapCount;   // stops at kMaxWrapCount
  int64_t pointCount;
  int32_t defaultBuffer;
  int32_t mayGrow;
  int32_t decimation;
  int32_t decimationCounter;
  LogVar* next;
};
// nextRow and appendKind share the eight bytes before wrapCount, then come two 64-bit counts,
// four 32-bit fields and the link: appendKind added nothing to the record.
static_assert(sizeof(LogVar) == sizeof(LogVarHeader) + 8 + 2 * 8 + 4 * 4 + sizeof(LogVar*),
              "appendKind must fit in the padding after nextRow");

[[nodiscard]] uint32_t rt_TypeElementSize(int32_t typeId);
[[nodiscard]] int32_t rt_TypeArrayClass(int32_t typeId);

// Copies given into target, or sets target to "no conversion" for typeId when given is null.
void rt_SetupTypeConvert(DataTypeConvert* target, const DataTypeConvert* given, int32_t typeId);

// Writes into result the name that the configuration's name modifier gives to name.
void rt_ModifyLogVarName(const LogInfo* info, const char* name, char result[kNameSize]);

// Creates a log variable sized for the run. On failure prints its diagnostics, stores
// kMemoryAllocationError (or another error text) in *errorSlot and returns null.
[[nodiscard]] LogVar* rt_NewLogVar(LogInfo* info, double finalTime, double stepSize,
                                   const char** errorSlot, const char* name, int32_t dataTypeId,
                                   const DataTypeConvert* convert, int32_t isComplex,
                                   int32_t isFramed, int32_t nCols, int32_t dimCount,
                                   const int32_t* dimensions, int32_t rowLimit,
                                   int32_t decimation, double sampleTime, int32_t registerVar);

// Appends item at the end of the chain that starts at *head, so that a chain keeps the order
// in which its members were made.
template <typename Linked>
void rt_AppendToChain(Linked** head, Linked* item) {
  Linked** tail = head;
  while (*tail != nullptr) {
    tail = &(*tail)->next;
  }
  *tail = item;
}

// Frees every variable of the chain starting at head, with its buffers.
void rt_ReleaseLogVars(LogVar* head);
