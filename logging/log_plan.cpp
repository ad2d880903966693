// Making the per-step plan: the walk of the set that records each append in its group.
#include "logging/log_plan.h"

#include <cstddef>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "logging/struct_log_var.h"

namespace {

// The groups of a LogStepPlan, in the order in which they follow one another.
enum : int32_t { kGroupTimeDoubles, kGroupDoubles, kGroupDoubleRows, kGroupOthers, kGroupCount };

int32_t GroupOf(int32_t how) {
  switch (how) {
    case kPlanTimeDouble: return kGroupTimeDoubles;
    case kPlanDouble: return kGroupDoubles;
    case kPlanDoubleRow: return kGroupDoubleRows;
    default: return kGroupOthers;
  }
}

// Takes the appends of one step call in the order the step makes them: counts each group's
// while it has nowhere to put them, else puts each at the next place of its group. Counting and
// recording walk the variables the same way, so the places fit what is recorded.
struct PlanWriter {
  const LogSegments* stateSegments;
  int32_t counts[kGroupCount];
  LogAppend* next[kGroupCount];  // null while counting

  void Add(int32_t how, LogVar* var, const void* source) {
    const int32_t group = GroupOf(how);
    ++counts[group];
    if (next[group] != nullptr) {
      *next[group]++ = LogAppend{how, var, source};
    }
  }

  int32_t Total() const {
    int32_t total = 0;
    for (int32_t count : counts) {
      total += count;
    }
    return total;
  }

  // Lays out the groups from first on, and records from then on.
  LogStepPlan Place(LogAppend* first) {
    LogAppend* starts[kGroupCount + 1];
    starts[0] = first;
    for (int32_t g = 0; g < kGroupCount; ++g) {
      starts[g + 1] = starts[g] + counts[g];
      next[g] = starts[g];
      counts[g] = 0;
    }
    return LogStepPlan{starts[kGroupTimeDoubles], starts[kGroupDoubles],
                       starts[kGroupDoubleRows], starts[kGroupOthers], starts[kGroupCount]};
  }
};

int32_t HowOf(const LogVar* var) {
  if (var->mayGrow == 0 && var->appendKind == kAppendOneDouble) {
    return kPlanDouble;
  }
  if (var->mayGrow == 0 && var->appendKind == kAppendRow && var->dataTypeId == kTypeDouble) {
    return kPlanDoubleRow;
  }
  return kPlanSample;
}

// An append of one sample from source.
void AddSample(PlanWriter* w, LogVar* var, const void* source) {
  w->Add(HowOf(var), var, source);
}

// An append of the step's time.
void AddTime(PlanWriter* w, LogVar* var) {
  const int32_t how = HowOf(var);
  w->Add(how == kPlanDouble ? kPlanTimeDouble : how, var, nullptr);
}

// The states in the matrix format, gathered from their segments. A real variable that keeps
// every sample, from a single segment, stores that segment as one sample.
void AddSegments(PlanWriter* w, const LogInfo* info, LogVar* var) {
  if (info->stateInfo->count == 1 && var->appendKind != kAppendByElement) {
    AddSample(w, var, info->statePtrs[0]);
  } else {
    w->Add(kPlanSegments, var, w->stateSegments);
  }
}

void AddStructTime(PlanWriter* w, StructLogVar* var) {
  if (var->logTime == 1) {
    AddTime(w, static_cast<LogVar*>(var->timeItem));
  }
}

// The time, then signal i from entry i of ptrs.
void AddStructSignals(PlanWriter* w, StructLogVar* var, const void* const* ptrs) {
  AddStructTime(w, var);
  const void* const* entry = ptrs;
  for (LogVar* values = var->signalsStruct.valueVars; values != nullptr; values = values->next) {
    AddSample(w, values, *entry++);
  }
}

// The entries of outputPtrs, walked once.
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

void AddOutputs(PlanWriter* w, const LogInfo* info, const LogVarSet* set) {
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
        AddSample(w, var.matrix, entry);
      }
      continue;
    }
    AddStructTime(w, var.structure);
    LogVar* values = var.structure->signalsStruct.valueVars;
    const int32_t taken = SignalsTaken(var, matrix, single);
    for (int32_t i = 0; i < taken; ++i) {
      const void* entry = NextEntry(&walk);
      if (entry == nullptr) {
        break;
      }
      if (values != nullptr) {
        AddSample(w, values, entry);
        values = values->next;
      }
    }
  }
}

// rt_LogStep's appends: the time, then the states, outputs and final states in the order of
// the format.
void WalkStep(PlanWriter* w, const LogInfo* info, const LogVarSet* set) {
  if (set->timeVar != nullptr) {
    AddTime(w, set->timeVar);
  }
  if (rt_IsMatrixFormat(info->format)) {
    if (set->statesVar.matrix != nullptr) {
      AddSegments(w, info, set->statesVar.matrix);
    }
    if (set->finalStatesVar.matrix != nullptr) {
      AddSegments(w, info, set->finalStatesVar.matrix);
    }
    if (set->outputVars != nullptr) {
      AddOutputs(w, info, set);
    }
  } else {
    if (set->statesVar.structure != nullptr) {
      AddStructSignals(w, set->statesVar.structure, info->statePtrs);
    }
    if (set->outputVars != nullptr) {
      AddOutputs(w, info, set);
    }
    if (set->finalStatesVar.structure != nullptr) {
      AddStructSignals(w, set->finalStatesVar.structure, info->statePtrs);
    }
  }
}

// rt_LogExtraStep's appends: the extra signal group.
void WalkExtra(PlanWriter* w, const LogInfo* info, const LogVarSet* set) {
  if (set->extraVar != nullptr) {
    AddStructSignals(w, set->extraVar, info->extraPtrs);
  }
}

}  // namespace

bool rt_MakeLogPlan(const LogInfo* info, LogVarSet* set) {
  LogPlan& plan = set->plan;
  plan.stateSegments = LogSegments{};
  if (rt_IsMatrixFormat(info->format) && info->stateInfo != nullptr) {
    plan.stateSegments =
        LogSegments{info->statePtrs, info->stateInfo->widths, info->stateInfo->count};
  }

  PlanWriter step{&plan.stateSegments, {}, {}};
  PlanWriter extra{&plan.stateSegments, {}, {}};
  WalkStep(&step, info, set);
  WalkExtra(&extra, info, set);
  const size_t count = static_cast<size_t>(step.Total()) + static_cast<size_t>(extra.Total());
  LogAppend* appends = static_cast<LogAppend*>(rt_Alloc(count * sizeof(LogAppend)));
  if (appends == nullptr) {
    return false;
  }

  plan.step = step.Place(appends);
  plan.extra = extra.Place(plan.step.end);
  WalkStep(&step, info, set);
  WalkExtra(&extra, info, set);
  return true;
}

void rt_ReleaseLogPlan(LogPlan* plan) {
  rt_Release(plan->step.timeDoubles);
  *plan = LogPlan{};
}
