// The logging configuration a model registers, signal group descriptions, and the set
// that owns every log variable of a run.
#pragma once

#include <cstdint>

struct DataTypeConvert;
struct LogVar;
struct StructLogVar;
struct LogVarSet;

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
  int32_t format;      // 0 matrix, 1 structure, 2 structure with time; other non-zero: 1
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

// A matrix variable in format 0, a structure log variable in the other formats.
union AnyLogVar {
  LogVar* matrix;
  StructLogVar* structure;
};

// Every log variable of one run. The single-variable fields point into the two chains,
// through which alone variables are released.
struct LogVarSet {
  LogVar* timeVar;
  AnyLogVar statesVar;
  StructLogVar* extraVar;
  int32_t outputCount;
  AnyLogVar* outputVars;
  AnyLogVar finalStatesVar;
  LogVar* logVarList;
  StructLogVar* structLogVarList;
};
