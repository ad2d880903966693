// Appending samples to a log variable: decimation, row advance, frames, complex parts,
// type conversion, wrapping and growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "logging/log_var.h"

// Appends up to frameLength rows from one block of values (column after column).
void rt_AppendLogVarSample(LogVar* var, const void* data);

// Appends at most one row gathered from nSegments memory segments, taken in order.
void rt_AppendLogVarSegments(LogVar* var, const void* const* segments, const int32_t* counts,
                             int32_t nSegments);

// Enlarges a full growable variable by 1024 rows, or ends the process with status 1.
void rt_ExtendLogVar(LogVar* var);

// The decimation step: true when this sample is to be kept.
inline bool rt_KeepLogSample(LogVar* var) {
  const int32_t counter = ++var->decimationCounter;
  if (var->decimation != 1 && counter % var->decimation != 0) {
    return false;
  }
  var->decimationCounter = 0;
  return true;
}

// On to the next row; past the last one the buffer grows or wraps.
inline void rt_AdvanceLogRow(LogVar* var) {
  if (++var->nextRow == var->nRows) {
    if (var->mayGrow == 1) {
      rt_ExtendLogVar(var);
    } else {
      var->nextRow = 0;
      ++var->wrapCount;
    }
  }
}

// rt_AppendLogVarSample for a variable made without frames, complex values or conversion:
// a sample is one row of rowBytes bytes, stored as it comes.
inline void rt_AppendLogVarRow(LogVar* var, const void* data, size_t rowBytes) {
  if (!rt_KeepLogSample(var)) {
    return;
  }
  unsigned char* row =
      static_cast<unsigned char*>(var->realData) + static_cast<size_t>(var->nextRow) * rowBytes;
  std::memcpy(row, data, rowBytes);
  rt_AdvanceLogRow(var);
}
