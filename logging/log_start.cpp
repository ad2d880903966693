#include "logging/log_start.h"

#include <cstdio>
#include <cstring>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "logging/log_update.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"

namespace {

constexpr int32_t kFormatMatrix = 0;
constexpr int32_t kFormatStructureWithTime = 2;
// The final states keep only their latest sample.
constexpr int32_t kFinalStatesRowLimit = 1;
constexpr size_t kMaxNameLength = kNameSize - 1;

bool IsSet(const char* name) { return name != nullptr && name[0] != '\0'; }

// How a format-0 variable lays out the signals of its description.
struct MatrixShape {
  int32_t nCols;
  int32_t dimCount;
  const int32_t* dimensions;  // null: ownDimension, so that copies stay self-contained
  int32_t ownDimension[1];
  int32_t typeId;
  int32_t isComplex;
  const DataTypeConvert* convert;
};

void TakeFirstSignalsType(MatrixShape* shape, const SignalInfo* si) {
  shape->typeId = si->typeIds[0];
  shape->isComplex = si->complexity[0];
  shape->convert = si->conversions != nullptr ? &si->conversions[0] : nullptr;
}

// All signals of the description side by side in one row.
MatrixShape ShapeOfAll(const SignalInfo* si) {
  MatrixShape shape{};
  for (int32_t i = 0; i < si->count; ++i) {
    shape.nCols += si->widths[i];
  }
  if (si->count == 1) {
    shape.dimCount = si->dimCounts[0];
    shape.dimensions = si->dimensions;
  } else {
    shape.dimCount = 1;
    shape.ownDimension[0] = shape.nCols;
  }
  TakeFirstSignalsType(&shape, si);
  return shape;
}

MatrixShape ShapeOfFirst(const SignalInfo* si) {
  MatrixShape shape{};
  shape.nCols = si->widths[0];
  shape.dimCount = si->dimCounts[0];
  shape.dimensions = si->dimensions;
  TakeFirstSignalsType(&shape, si);
  return shape;
}

LogVar* NewMatrixVar(LogInfo* info, double finalTime, double stepSize, const char** errorSlot,
                     const char* name, const MatrixShape& shape, int32_t rowLimit) {
  const int32_t* dimensions = shape.dimensions != nullptr ? shape.dimensions : shape.ownDimension;
  return rt_NewLogVar(info, finalTime, stepSize, errorSlot, name, shape.typeId, shape.convert,
                      shape.isComplex, 0, shape.nCols, shape.dimCount, dimensions, rowLimit,
                      info->decimation, stepSize, 1);
}

StructLogVar* NewStructVar(LogInfo* info, double finalTime, double stepSize,
                           const char** errorSlot, const char* name, int32_t rowLimit,
                           const SignalInfo* si) {
  const int32_t withTime = info->format == kFormatStructureWithTime ? 1 : 0;
  return rt_CreateStructLogVar(info, finalTime, stepSize, errorSlot, name, withTime, rowLimit,
                               info->decimation, stepSize, si, nullptr);
}

const char* FailStart(LogInfo* info, const char** errorSlot) {
  std::fprintf(stderr, "*** Errors occured when starting data logging.\n");
  if (*errorSlot == nullptr) {
    *errorSlot = kMemoryAllocationError;
  }
  LogVarSet* set = info->logVarSet;
  if (set != nullptr) {
    rt_ReleaseLogVars(set->logVarList);
    rt_FreeStructLogVars(set->structLogVarList);
    rt_Release(set->outputVars);
    rt_Release(set);
    info->logVarSet = nullptr;
  }
  return *errorSlot;
}

// A leading, trailing or doubled comma would name a variable with nothing.
bool HasEmptyName(const char* names) {
  const char* start = names;
  for (const char* p = names;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (p == start) {
        return true;
      }
      if (*p == '\0') {
        return false;
      }
      start = p + 1;
    }
  }
}

void AppendStructTime(StructLogVar* var, const double* time) {
  if (var->logTime == 1) {
    rt_AppendLogVarSample(static_cast<LogVar*>(var->timeItem), time);
  }
}

// The time, then signal i from entry i of ptrs.
void AppendStructSignals(StructLogVar* var, const double* time, const void* const* ptrs) {
  AppendStructTime(var, time);
  int32_t i = 0;
  for (LogVar* values = var->signalsStruct.valueVars; values != nullptr; values = values->next) {
    rt_AppendLogVarSample(values, ptrs[i++]);
  }
}

