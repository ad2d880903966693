// Appending samples to a log variable: decimation, row advance, frames, complex parts,
// type conversion, wrapping and growth.
#pragma once

#include <cstdint>

struct LogVar;

// Appends up to frameLength rows from one block of values (column after column).
void rt_AppendLogVarSample(LogVar* var, const void* data);

// Appends at most one row gathered from nSegments memory segments, taken in order.
void rt_AppendLogVarSegments(LogVar* var, const void* const* segments, const int32_t* counts,
                             int32_t nSegments);

// Enlarges a full growable variable by 1024 rows, or ends the process with status 1.
void rt_ExtendLogVar(LogVar* var);
