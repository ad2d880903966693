// Feeding the log every step: the time, the states, the outputs, the final states and the
// extra signal group.
#include "logging/log_step.h"

#include <cstdint>

#include "logging/log_append.h"
#include "logging/log_info.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"

// Every group but the time is appended by a function of its own: kept out, the step's own code
// stays small enough for the compiler to expand it in place in the run step, where a step that
// logs the time alone costs the fewest instructions (bench/count.sh).
namespace {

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

void AppendStructTime(StructLogVar* var, const double* time) {
  if (var->logTime == 1) {
    rt_AppendLogVarDouble(static_cast<LogVar*>(var->timeItem), time);
  }
}

// The time, then signal i from entry i of ptrs.
[[gnu::noinline]] void AppendStructSignals(StructLogVar* var, const double* time,
                                           const void* const* ptrs) {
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

[[gnu::noinline]] void AppendOutputs(const LogInfo* info, const LogVarSet* set,
                                     const double* time) {
  const bool matrix = rt_IsMatrixFormat(info->format);
  const bool single = rt_IsSingleOutput(set);
  // A single name's entries are its signals'; several names have one entry each.
  const int32_t entries =
      single ? SignalsTaken(set->outputVars[0], matrix, true) : set->outputCount;
  OutputEntries walk{info->outputPtrs, entries, 0};
  for (int32_t k = 0; k < set->outputCount && rt_IsLogVarMade(set->outputVars[k], matrix); ++k) {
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

[[gnu::noinline]] void AppendStateSegments(const LogInfo* info, LogVar* var) {
  const SignalInfo* states = info->stateInfo;
  rt_AppendLogVarSegments(var, info->statePtrs, states->widths, states->count);
}

}  // namespace

const char* rt_LogStep(LogInfo* info, const double* time) {
  const LogVarSet* set = info->logVarSet;
  if (set == nullptr) {
    return nullptr;
  }
  if (set->timeVar != nullptr) {
    rt_AppendLogVarDouble(set->timeVar, time);
  }
  // Each group is looked at once, in the order of its format; many runs log the time alone.
  if (rt_IsMatrixFormat(info->format)) {
    if (set->statesVar.matrix != nullptr) {
      AppendStateSegments(info, set->statesVar.matrix);
    }
    if (set->finalStatesVar.matrix != nullptr) {
      AppendStateSegments(info, set->finalStatesVar.matrix);
    }
    if (set->outputVars != nullptr) {
      AppendOutputs(info, set, time);
    }
  } else {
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
  return nullptr;
}

void rt_LogExtraStep(LogInfo* info, const double* time) {
  const LogVarSet* set = info->logVarSet;
  if (set != nullptr && set->extraVar != nullptr) {
    AppendStructSignals(set->extraVar, time, info->extraPtrs);
  }
}