void AppendMatrixOutputs(const LogInfo* info, const LogVarSet* set) {
  int32_t k = 0;
  for (int32_t j = 0; j < set->outputCount; ++j) {
    if (info->outputPtrs[j] != nullptr) {
      rt_AppendLogVarSample(set->outputVars[k++].matrix, info->outputPtrs[j]);
    }
  }
}

void AppendStructOutputs(const LogInfo* info, const LogVarSet* set, const double* time) {
  const void* const* ptrs = info->outputPtrs;
  if (set->outputCount == 1) {
    StructLogVar* var = set->outputVars[0].structure;
    AppendStructTime(var, time);
    int32_t j = 0;
    for (LogVar* values = var->signalsStruct.valueVars; values != nullptr;
         values = values->next) {
      while (ptrs[j] == nullptr) {
        ++j;
      }
      rt_AppendLogVarSample(values, ptrs[j++]);
    }
    return;
  }
  int32_t j = 0;
  for (int32_t slot = 0; slot < set->outputCount && set->outputVars[slot].structure != nullptr;
       ++slot) {
    StructLogVar* var = set->outputVars[slot].structure;
    AppendStructTime(var, time);
    while (j < set->outputCount && ptrs[j] == nullptr) {
      ++j;
    }
    if (j < set->outputCount) {
      if (var->signalsStruct.valueVars != nullptr) {
        rt_AppendLogVarSample(var->signalsStruct.valueVars, ptrs[j]);
      }
      ++j;
    }
  }
}

}  // namespace

const char* rt_BeginLogging(LogInfo* info, double finalTime, double stepSize,
                            const char** errorSlot) {
  *errorSlot = nullptr;
  LogVarSet* set = static_cast<LogVarSet*>(rt_AllocZeroed(1, sizeof(LogVarSet)));
  if (set == nullptr) {
    *errorSlot = kMemoryAllocationError;
    return FailStart(info, errorSlot);
  }
  info->logVarSet = set;
  const bool matrixFormat = info->format == kFormatMatrix;

  if (IsSet(info->timeName)) {
    const int32_t oneColumn[1] = {1};
    set->timeVar = rt_NewLogVar(info, finalTime, stepSize, errorSlot, info->timeName, kTypeDouble,
                                nullptr, 0, 0, 1, 1, oneColumn, info->rowLimit, info->decimation,
                                stepSize, 1);
    if (set->timeVar == nullptr) {
      return FailStart(info, errorSlot);
    }
  }

  const bool logStates = IsSet(info->statesName);
  const bool logFinalStates = IsSet(info->finalStatesName);
  if (matrixFormat && (logStates || logFinalStates)) {
    const MatrixShape shape = ShapeOfAll(info->stateInfo);
    if (logStates) {
      set->statesVar.matrix = NewMatrixVar(info, finalTime, stepSize, errorSlot, info->statesName,
                                           shape, info->rowLimit);
      if (set->statesVar.matrix == nullptr) {
        return FailStart(info, errorSlot);
      }
    }
    if (logFinalStates) {
      set->finalStatesVar.matrix = NewMatrixVar(info, finalTime, stepSize, errorSlot,
                                                info->finalStatesName, shape, kFinalStatesRowLimit);
      if (set->finalStatesVar.matrix == nullptr) {
        return FailStart(info, errorSlot);
      }
    }
  } else if (!matrixFormat) {
    if (logStates) {
      set->statesVar.structure = NewStructVar(info, finalTime, stepSize, errorSlot,
                                              info->statesName, info->rowLimit, info->stateInfo);
      if (set->statesVar.structure == nullptr) {
        return FailStart(info, errorSlot);
      }
    }
    if (logFinalStates) {
      set->finalStatesVar.structure =
          NewStructVar(info, finalTime, stepSize, errorSlot, info->finalStatesName,
                       kFinalStatesRowLimit, info->stateInfo);
      if (set->finalStatesVar.structure == nullptr) {
        return FailStart(info, errorSlot);
      }
    }
  }

  if (IsSet(info->extraName)) {
    set->extraVar = NewStructVar(info, finalTime, stepSize, errorSlot, info->extraName,
                                 info->rowLimit, info->extraInfo);
    if (set->extraVar == nullptr) {
      return FailStart(info, errorSlot);
    }
  }

  if (rt_BeginOutputLogging(info, finalTime, stepSize, errorSlot) != nullptr) {
    return FailStart(info, errorSlot);
  }
  return nullptr;
}

