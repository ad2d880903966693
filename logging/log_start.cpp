// Starting the log: the log set and every variable the configuration asks for, and releasing them.
#include "logging/log_start.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "logging/log_plan.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"

namespace {

// The final states keep only their latest sample.
constexpr int32_t kFinalStatesRowLimit = 1;

// A null name and an empty one both mean that the variable is not wanted.
bool IsSet(const char* name) { return name != nullptr && name[0] != '\0'; }

// The particular reason goes to stderr only; the error slot gets the general message, which is
// also returned so that a caller can pass it straight on.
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
  // Points at the first entry of the description's own conversions, so the description must
  // outlive the shape.
  const DataTypeConvert* convert;
};

// The matrix format takes the first signal's dimension count, type id and complexity, and has
// no defaults for them.
const char* MatrixDescriptionRefusal(const SignalInfo* si) {
  // Comes first because the tests after it read through si.
  if (si == nullptr) {
    return "there is no signal description";
  }
  // ShapeOf reads entry 0 of the per-signal arrays, so there must be at least one signal.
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
  // Zeroed, so that the widths can be summed into nCols and dimensions stays null unless it is set
  // below.
  MatrixShape shape{};
  if (!allSignals) {
    shape.nCols = si->widths[0];
    shape.dimCount = si->dimCounts[0];
    shape.dimensions = si->dimensions;
  } else {
    for (int32_t i = 0; i < si->count; ++i) {
      shape.nCols += si->widths[i];
    }
    // A lone signal keeps its dimensions: a 2-by-3 one stays two-dimensional with 6 columns.
    // Several are flattened: widths 2, 3 and 1 give 6 columns and the single dimension 6.
    if (si->count == 1) {
      shape.dimCount = si->dimCounts[0];
      shape.dimensions = si->dimensions;
    } else {
      shape.dimCount = 1;
      shape.ownDimension[0] = shape.nCols;
    }
  }
  // One variable has one element type, so the first signal's type, complexity and conversion hold
  // for the whole row, however many signals are joined in it.
  shape.typeId = si->typeIds[0];
  shape.isComplex = si->complexity[0];
  shape.convert = si->conversions != nullptr ? &si->conversions[0] : nullptr;
  return shape;
}

LogVar* NewMatrixVar(LogInfo* info, double finalTime, double stepSize, const char** errorSlot,
                     const char* name, const MatrixShape& shape, int32_t rowLimit) {
  // Resolved against the caller's shape at the moment of use, so the pointer holds for this call
  // even when the shape is a temporary.
  const int32_t* dimensions = shape.dimensions != nullptr ? shape.dimensions : shape.ownDimension;
  return rt_NewLogVar(info, finalTime, stepSize, errorSlot, name, shape.typeId, shape.convert,
                      shape.isComplex, 0, shape.nCols, shape.dimCount, dimensions, rowLimit,
                      info->decimation, stepSize, 1);
}

StructLogVar* NewStructVar(LogInfo* info, double finalTime, double stepSize,
                           const char** errorSlot, const char* name, int32_t rowLimit,
                           const SignalInfo* si) {
  // The extra group is a structure in the matrix format too, and then gets no time of its own.
  const int32_t withTime = info->format == kFormatStructureWithTime ? 1 : 0;
  return rt_CreateStructLogVar(info, finalTime, stepSize, errorSlot, name, withTime, rowLimit,
                               info->decimation, stepSize, si, nullptr);
}

// The shared way out of a failed start: everything made so far is released. An error already in
// the slot is kept; an empty slot is taken to mean that memory ran out.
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
      // A separator found where a name should start means an empty name. This is tested before the
      // end of the list so that a trailing comma is caught: in "a,b," start has moved to the
      // terminator when p reaches it.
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

}  // namespace

// Does nothing when there is no set, and clears the pointer at the end, so calling it again is
// harmless.
void rt_ReleaseLogVarSet(LogInfo* info) {
  LogVarSet* set = info->logVarSet;
  if (set == nullptr) {
    return;
  }
  rt_ReleaseLogPlan(&set->plan);
  rt_ReleaseLogVars(set->logVarList);
  rt_FreeStructLogVars(set->structLogVarList);
  // Frees the array alone; the variables its entries point to went with the two chains above.
  rt_Release(set->outputVars);
  rt_Release(set);
  info->logVarSet = nullptr;
}

// Returns null on success, otherwise the error message, which is also left in the slot.
const char* rt_BeginLogging(LogInfo* info, double finalTime, double stepSize,
                            const char** errorSlot) {
  *errorSlot = nullptr;
  // Zeroed, because a null member stands for a variable that was not made, both when the plan is
  // worked out and when the set is released.
  LogVarSet* set = static_cast<LogVarSet*>(rt_AllocZeroed(1, sizeof(LogVarSet)));
  if (set == nullptr) {
    *errorSlot = kMemoryAllocationError;
    return FailStart(info, errorSlot);
  }
  // Installed before any variable is made: FailStart and rt_BeginOutputLogging both reach the set
  // through info.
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
    // The states and the final states share this shape and differ in name and row limit.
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

  // Null also when no output names are configured. On an error the variables already made are
  // still in the set, and FailStart releases them.
  if (rt_BeginOutputLogging(info, finalTime, stepSize, errorSlot) != nullptr) {
    return FailStart(info, errorSlot);
  }
  // Comes last, since the plan records pointers to the variables made above.
  if (!rt_MakeLogPlan(info, set)) {
    *errorSlot = kMemoryAllocationError;
    return FailStart(info, errorSlot);
  }
  return nullptr;
}

// Needs the set that rt_BeginLogging installs. On failure it releases nothing itself and leaves
// that to its caller.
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
  // Counts names, not variables made, and must be set before rt_IsSingleOutput is asked below.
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
  const bool single = rt_IsSingleOutput(set);
  const char* start = names;
  // i counts names and k the variables made. With names "a,b,c" and a null outputPtrs[1], a and c
  // take outputVars[0] and [1] and are described by outputInfo[0] and [1]. outputVars[2] stays
  // null, which is where AddOutputs stops.
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* comma = std::strchr(start, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - start) : std::strlen(start);
    char name[kNameSize];
    // A long name is cut to kMaxNameLength characters, but start moves on by the full length, so
    // the next name is still read from its beginning.
    const size_t kept = std::min(length, static_cast<size_t>(kMaxNameLength));
    std::memcpy(name, start, kept);
    name[kept] = '\0';
    start = comma != nullptr ? comma + 1 : start + length;

    // Not asked of a single name, whose entries belong to its signals. Skipping is possible only
    // here, after start has moved to the next name.
    if (!single && info->outputPtrs[i] == nullptr) {
      continue;
    }
    const SignalInfo* si = info->outputInfo != nullptr ? &info->outputInfo[k] : nullptr;
    if (matrixFormat) {
      if (const char* refusal = MatrixDescriptionRefusal(si)) {
        return Refuse(errorSlot, name, refusal);
      }
      // A single name takes all signals side by side, one of several just its first. A structure
      // is given the whole description either way, and the plan then feeds only its first signal
      // when there are several names.
      set->outputVars[k].matrix = NewMatrixVar(info, finalTime, stepSize, errorSlot, name,
                                               ShapeOf(si, single), info->rowLimit);
    } else {
      set->outputVars[k].structure =
          NewStructVar(info, finalTime, stepSize, errorSlot, name, info->rowLimit, si);
    }
    if (!rt_IsLogVarMade(set->outputVars[k], matrixFormat)) {
      return *errorSlot;
    }
    ++k;
  }
  return nullptr;
}
