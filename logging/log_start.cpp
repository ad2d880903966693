#include "logging/log_start.h"

#include <cstdio>
#include <cstring>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "logging/log_update.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"

namespace {

// The final states keep only their latest sample.
constexpr int32_t kFinalStatesRowLimit = 1;
constexpr size_t kMaxNameLength = kNameSize - 1;

bool IsSet(const char* name) { return name != nullptr && name[0] != '\0'; }

const char* Refuse(const char** errorSlot, const char* name, const char* refusal) {
  std::fprintf(stderr, "*** Cannot log variable %s: %s.\n", name, refusal);
  *errorSlot = kInvalidLoggingConfig;
  return *errorSlot;
}

// How a matrix variable lays out the signals of its description.
struct MatrixShape {
  int32_t nCols;
  int32_t dimCount;
  const int32_t* dimensions;  // null: ownDimension, so that copies stay self-contained
  int32_t ownDimension[1];
  int32_t typeId;
  int32_t isComplex;
  const DataTypeConvert* convert;
};

// The matrix format takes the first signal's dimension count, type id and complexity, and has
// no defaults for them.
const char* MatrixDescriptionRefusal(const SignalInfo* si) {
  if (si == nullptr) {
    return "there is no signal description";
  }
  if (si->count < 1) {
    return "the signal description has no signals";
  }
  if (si->dimCounts == nullptr) {
    return "the signal description has no dimension counts";
  }
  if (si->typeIds == nullptr) {
    return "the signal description has no type ids";
  }
  if (si->complexity == nullptr) {
    return "the signal description has no complexity";
  }
  return nullptr;
}

// The description's first signal, or all its signals side by side in one row.
MatrixShape ShapeOf(const SignalInfo* si, bool allSignals) {
  MatrixShape shape{};
  if (!allSignals) {
    shape.nCols = si->widths[0];
    shape.dimCount = si->dimCounts[0];
    shape.dimensions = si->dimensions;
  } else {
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
  }
  shape.typeId = si->typeIds[0];
  shape.isComplex = si->complexity[0];
  shape.convert = si->conversions != nullptr ? &si->conversions[0] : nullptr;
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
  rt_ReleaseLogVarSet(info);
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

// The outputs. A single output name and several names differ in this alone:
// - a single name is one variable that takes every signal of its description, and
//   outputPtrs holds one entry per signal it takes (in the matrix format the variable takes
//   its whole row as one block, so there is one entry);
// - several names give one variable for each name whose entry in outputPtrs is not null,
//   and that variable takes its description's first signal from that entry.
// Either way the signals take the entries that are not null, in order, and a signal with no
// entry left receives nothing.
bool IsSingleOutput(const LogVarSet* set) { return set->outputCount == 1; }

// The entries of outputPtrs, walked once per step.
struct OutputEntries {
  const void* const* entries;
  int32_t count;
  int32_t next;
};

const void* NextEntry(OutputEntries* walk) {
  while (walk->next < walk->count) {
    const void* entry = walk->entries[walk->next++];
    if (entry != nullptr) {
      return entry;
    }
  }
  return nullptr;
}

// Signals a variable takes: all of a single structure variable's, else one.
int32_t SignalsTaken(const AnyLogVar& var, bool matrix, bool single) {
  return !matrix && single ? var.structure->signalsStruct.numSignals : 1;
}

bool IsMade(const AnyLogVar& var, bool matrix) {
  return matrix ? var.matrix != nullptr : var.structure != nullptr;
}

void AppendStructTime(StructLogVar* var, const double* time) {
  if (var->logTime == 1) {
    // The time item is made with one column of doubles.
    rt_AppendLogVarRow(static_cast<LogVar*>(var->timeItem), time, sizeof(double));
  }
}

// The time, then signal i from entry i of ptrs.
void AppendStructSignals(StructLogVar* var, const double* time, const void* const* ptrs) {
  AppendStructTime(var, time);
  const void* const* entry = ptrs;
  LogVar* values = var->signalsStruct.valueVars;
  while (values != nullptr) {
    // Read before the append stores its row, which the compiler cannot tell apart from it.
    LogVar* const following = values->next;
    rt_AppendLogVarSample(values, *entry++);
    values = following;
  }
}

void AppendOutputs(const LogInfo* info, const LogVarSet* set, const double* time) {
  const bool matrix = rt_IsMatrixFormat(info->format);
  const bool single = IsSingleOutput(set);
  // A single name's entries are its signals'; several names have one entry each.
  const int32_t entries =
      single ? SignalsTaken(set->outputVars[0], matrix, true) : set->outputCount;
  OutputEntries walk{info->outputPtrs, entries, 0};
  for (int32_t k = 0; k < set->outputCount && IsMade(set->outputVars[k], matrix); ++k) {
    const AnyLogVar& var = set->outputVars[k];
    if (matrix) {
      if (const void* entry = NextEntry(&walk)) {
        rt_AppendLogVarSample(var.matrix, entry);
      }
      continue;
    }
    AppendStructTime(var.structure, time);
    LogVar* values = var.structure->signalsStruct.valueVars;
    const int32_t taken = SignalsTaken(var, matrix, single);
    for (int32_t i = 0; i < taken; ++i) {
      const void* entry = NextEntry(&walk);
      if (entry == nullptr) {
        break;
      }
      if (values != nullptr) {
        rt_AppendLogVarSample(values, entry);
        values = values->next;
      }
    }
  }
}

}  // namespace

void rt_ReleaseLogVarSet(LogInfo* info) {
  LogVarSet* set = info->logVarSet;
  if (set == nullptr) {
    return;
  }
  rt_ReleaseLogVars(set->logVarList);
  rt_FreeStructLogVars(set->structLogVarList);
  rt_Release(set->outputVars);
  rt_Release(set);
  info->logVarSet = nullptr;
}

const char* rt_BeginLogging(LogInfo* info, double finalTime, double stepSize,
                            const char** errorSlot) {
  *errorSlot = nullptr;
  LogVarSet* set = static_cast<LogVarSet*>(rt_AllocZeroed(1, sizeof(LogVarSet)));
  if (set == nullptr) {
    *errorSlot = kMemoryAllocationError;
    return FailStart(info, errorSlot);
  }
  info->logVarSet = set;
  const bool matrixFormat = rt_IsMatrixFormat(info->format);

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
    if (const char* refusal = MatrixDescriptionRefusal(info->stateInfo)) {
      Refuse(errorSlot, logStates ? info->statesName : info->finalStatesName, refusal);
      return FailStart(info, errorSlot);
    }
    const MatrixShape shape = ShapeOf(info->stateInfo, true);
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
  if (set == nullptr) {
    std::fprintf(stderr, "*** Cannot log outputs '%s': logging has not been started.\n", names);
    *errorSlot = kLoggingNotStarted;
    return *errorSlot;
  }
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

  const bool matrixFormat = rt_IsMatrixFormat(info->format);
  const bool single = IsSingleOutput(set);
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

    if (!single && info->outputPtrs[i] == nullptr) {
      continue;
    }
    const SignalInfo* si = info->outputInfo != nullptr ? &info->outputInfo[k] : nullptr;
    if (matrixFormat) {
      if (const char* refusal = MatrixDescriptionRefusal(si)) {
        return Refuse(errorSlot, name, refusal);
      }
      set->outputVars[k].matrix = NewMatrixVar(info, finalTime, stepSize, errorSlot, name,
                                               ShapeOf(si, single), info->rowLimit);
    } else {
      set->outputVars[k].structure =
          NewStructVar(info, finalTime, stepSize, errorSlot, name, info->rowLimit, si);
    }
    if (!IsMade(set->outputVars[k], matrixFormat)) {
      return *errorSlot;
    }
    ++k;
  }
  return nullptr;
}