const char* rt_BeginOutputLogging(LogInfo* info, double finalTime, double stepSize,
                                  const char** errorSlot) {
  const char* names = info->outputNames;
  if (!IsSet(names)) {
    return nullptr;
  }
  LogVarSet* set = info->logVarSet;
  int32_t count = 1;
  for (const char* p = names; *p != '\0'; ++p) {
    count += *p == ',' ? 1 : 0;
  }
  set->outputCount = count;
  if (HasEmptyName(names)) {
    std::fprintf(stderr, "*** Cannot log outputs '%s': the list holds an empty name.\n", names);
    *errorSlot = kInvalidLoggingConfig;
    return *errorSlot;
  }
  set->outputVars = static_cast<AnyLogVar*>(rt_AllocZeroed(count, sizeof(AnyLogVar)));
  if (set->outputVars == nullptr) {
    *errorSlot = kMemoryAllocationError;
    return *errorSlot;
  }

  const bool matrixFormat = info->format == kFormatMatrix;
  const char* start = names;
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* comma = std::strchr(start, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - start) : std::strlen(start);
    char name[kNameSize];
    const size_t kept = length < kMaxNameLength ? length : kMaxNameLength;
    std::memcpy(name, start, kept);
    name[kept] = '\0';
    start = comma != nullptr ? comma + 1 : start + length;

    if (count > 1 && info->outputPtrs[i] == nullptr) {
      continue;
    }
    const SignalInfo* si = &info->outputInfo[k];
    if (matrixFormat) {
      const MatrixShape shape = count == 1 ? ShapeOfAll(si) : ShapeOfFirst(si);
      set->outputVars[k].matrix =
          NewMatrixVar(info, finalTime, stepSize, errorSlot, name, shape, info->rowLimit);
      if (set->outputVars[k].matrix == nullptr) {
        return *errorSlot;
      }
    } else {
      set->outputVars[k].structure =
          NewStructVar(info, finalTime, stepSize, errorSlot, name, info->rowLimit, si);
      if (set->outputVars[k].structure == nullptr) {
        return *errorSlot;
      }
    }
    ++k;
  }
  return nullptr;
}

namespace {

// The states, final states and outputs of each format. Many runs log the time alone, so these
// stay out of the step's own code, which only looks whether there is anything for them.
[[gnu::noinline]] void LogMatrixSignals(LogInfo* info, const LogVarSet* set) {
  const SignalInfo* states = info->stateInfo;
  if (set->statesVar.matrix != nullptr) {
    rt_AppendLogVarSegments(set->statesVar.matrix, info->statePtrs, states->widths,
                            states->count);
  }
  if (set->finalStatesVar.matrix != nullptr) {
    rt_AppendLogVarSegments(set->finalStatesVar.matrix, info->statePtrs, states->widths,
                            states->count);
  }
  if (set->outputVars != nullptr) {
    AppendMatrixOutputs(info, set);
  }
}

[[gnu::noinline]] void LogStructSignals(LogInfo* info, const LogVarSet* set,
                                        const double* time) {
  if (set->statesVar.structure != nullptr) {
    AppendStructSignals(set->statesVar.structure, time, info->statePtrs);
  }
  if (set->outputVars != nullptr) {
    AppendStructOutputs(info, set, time);
  }
  if (set->finalStatesVar.structure != nullptr) {
    AppendStructSignals(set->finalStatesVar.structure, time, info->statePtrs);
  }
}

}  // namespace

const char* rt_LogStep(LogInfo* info, const double* time) {
  const LogVarSet* set = info->logVarSet;
  if (set == nullptr) {
    return nullptr;
  }
  if (set->timeVar != nullptr) {
    // The time variable is made with one column of doubles.
    rt_AppendLogVarRow(set->timeVar, time, sizeof(double));
  }
  if (info->format == kFormatMatrix) {
    if (set->statesVar.matrix != nullptr || set->finalStatesVar.matrix != nullptr ||
        set->outputVars != nullptr) {
      LogMatrixSignals(info, set);
    }
  } else if (set->statesVar.structure != nullptr || set->outputVars != nullptr ||
             set->finalStatesVar.structure != nullptr) {
    LogStructSignals(info, set, time);
  }
  return nullptr;
}

void rt_LogExtraStep(LogInfo* info, const double* time) {
  const LogVarSet* set = info->logVarSet;
  if (set != nullptr && set->extraVar != nullptr) {
    AppendStructSignals(set->extraVar, time, info->extraPtrs);
  }
}
