// Matrix log variables: the data type table, names, sizing a buffer for the run, creation and
// release.
#include "logging/log_var.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "resultfile/kav_format.h"

namespace {

// A boolean is written as unsigned 8-bit, with the logical flag.
constexpr int32_t kArrayClasses[kTypeCount] = {kClassDouble, kClassSingle, kClassInt8,
                                               kClassUint8,  kClassInt16,  kClassUint16,
                                               kClassInt32,  kClassUint32, kClassUint8};

constexpr int32_t kDefaultBufferRows = 1024;
// INT32_MAX is exact as a double, so comparing a row count with it before the cast loses nothing.
constexpr double kMaxRowsAsDouble = kMaxRows;
constexpr double kPlusInfinity = std::numeric_limits<double>::infinity();
// Sizes from here on cannot be described by the 32-bit byte counts of the results file.
constexpr double kSizeLimit = 4294967295.0;

// Sample time markers: the final time as period, and two ways of saying "the base step".
constexpr double kSampleAtFinalTime = -2.0;
constexpr double kSampleInherited = -1.0;
constexpr double kSampleContinuous = 0.0;

// Guards the two tables that are indexed by type id.
bool IsKnownType(int32_t typeId) { return typeId >= 0 && typeId < kTypeCount; }

// NaN fails every comparison here and infinity the finite test, so neither gets as far as the row
// calculation.
bool IsSupportedSampleTime(double sampleTime) {
  return (sampleTime > 0.0 && std::isfinite(sampleTime)) || sampleTime == kSampleAtFinalTime ||
         sampleTime == kSampleInherited || sampleTime == kSampleContinuous;
}

// dest needs room + 1 bytes, as the terminator comes on top of room. With a room of 0 only the
// terminator is written.
void CopyTruncated(char* dest, const char* src, size_t room) {
  size_t n = std::strlen(src);
  if (n > room) {
    n = room;
  }
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// With mayGrow at 0 a full buffer wraps to row 0 and overwrites its oldest rows; at 1 it is
// enlarged instead.
struct RowCount {
  int32_t rows;
  int32_t defaultBuffer;
  int32_t mayGrow;
  const char* refusal;  // non-null when the arguments cannot give a buffer of at least one row
};

// The rows a variable is made with. It prints the default-buffer notice itself, on standard
// output, when a run without a final time or row limit leaves it to choose: that notice is
// part of sizing, and comes before anything is allocated whether or not creation then fails.
RowCount ComputeRowCount(double finalTime, double stepSize, double sampleTime, int32_t rowLimit,
                         int32_t decimation, int32_t frameLength, const char* name) {
  RowCount result{0, 0, 0, nullptr};
  // Negative, NaN and infinite final times all fail this test and the one for 0, so the row limit
  // or the default size decides for them.
  if (finalTime > 0.0 && finalTime != kPlusInfinity) {
    double period = sampleTime;
    // With the final time as period the calculation below gives 2 rows, one at time 0 and one at
    // the end.
    if (sampleTime == kSampleAtFinalTime) {
      period = finalTime;
    } else if (sampleTime == kSampleInherited || sampleTime == kSampleContinuous) {
      period = stepSize;
    }
    // stepSize arrives here unchecked when it stands in for the period. The negated comparison
    // catches NaN as well as negative values.
    if (!(period >= 0.0) || !std::isfinite(period)) {
      result.refusal = "the sample period is negative or not finite";
      return result;
    }
    if (period == 0.0) {
      if (rowLimit < 0) {
        result.refusal = "a negative row limit leaves no row for a sample period of 0";
        return result;
      }
      // Added in 64 bits, as the largest limit plus 1 would overflow 32. A limit of 0 gives one
      // row that may grow; a limit of 5 gives 6 here, which the limit test below cuts to 5 without
      // growth.
      const int64_t rows = static_cast<int64_t>(rowLimit) + 1;
      result.rows = rows > kMaxRows ? kMaxRows : static_cast<int32_t>(rows);
      result.mayGrow = 1;
    } else {
      // Counts the sample at time 0 too, and one more when the final time lies past the last whole
      // period. Final time 10 with period 4: floor(2.5) + 1 = 3, and 10 > 8 makes it 4.
      double n = std::floor(finalTime / period) + 1.0;
      if (finalTime > period * (n - 1.0)) {
        n = n + 1.0;
      }
      n = n * frameLength;
      // Rounds up, together with the truncating cast below. 4 samples of frame length 2 are 8
      // rows; with decimation 3, 8 / 3 = 2.67 becomes 3.67 and is stored as 3.
      double q = n / decimation;
      if (q != std::floor(q)) {
        q = q + 1.0;
      }
      // Compared before the cast, since converting a double outside the int32_t range is
      // undefined.
      result.rows = q <= kMaxRowsAsDouble ? static_cast<int32_t>(q) : kMaxRows;
    }
    if (rowLimit > 0 && rowLimit < result.rows) {
      result.rows = rowLimit;
      result.mayGrow = 0;
    }
  } else if (finalTime == 0.0) {
    // A run that ends at time 0 takes one sample, which is one whole frame.
    result.rows = frameLength;
    if (rowLimit > 0 && rowLimit < result.rows) {
      result.rows = rowLimit;
    }
  } else if (rowLimit > 0) {
    // The end of the run is unknown, so the limit is the size; the buffer then wraps and keeps the
    // newest rows.
    result.rows = rowLimit;
  } else {
    result.rows = kDefaultBufferRows;
    result.defaultBuffer = 1;
    std::printf("*** Using a default buffer of size %d for logging variable %s\n",
                kDefaultBufferRows, name);
  }
  return result;
}

// Arguments that no caller of this system passes; refused before anything is sized.
const char* ShapeRefusal(const DataTypeConvert* convert, int32_t dataTypeId, int32_t isFramed,
                         int32_t nCols, int32_t dimCount, const int32_t* dimensions,
                         int32_t decimation, double sampleTime) {
  // The decimation divides the row count and is the modulus in rt_KeepLogSample, so 0 must not
  // pass.
  if (decimation < 1) {
    return "the decimation must be at least 1";
  }
  if (!IsSupportedSampleTime(sampleTime)) {
    return "the sample time is neither a positive period nor -2, -1 or 0";
  }
  // The record has room for two dimensions, and rt_NewLogVar copies dimCount of them.
  if (dimCount < 1 || dimCount > 2) {
    return "a sample must have 1 or 2 dimensions";
  }
  // For framed data the columns come from dimensions[1], and nCols is not looked at.
  if (isFramed) {
    if (dimCount != 2) {
      return "framed data needs the dimensions [frame length, columns]";
    }
    if (dimensions[0] < 1 || dimensions[1] < 0) {
      return "the frame length must be at least 1 and the columns not negative";
    }
  } else if (nCols < 0) {
    return "the column count must not be negative";
  }
  // The buffer is sized by the element size of dataTypeId, while a conversion stores elements of
  // loggedType; the two must agree.
  if (convert != nullptr && convert->conversionNeeded != 0 && convert->loggedType != dataTypeId) {
    return "the conversion must store the variable's own data type";
  }
  return nullptr;
}

// size is a double so that a requirement beyond 32 bits still prints correctly.
void PrintDetails(const char* name, int32_t rows, int32_t cols, uint32_t elementSize,
                  const char* sizeLabel, double size) {
  std::fprintf(stderr,
               "*** Details:\n"
               "       varName         = %s\n"
               "       nRows           = %d\n"
               "       nCols           = %d\n"
               "       elementSize     = %lu\n"
               "       %s = %.16g\n\n",
               name, rows, cols, static_cast<unsigned long>(elementSize), sizeLabel, size);
}

// Decided once here, from settings that no append changes.
uint8_t AppendKindOf(const LogVar* var) {
  if (var->frameLength != 1 || var->complexFlag != 0 || var->typeConvert.conversionNeeded != 0 ||
      var->decimation != 1) {
    return kAppendByElement;
  }
  // A row of one double has its own kind, so that its append can be a single typed store.
  return var->dataTypeId == kTypeDouble && var->nCols == 1 ? kAppendOneDouble : kAppendRow;
}

}  // namespace

uint32_t rt_TypeElementSize(int32_t typeId) {
  return IsKnownType(typeId) ? kTypeElementSizes[typeId] : 0;
}

int32_t rt_TypeArrayClass(int32_t typeId) {
  return IsKnownType(typeId) ? kArrayClasses[typeId] : 0;
}

void rt_SetupTypeConvert(DataTypeConvert* target, const DataTypeConvert* given, int32_t typeId) {
  if (given != nullptr) {
    *target = *given;
    return;
  }
  // These values make the conversion formula an identity: 1 * x * 2^0 + 0 = x.
  target->conversionNeeded = 0;
  target->loggedType = typeId;
  target->sourceType = typeId;
  target->slope = 1.0;
  target->exponent = 0;
  target->bias = 0.0;
}

void rt_ModifyLogVarName(const LogInfo* info, const char* name, char result[kNameSize]) {
  const char* modifier = info != nullptr ? info->nameModifier : nullptr;
  if (modifier == nullptr || std::strcmp(modifier, "none") == 0) {
    CopyTruncated(result, name, kMaxNameLength);
    return;
  }
  // A modifier that starts with an underscore goes after the name, any other goes before it: "_a"
  // turns "x" into "x_a", and "a_" turns it into "a_x".
  const bool isSuffix = modifier[0] == '_';
  const char* first = isSuffix ? name : modifier;
  const char* second = isSuffix ? modifier : name;
  CopyTruncated(result, first, kMaxNameLength);
  // The second part gets only the room the first has left. A name of 60 characters with the suffix
  // "_run1" leaves 3, so the result ends in "_ru".
  const size_t used = std::strlen(result);
  CopyTruncated(result + used, second, kMaxNameLength - used);
}

// Checks and sizing come before any allocation, and linking comes last, so a failure has only its
// own blocks to undo and never leaves a half-made variable in the set.
LogVar* rt_NewLogVar(LogInfo* info, double finalTime, double stepSize, const char** errorSlot,
                     const char* name, int32_t dataTypeId, const DataTypeConvert* convert,
                     int32_t isComplex, int32_t isFramed, int32_t nCols, int32_t dimCount,
                     const int32_t* dimensions, int32_t rowLimit, int32_t decimation,
                     double sampleTime, int32_t registerVar) {
  const char* refusal = ShapeRefusal(convert, dataTypeId, isFramed, nCols, dimCount, dimensions,
                                     decimation, sampleTime);
  const uint32_t elementSize = rt_TypeElementSize(dataTypeId);
  // dimensions is read only once ShapeRefusal has accepted the arguments.
  const int32_t frameLength = (refusal == nullptr && isFramed) ? dimensions[0] : 1;
  RowCount count{0, 0, 0, refusal};
  if (refusal == nullptr) {
    count = ComputeRowCount(finalTime, stepSize, sampleTime, rowLimit, decimation, frameLength,
                            name);
  }
  if (count.refusal != nullptr) {
    std::fprintf(stderr, "*** Cannot log variable %s: %s.\n", name, count.refusal);
    *errorSlot = kInvalidLoggingConfig;
    return nullptr;
  }
  const int32_t rows = count.rows;
  const int32_t cols = isFramed ? dimensions[1] : nCols;

  // Multiplied as doubles, where 32-bit integers could overflow. 1000000 rows of 600 doubles need
  // 4.8e9 bytes and are refused; 500 columns need 4.0e9 and pass.
  const double required = static_cast<double>(elementSize) * rows * cols;
  if (required >= kSizeLimit) {
    std::fprintf(stderr,
                 "\n*** Memory required to log variable '%s' is too\n"
                 "    big. Use the 'Limit rows to last:' and (or)\n"
                 "    'Decimation:' options to reduce the required\n"
                 "    memory size.\n",
                 name);
    PrintDetails(name, rows, cols, elementSize, "Bytes Required ", required);
    *errorSlot = kMemoryAllocationError;
    return nullptr;
  }

  // Zeroed, so imagData stays null for a real variable and an unused second dimension stays 0.
  LogVar* var = static_cast<LogVar*>(rt_AllocZeroed(1, sizeof(LogVar)));
  if (var == nullptr) {
    std::fprintf(stderr, "*** Error allocating memory for logging %s\n", name);
    *errorSlot = kMemoryAllocationError;
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(cols) * elementSize;
  var->realData = rt_Alloc(bytes);
  if (var->realData == nullptr) {
    std::fprintf(stderr, "*** Error allocating memory for the circular buffer\n");
    PrintDetails(name, rows, cols, elementSize, "Bytes Requested", required);
    rt_Release(var);
    *errorSlot = kMemoryAllocationError;
    return nullptr;
  }
  // The imaginary part has a buffer of its own with the same rows and columns, so one row index
  // serves both.
  if (isComplex) {
    var->imagData = rt_Alloc(bytes);
    if (var->imagData == nullptr) {
      std::fprintf(stderr,
                   "*** Error allocating memory for the circular buffer for logging the "
                   "imaginary part of %s\n",
                   name);
      PrintDetails(name, rows, cols, elementSize, "Bytes Requested", required);
      rt_Release(var->realData);
      rt_Release(var);
      *errorSlot = kMemoryAllocationError;
      return nullptr;
    }
  }

  // Only registered variables take the configuration's name modifier. The time and values
  // variables of a structure log are made unregistered and keep their plain field names.
  if (registerVar) {
    rt_ModifyLogVarName(info, name, var->name);
  } else {
    CopyTruncated(var->name, name, kMaxNameLength);
  }
  var->nCols = cols;
  var->nRows = rows;
  // A frame is spread over frameLength rows, so what one row holds is a single dimension of cols
  // elements.
  if (isFramed) {
    var->dimCount = 1;
    var->dimensions[0] = cols;
  } else {
    var->dimCount = dimCount;
    for (int32_t i = 0; i < dimCount; ++i) {
      var->dimensions[i] = dimensions[i];
    }
  }
  var->dataTypeId = dataTypeId;
  var->elementSize = elementSize;
  rt_SetupTypeConvert(&var->typeConvert, convert, dataTypeId);
  var->arrayClass = rt_TypeArrayClass(dataTypeId);
  var->logicalFlag = dataTypeId == kTypeBoolean ? kLogicalFlag : 0;
  var->complexFlag = isComplex ? kComplexFlag : 0;
  var->framed = isFramed;
  var->frameLength = frameLength;
  var->nextRow = 0;
  var->wrapCount = 0;
  var->pointCount = 0;
  var->defaultBuffer = count.defaultBuffer;
  var->mayGrow = count.mayGrow;
  var->decimation = decimation;
  // One below the first count, so that the very first sample is kept (log_append.h).
  var->decimationCounter = -1;
  var->next = nullptr;
  // Has to follow the assignments above, as it reads the frame length, complex flag, conversion,
  // decimation, type and columns from the record.
  var->appendKind = AppendKindOf(var);

  // From here the set's list holds the variable and releases it. An unregistered one, or one made
  // without a set, is left to the caller.
  if (registerVar && info != nullptr && info->logVarSet != nullptr) {
    rt_AppendToChain(&info->logVarSet->logVarList, var);
  }
  return var;
}

void rt_ReleaseLogVars(LogVar* head) {
  while (head != nullptr) {
    // Read before the record that holds it is released.
    LogVar* next = head->next;
    rt_Release(head->realData);
    rt_Release(head->imagData);
    rt_Release(head);
    head = next;
  }
}
