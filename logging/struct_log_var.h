// Structure log variables: a group of signals, optionally with time, written as a struct.
#pragma once

#include <cstdint>

#include "logging/log_var.h"

struct LogInfo;
struct SignalInfo;

inline constexpr int32_t kStructFieldCount = 3;
inline constexpr int32_t kSignalsFieldCount = 5;

// Field names of the written struct ("time", "signals", "blockName"), and of each element of
// its "signals" field without and with block names; a struct uses its first nFields slots.
extern const char kStructFieldNames[kStructFieldCount][kNameSize];
extern const char kSignalsFieldNames[kSignalsFieldCount][kNameSize];
extern const char kSignalsFieldNamesWithBlockNames[kSignalsFieldCount][kNameSize];

// The "signals" field: a 1 x numSignals struct array.
struct SignalsStruct {
  int32_t nFields;
  const char (*fieldNames)[kNameSize];
  int32_t numSignals;
  LogVar* valueVars;                      // one unregistered "values" variable per signal
  LogVarHeader* dimensionItems;           // numSignals items each, data right after them
  LogVarHeader* labelItems;
  LogVarHeader* plotStyleItems;
  LogVarHeader* titleItems;
  LogVarHeader* blockNameItems;
  LogVarHeader* inReferencedModelItems;
};

struct StructLogVar {
  char name[kNameSize];
  int32_t nFields;
  uint8_t logTime;
  LogVarHeader* timeItem;  // a LogVar when logTime is 1, else an empty placeholder item
  SignalsStruct signalsStruct;
  LogVarHeader* blockNameItem;
  StructLogVar* next;
};

// Creates a structure log variable and appends it to the set's structLogVarList; null after
// a failure, with *errorSlot set.
[[nodiscard]] StructLogVar* rt_CreateStructLogVar(LogInfo* info, double finalTime, double stepSize,
                                                  const char** errorSlot, const char* name,
                                                  int32_t logTime, int32_t rowLimit,
                                                  int32_t decimation, double sampleTime,
                                                  const SignalInfo* signalInfo,
                                                  const char* blockName);

// The same operation under its second public name.
[[nodiscard]] StructLogVar* rt_NewStructLogVar(LogInfo* info, double finalTime, double stepSize,
                                               const char** errorSlot, const char* name,
                                               int32_t logTime, int32_t rowLimit,
                                               int32_t decimation, double sampleTime,
                                               const SignalInfo* signalInfo,
                                               const char* blockName);

// Fills var->signalsStruct from signalInfo; null on success, else the error text.
[[nodiscard]] const char* rt_BuildSignalsStruct(LogInfo* info, double finalTime, double stepSize,
                                                const char** errorSlot, StructLogVar* var,
                                                int32_t rowLimit, int32_t decimation,
                                                double sampleTime, const SignalInfo* signalInfo);

// Appends one sample: the time (when logged) and every signal from one block of data, in
// which each signal takes what rt_AppendLogVarSample reads for it (frames of elements of the
// incoming width, pairs when complex).
void rt_UpdateStructLogVar(StructLogVar* var, const double* time, const void* data);

// Frees every structure log variable of the chain with everything it owns.
void rt_FreeStructLogVars(StructLogVar* head);
