// The appends that go element by element (frames, complex values, conversions, decimation),
// appends from memory segments, and growing a full buffer.
#include "logging/log_append.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logging/log_alloc.h"
#include "logging/log_var.h"

namespace {

// A full buffer grows by this fixed number of rows each time, not by a factor: 1024 rows become
// 2048, then 3072.
constexpr int32_t kGrowthRows = 1024;
constexpr double kTwoTo31 = 2147483648.0;
constexpr uint32_t kTwoTo31Bits = 2147483648u;
// What an unreadable source type converts to, in both parts.
constexpr double kUnknownSourceValue = -0.12345678987654;

// Truncation toward zero that saturates at the int32 range and maps NaN to 0, so that no
// input reaches the undefined float-to-integer conversion.
int32_t TruncateSigned(double v) {
  if (std::isnan(v)) {
    return 0;
  }
  // The bound itself is caught here because 2147483648 is one more than an int32 can hold;
  // infinities end in this test or the next one.
  if (v >= kTwoTo31) {
    return INT32_MAX;
  }
  if (v <= -kTwoTo31) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(v);
}

uint32_t TruncateUnsigned(double v) {
  if (v >= kTwoTo31) {
    return static_cast<uint32_t>(TruncateSigned(v - kTwoTo31)) + kTwoTo31Bits;
  }
  return static_cast<uint32_t>(TruncateSigned(v));
}

// The two's-complement pattern of S(v); narrower signed types keep its low bits.
uint32_t SignedBits(double v) { return static_cast<uint32_t>(TruncateSigned(v)); }

// The bytes are copied out rather than read through a cast pointer, so src needs no alignment for
// T. Each source type used here fits a double exactly.
template <typename T>
double ReadAs(const unsigned char* src) {
  T value;
  std::memcpy(&value, src, sizeof(T));
  return static_cast<double>(value);
}

template <typename T>
void WriteAs(unsigned char* dest, T value) {
  std::memcpy(dest, &value, sizeof(T));
}

// Computes slope * x * 2^exponent + bias: with slope 0.5, exponent 3 and bias 1, a stored 6
// becomes 3, then 24, then 25. An unknown source type skips the scaling altogether.
double ConvertedValue(const DataTypeConvert& convert, const unsigned char* src) {
  double x = 0.0;
  switch (convert.sourceType) {
    case kTypeDouble: x = ReadAs<double>(src); break;
    case kTypeSingle: x = ReadAs<float>(src); break;
    case kTypeInt8: x = ReadAs<int8_t>(src); break;
    case kTypeUint8: x = ReadAs<uint8_t>(src); break;
    case kTypeInt16: x = ReadAs<int16_t>(src); break;
    case kTypeUint16: x = ReadAs<uint16_t>(src); break;
    case kTypeInt32: x = ReadAs<int32_t>(src); break;
    case kTypeUint32: x = ReadAs<uint32_t>(src); break;
    case kTypeBoolean: x = ReadAs<uint8_t>(src); break;
    default: return kUnknownSourceValue;
  }
  const double scaled = convert.slope * x;
  return std::ldexp(scaled, convert.exponent) + convert.bias;
}

void StoreConverted(int32_t loggedType, double v, unsigned char* dest) {
  switch (loggedType) {
    case kTypeDouble: WriteAs<double>(dest, v); break;
    case kTypeSingle: WriteAs<float>(dest, static_cast<float>(v)); break;
    case kTypeInt8: WriteAs<uint8_t>(dest, static_cast<uint8_t>(SignedBits(v))); break;
    case kTypeUint8: WriteAs<uint8_t>(dest, static_cast<uint8_t>(TruncateUnsigned(v))); break;
    case kTypeInt16: WriteAs<uint16_t>(dest, static_cast<uint16_t>(SignedBits(v))); break;
    case kTypeUint16: WriteAs<uint16_t>(dest, static_cast<uint16_t>(TruncateUnsigned(v))); break;
    case kTypeInt32: WriteAs<int32_t>(dest, TruncateSigned(v)); break;
    case kTypeUint32: WriteAs<uint32_t>(dest, TruncateUnsigned(v)); break;
    case kTypeBoolean: WriteAs<uint8_t>(dest, v != 0.0 ? 1 : 0); break;
    default: break;
  }
}

// Ends the process with status 1, so callers may go on after their null check without a path for
// failure. The sizes are in bytes, for one part of the variable.
[[noreturn]] void FailExtend(const LogVar* var, const char* part, double currentSize,
                             double requestedSize) {
  std::fprintf(stderr, "*** Memory allocation error.\n");
  std::fprintf(stderr,
               "    varName          = %s%s\n"
               "    nRows            = %d\n"
               "    nCols            = %d\n"
               "    elementSize      = %lu\n"
               "    Current Size     = %.16g\n"
               "    Failed resize    = %.16g\n\n",
               var->name, part, var->nRows, var->nCols,
               static_cast<unsigned long>(var->elementSize), currentSize, requestedSize);
  std::exit(1);
}

}  // namespace

