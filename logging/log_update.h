// Appending samples to a log variable: decimation, row advance, frames, complex parts,
// type conversion, wrapping and growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "logging/log_var.h"

// rt_AppendLogVarSample for frames, complex values and conversions: element by element.
void rt_AppendLogVarElements(LogVar* var, const void* data);

// Appends at most one row gathered from nSegments memory segments, taken in order.
void rt_AppendLogVarSegments(LogVar* var, const void* const* segments, const int32_t* counts,
                             int32_t nSegments);

// Enlarges a full growable variable by 1024 rows, or ends the process with status 1.
void rt_ExtendLogVar(LogVar* var);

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
      var->nextRow = 0;
      // Finalising needs only to know that the buffer wrapped; the count is for the
      // warnings, and stops at its limit rather than wrap back to 0.
      if (var->wrapCount != kMaxWrapCount) {
        ++var->wrapCount;
      }
    }
  }
}

inline void rt_AdvanceLogRow(LogVar* var) { rt_AdvanceLogRow(var, var->nextRow, var->nRows); }

// rt_AppendLogVarSample for a variable made without frames, complex values or conversion:
// a sample is one row of rowBytes bytes, stored as it comes. The time variables are made so
// and append their one double through here.
inline void rt_AppendLogVarRow(LogVar* var, const void* data, size_t rowBytes) {
  if (!rt_KeepLogSample(var)) {
    return;
  }
  const int32_t row = var->nextRow;
  const int32_t nRows = var->nRows;
  std::memcpy(static_cast<unsigned char*>(var->realData) + static_cast<size_t>(row) * rowBytes,
              data, rowBytes);
  rt_AdvanceLogRow(var, row, nRows);
}

// A variable whose samples are stored as they come: one row a call, no imaginary part, no
// conversion. Tested in one go, as nearly every logged signal is such a variable.
inline bool rt_IsPlainLogVar(const LogVar* var) {
  return (static_cast<uint32_t>(var->frameLength ^ 1) | var->complexFlag |
          static_cast<uint32_t>(var->typeConvert.conversionNeeded)) == 0;
}

// Appends up to frameLength rows from one block of values (column after column).
inline void rt_AppendLogVarSample(LogVar* var, const void* data) {
  if (!rt_IsPlainLogVar(var)) {
    rt_AppendLogVarElements(var, data);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(var->nCols) * var->elementSize;
  if (rowBytes == sizeof(double)) {
    // A scalar double, or a row as small: a copy of known size is a load and a store, where
    // a library call would cost more than the copy.
    rt_AppendLogVarRow(var, data, sizeof(double));
  } else {
    rt_AppendLogVarRow(var, data, rowBytes);
  }
}