namespace {

// The states, final states and outputs of each format, in functions of their own: kept out,
// the step's own code stays small enough for the compiler to expand it in place in the run
// step, and a step that logs the time alone takes 472 instructions (bench/count.sh) against
// 477 to 482 with these expanded into it.
[[gnu::noinline]] void AppendMatrixSignals(const LogInfo* info, const LogVarSet* set,
                                           const double* time) {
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
    AppendOutputs(info, set, time);
  }
}

[[gnu::noinline]] void AppendStructureSignals(const LogInfo* info, const LogVarSet* set,
                                              const double* time) {
  if (set->statesVar.structure != nullptr) {
    AppendStructSignals(set->statesVar.structure, time, info->statePtrs);
  }
  if (set->outputVars != nullptr) {
    AppendOutputs(info, set, time);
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
  // Many runs log the time alone: look first whether there is anything more.
  if (rt_IsMatrixFormat(info->format)) {
    if (set->statesVar.matrix != nullptr || set->finalStatesVar.matrix != nullptr ||
        set->outputVars != nullptr) {
      AppendMatrixSignals(info, set, time);
    }
  } else if (set->statesVar.structure != nullptr || set->outputVars != nullptr ||
             set->finalStatesVar.structure != nullptr) {
    AppendStructureSignals(info, set, time);
  }
  return nullptr;
}

void rt_LogExtraStep(LogInfo* info, const double* time) {
  const LogVarSet* set = info->logVarSet;
  if (set != nullptr && set->extraVar != nullptr) {
    AppendStructSignals(set->extraVar, time, info->extraPtrs);
  }
}
