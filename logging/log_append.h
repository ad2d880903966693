// Appending samples to a log variable: decimation, row advance, frames, complex parts,
// type conversion, wrapping and growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "logging/log_var.h"

// rt_AppendLogVarSample for variables of kind kAppendByElement: frames, complex values,
// conversions and decimation, element by element.
void rt_AppendLogVarElements(LogVar* var, const void* data);

// Appends at most one row gathered from nSegments memory segments, taken in order.
void rt_AppendLogVarSegments(LogVar* var, const void* const* segments, const int32_t* counts,
                             int32_t nSegments);

// Enlarges a full growable variable by 1024 rows, or ends the process with status 1.
void rt_ExtendLogVar(LogVar* var);

// The width of one incoming element: the source type's under a conversion, else the stored one.
inline size_t rt_LogSourceWidth(const LogVar* var) {
  return var->typeConvert.conversionNeeded != 0 ? rt_TypeElementSize(var->typeConvert.sourceType)
                                                : var->elementSize;
}

// The bytes rt_AppendLogVarSample reads from its block: frames of nCols incoming elements,
// pairs when complex.
inline size_t rt_LogSampleBytes(const LogVar* var) {
  const size_t parts = var->complexFlag != 0 ? 2 : 1;
  return rt_LogSourceWidth(var) * parts * static_cast<size_t>(var->nCols) *
         static_cast<size_t>(var->frameLength);
}

// The decimation step: true when this sample is to be kept. The counter starts at -1 so that
// the first sample a variable ever receives is kept.
inline bool rt_KeepLogSample(LogVar* var) {
  if (var->decimation == 1) {
    var->decimationCounter = 0;
    return true;
  }
  const int32_t counter = ++var->decimationCounter;
  if (counter % var->decimation != 0) {
    return false;
  }
  var->decimationCounter = 0;
  return true;
}

// Past the last row of a buffer that may not grow: back to row 0, counting the wrap.
inline void rt_WrapLogRow(LogVar* var) {
  var->nextRow = 0;
  // Finalising needs only to know that the buffer wrapped; the count is for the warnings,
  // and stops at its limit rather than wrap back to 0.
  if (__builtin_add_overflow(var->wrapCount, 1, &var->wrapCount)) {
    var->wrapCount = kMaxWrapCount;
  }
}

// On from row, just written, to the next one; past the last row the buffer grows or wraps.
// The fields are passed in as read before the row was written: the row's bytes may be
// stored as any type, so the compiler would otherwise read them again.
inline void rt_AdvanceLogRow(LogVar* var, int32_t row, int32_t nRows) {
  const int32_t next = row + 1;
  var->nextRow = next;
  if (next == nRows) {
    if (var->mayGrow == 1) {
      rt_ExtendLogVar(var);
    } else {
      rt_WrapLogRow(var);
    }
  }
}

inline void rt_AdvanceLogRow(LogVar* var) { rt_AdvanceLogRow(var, var->nextRow, var->nRows); }

// rt_AdvanceLogRow for a buffer that may not grow (mayGrow 0). Nothing on its way calls a
// function, so a loop of such appends keeps its values in registers.
inline void rt_AdvanceFixedLogRow(LogVar* var, int32_t row) {
  const int32_t next = row + 1;
  var->nextRow = next;
  if (next == var->nRows) {
    rt_WrapLogRow(var);
  }
}

// A row index or count, never negative, as an offset: taken as unsigned, it needs no sign
// extension.
inline size_t rt_LogIndex(int32_t n) { return static_cast<uint32_t>(n); }

// The double at data, which may lie at any address.
inline double rt_ReadLogDouble(const void* data) {
  double value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// Puts value in the next row of a variable of kind kAppendOneDouble, which keeps every sample,
// and returns that row, for the caller to move on from. The store is typed: the compiler then
// knows that it changes no field of a variable, and reads none of them again.
inline int32_t rt_PutLogDouble(LogVar* var, double value) {
  const int32_t row = var->nextRow;
  static_cast<double*>(var->realData)[rt_LogIndex(row)] = value;
  var->decimationCounter = 0;
  return row;
}

// Stores the sample of a variable of kind kAppendOneDouble.
inline void rt_StoreLogDouble(LogVar* var, double value) {
  const int32_t row = rt_PutLogDouble(var, value);
  rt_AdvanceLogRow(var, row, var->nRows);
}

// Stores the sample of a variable of kind kAppendRow.
inline void rt_StoreLogRow(LogVar* var, const void* data) {
  const int32_t row = var->nextRow;
  const int32_t nRows = var->nRows;
  const size_t rowBytes = rt_LogIndex(var->nCols) * var->elementSize;
  std::memcpy(static_cast<unsigned char*>(var->realData) + rt_LogIndex(row) * rowBytes, data,
              rowBytes);
  var->decimationCounter = 0;
  rt_AdvanceLogRow(var, row, nRows);
}

// Appends up to frameLength rows from one block of values (column after column). The kind
// fixed at creation says in one test how the block is stored; most logged signals are one
// double, tested for first.
inline void rt_AppendLogVarSample(LogVar* var, const void* data) {
  const uint8_t kind = var->appendKind;
  if (kind == kAppendOneDouble) {
    rt_StoreLogDouble(var, rt_ReadLogDouble(data));
  } else if (kind == kAppendByElement) {
    rt_AppendLogVarElements(var, data);
  } else {
    rt_StoreLogRow(var, data);
  }
}