// Takes a block of frameLength samples stored column by column and writes each kept sample as one
// row of the log. Whether to keep is asked per sample, not per block, and a rejected one uses up
// no row.
void rt_AppendLogVarElements(LogVar* var, const void* data) {
  const unsigned char* block = static_cast<const unsigned char*>(data);
  const int32_t frameLength = var->frameLength;
  const int32_t nCols = var->nCols;
  const size_t elementSize = var->elementSize;
  const bool isComplex = var->complexFlag != 0;
  const DataTypeConvert& convert = var->typeConvert;
  // The size of an element in the source, which can differ from elementSize once a conversion
  // changes the type. Complex sources hold each real part directly followed by its imaginary part,
  // hence the doubled stride.
  const size_t width = rt_LogSourceWidth(var);
  const size_t stride = isComplex ? 2 * width : width;

  for (int32_t i = 0; i < frameLength; ++i) {
    if (!rt_KeepLogSample(var)) {
      continue;
    }
    // Worked out again for every kept sample, since the row moves on and growing a buffer can
    // change its address.
    const size_t rowStart = static_cast<size_t>(var->nextRow) * static_cast<size_t>(nCols);
    unsigned char* realRow = static_cast<unsigned char*>(var->realData) + rowStart * elementSize;
    unsigned char* imagRow =
        isComplex ? static_cast<unsigned char*>(var->imagData) + rowStart * elementSize : nullptr;
    for (int32_t j = 0; j < nCols; ++j) {
      // With frameLength 4, sample 1 of column 2 is element 1 + 4 * 2 = 9 of the block.
      const unsigned char* src =
          block + (static_cast<size_t>(i) + static_cast<size_t>(frameLength) * j) * stride;
      unsigned char* realDest = realRow + static_cast<size_t>(j) * elementSize;
      // The plain copy relies on source and stored elements having the same size, as it finds the
      // imaginary part at elementSize.
      if (convert.conversionNeeded == 0) {
        std::memcpy(realDest, src, elementSize);
        if (isComplex) {
          std::memcpy(imagRow + static_cast<size_t>(j) * elementSize, src + elementSize,
                      elementSize);
        }
      } else {
        StoreConverted(convert.loggedType, ConvertedValue(convert, src), realDest);
        if (isComplex) {
          StoreConverted(convert.loggedType, ConvertedValue(convert, src + width),
                         imagRow + static_cast<size_t>(j) * elementSize);
        }
      }
    }
    rt_AdvanceLogRow(var);
  }
}

// Gathers one row from several pieces laid end to end: with counts 2 and 3 and 8-byte elements,
// the second piece lands 16 bytes into the row. The counts must together not exceed nCols. No type
// conversion is applied, so the segments must already hold the logged type.
void rt_AppendLogVarSegments(LogVar* var, const void* const* segments, const int32_t* counts,
                             int32_t nSegments) {
  if (!rt_KeepLogSample(var)) {
    return;
  }
  const int32_t row = var->nextRow;
  const int32_t nRows = var->nRows;
  const size_t elementSize = var->elementSize;
  const size_t rowOffset =
      static_cast<size_t>(row) * static_cast<size_t>(var->nCols) * elementSize;
  unsigned char* realDest = static_cast<unsigned char*>(var->realData) + rowOffset;
  if (var->complexFlag == 0) {
    for (int32_t s = 0; s < nSegments; ++s) {
      const size_t bytes = static_cast<size_t>(counts[s]) * elementSize;
      std::memcpy(realDest, segments[s], bytes);
      realDest += bytes;
    }
  } else {
    // Counts are in complex values here, and the interleaved pairs must be split one at a time
    // into the two buffers.
    unsigned char* imagDest = static_cast<unsigned char*>(var->imagData) + rowOffset;
    for (int32_t s = 0; s < nSegments; ++s) {
      const unsigned char* src = static_cast<const unsigned char*>(segments[s]);
      for (int32_t e = 0; e < counts[s]; ++e) {
        std::memcpy(realDest, src, elementSize);
        std::memcpy(imagDest, src + elementSize, elementSize);
        realDest += elementSize;
        imagDest += elementSize;
        src += 2 * elementSize;
      }
    }
  }
  rt_AdvanceLogRow(var, row, nRows);
}

// Rows lie one after another, so lengthening the buffer leaves the existing ones in place; the
// added rows are not initialised.
void rt_ExtendLogVar(LogVar* var) {
  // Added in 64 bits so that the sum cannot overflow before it is compared with kMaxRows.
  const int64_t newRows = static_cast<int64_t>(var->nRows) + kGrowthRows;
  const double currentSize = static_cast<double>(var->nRows) * var->nCols * var->elementSize;
  const double requestedSize = static_cast<double>(newRows) * var->nCols * var->elementSize;
  const bool isComplex = var->complexFlag != 0;
  const size_t bytes =
      static_cast<size_t>(newRows) * static_cast<size_t>(var->nCols) * var->elementSize;

  // Passing the row limit is reported just like a failed allocation, without trying one.
  void* real = newRows > kMaxRows ? nullptr : rt_Resize(var->realData, bytes);
  if (real == nullptr) {
    FailExtend(var, isComplex ? " (real part)" : "", currentSize, requestedSize);
  }
  // Stored at once, because the resize may have freed the old block.
  var->realData = real;
  if (isComplex) {
    void* imag = rt_Resize(var->imagData, bytes);
    if (imag == nullptr) {
      FailExtend(var, " (complex part)", currentSize, requestedSize);
    }
    var->imagData = imag;
  }
  // Raised only after every part has grown, so nRows never promises rows that a buffer lacks.
  var->nRows = static_cast<int32_t>(newRows);
}
