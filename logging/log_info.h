// The logging configuration a model registers, signal group descriptions, and the set
// that owns every log variable of a run.
#pragma once

#include <cstdint>

#include "logging/log_plan.h"

struct DataTypeConvert;
struct LogVar;
struct StructLogVar;
struct LogVarSet;

// The log's formats, the values of LogInfo's format: matrix log variables, structure log
// variables, or structure log variables that each keep a time of their own. Any other value
// acts as the structure format.
enum : int32_t {
  kFormatMatrix = 0,
  kFormatStructure = 1,
  kFormatStructureWithTime = 2,
};

// The format decides which member of an AnyLogVar is live.
inline bool rt_IsMatrixFormat(int32_t format) { return format == kFormatMatrix; }

// Description of a group of logged signals; per-signal arrays have count entries.
struct SignalInfo {
  int32_t count;
  const int32_t* widths;
  const int32_t* dimCounts;     // null: 1 each
  const int32_t* dimensions;    // all signals' dimensions, one after another
  const int32_t* typeIds;       // null: 0 (double)
  const int32_t* complexity;    // null: all real
  const int32_t* framed;        // null: none framed
  const char* const* labels;
  const char* title;
  const int32_t* titleLengths;
  const int32_t* plotStyles;
  const char* const* blockNames;
  const uint8_t* inReferencedModel;
  const DataTypeConvert* conversions;  // null: no conversion
};

// What is logged, under which names, and where its data lie.
struct LogInfo {
  LogVarSet* logVarSet;
  const void* const* statePtrs;
  const void* const* outputPtrs;
  const void* const* extraPtrs;
  int32_t format;      // kFormatMatrix, kFormatStructure or kFormatStructureWithTime
  int32_t rowLimit;    // 0: no limit
  int32_t decimation;
  const char* nameModifier;  // prefix, or suffix when it starts with '_'; null or "none": none
  const char* timeName;
  const char* statesName;
  const char* finalStatesName;
  const char* outputNames;   // comma-separated
  const char* extraName;
  const SignalInfo* stateInfo;
  const SignalInfo* outputInfo;  // one record per output variable created
  const SignalInfo* extraInfo;
};

// A matrix variable in the matrix format, a structure log variable in the others.
union AnyLogVar {
  LogVar* matrix;
  StructLogVar* structure;
};

// Every log variable of one run. The single-variable fields point into the two chains,
// through which alone variables are released. The plan says what each step appends where; it
// is made once every variable exists.
struct LogVarSet {
  LogVar* timeVar;
  AnyLogVar statesVar;
  StructLogVar* extraVar;
  int32_t outputCount;
  AnyLogVar* outputVars;
  AnyLogVar finalStatesVar;
  LogVar* logVarList;
  StructLogVar* structLogVarList;
  LogPlan plan;
};

// The outputs. A single output name and several names differ in this alone:
// - a single name is one variable that takes every signal of its description, and
//   outputPtrs holds one entry per signal it takes (in the matrix format the variable takes
//   its whole row as one block, so there is one entry);
// - several names give one variable for each name whose entry in outputPtrs is not null,
//   and that variable takes its description's first signal from that entry.
// Either way the signals take the entries that are not null, in order, and a signal with no
// entry left receives nothing.
inline bool rt_IsSingleOutput(const LogVarSet* set) { return set->outputCount == 1; }

inline bool rt_IsLogVarMade(const AnyLogVar& var, bool matrix) {
  return matrix ? var.matrix != nullptr : var.structure != nullptr;
}
