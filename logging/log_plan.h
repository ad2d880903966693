// The per-step plan: every append that each step's logging makes, worked out once when logging
// starts, so that a step walks arrays of appends instead of the variables and their chains.
// Where each sample lies is read from the configuration's pointer arrays then: they are fixed
// while logging runs.
#pragma once

#include <cstdint>

struct LogInfo;
struct LogVar;
struct LogVarSet;

// How an append is made. A buffer that may not grow can take its sample in any order: it
// changes that variable alone and cannot fail. A buffer that may grow can fail to, and that
// ends the process with a message, so such appends keep the order of the step.
enum : int32_t {
  kPlanTimeDouble = 0,  // kAppendOneDouble into a buffer that may not grow, of the step's time
  kPlanDouble = 1,      // kAppendOneDouble into a buffer that may not grow
  kPlanDoubleRow = 2,   // kAppendRow of doubles into a buffer that may not grow
  kPlanSample = 3,      // any other sample, through rt_AppendLogVarSample
  kPlanSegments = 4,    // the states in the matrix format, gathered from their segments
};

// Where the states lie in the matrix format, as rt_AppendLogVarSegments takes them.
struct LogSegments {
  const void* const* segments;
  const int32_t* counts;
  int32_t count;
};

// One append of a step: the variable, and where its sample lies; null for the step's time,
// and for kPlanSegments the LogSegments of the states.
struct LogAppend {
  int32_t how;
  LogVar* var;
  const void* source;
};

// The appends of one step call, in four groups that follow one another in one array: from
// timeDoubles, the kPlanTimeDouble appends; from doubles, the kPlanDouble ones; from
// doubleRows, the kPlanDoubleRow ones; from others to end, the rest, in the order in which the
// step takes them.
struct LogStepPlan {
  LogAppend* timeDoubles;
  LogAppend* doubles;
  LogAppend* doubleRows;
  LogAppend* others;
  LogAppend* end;
};

// The plans of rt_LogStep and rt_LogExtraStep, in one allocation that step.timeDoubles owns; a
// set without a plan (all null) appends nothing.
struct LogPlan {
  LogStepPlan step;
  LogStepPlan extra;
  LogSegments stateSegments;
};

// Works out the plan of a started set from the variables it holds; false when its allocation
// fails. Called once, when every variable has been made.
[[nodiscard]] bool rt_MakeLogPlan(const LogInfo* info, LogVarSet* set);

// Frees the plan's allocation and leaves the set without a plan.
void rt_ReleaseLogPlan(LogPlan* plan);
