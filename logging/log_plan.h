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
  kPlanDouble = 0,     // kAppendOneDouble into a buffer that may not grow
  kPlanDoubleRow = 1,  // kAppendRow of doubles into a buffer that may not grow
  kPlanSample = 2,     // any other sample, through rt_AppendLogVarSample
  kPlanSegments = 3,   // the states in the matrix format, gathered from their segments
};

// Where the states lie in the matrix format, as rt_AppendLogVarSegments takes them.
struct LogSegments {
  const void* const* segments;
  const int32_t* counts;
  int32_t count;
};

// One append of a step: the variable, and where its sample lies (for kPlanSegments, the
// LogSegments of the states).
struct LogAppend {
  int32_t how;
  LogVar* var;
  const void* source;
};

// The appends of one step call, in three groups that follow one another in one array: from
// doubles, the kPlanDouble appends; from doubleRows, the kPlanDoubleRow ones; from others to
// end, the rest, in the order in which the step takes them.
//
// The step's time is copied into time as the step begins; the time variables take it from
// there.
struct LogStepPlan {
  LogAppend* doubles;
  LogAppend* doubleRows;
  LogAppend* others;
  LogAppend* end;
  double time;
};

// The plans of rt_LogStep and rt_LogExtraStep, in one allocation that step.doubles owns; a set
// without a plan (all null) appends nothing.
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
