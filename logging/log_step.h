// Feeding the log every step: each step call makes the appends of its part of the log's plan.
// Defined here, so that the run step can expand them in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logging/log_append.h"
#include "logging/log_info.h"
#include "logging/log_plan.h"
#include "logging/log_var.h"

// An append of a plan's last group: into a buffer that may grow, of a kind that stores element
// by element, or gathered from segments. A function of its own, so that the step's own code
// stays small.
void rt_AppendPlannedOther(const LogAppend* append, const double* time);

// Stores the nCols doubles at values in the next row of a variable of kind kAppendRow of
// doubles whose buffer may not grow, with typed stores as rt_PutLogDouble makes them.
inline void rt_StoreFixedLogDoubleRow(LogVar* var, const void* values) {
  const int32_t row = var->nextRow;
  const size_t nCols = rt_LogIndex(var->nCols);
  double* dest = static_cast<double*>(var->realData) + rt_LogIndex(row) * nCols;
  const unsigned char* source = static_cast<const unsigned char*>(values);
  // Two at a time: half the loop's own instructions, and no vector loads of values that may
  // have just been stored one at a time.
  size_t j = 0;
  for (; j + 2 <= nCols; j += 2) {
    dest[j] = rt_ReadLogDouble(source + j * sizeof(double));
    dest[j + 1] = rt_ReadLogDouble(source + (j + 1) * sizeof(double));
  }
  if (j < nCols) {
    dest[j] = rt_ReadLogDouble(source + j * sizeof(double));
  }
  var->decimationCounter = 0;
  rt_AdvanceFixedLogRow(var, row);
}

// Makes the appends of one step call, group after group. Most plans hold doubles alone.
[[gnu::always_inline]] inline void rt_RunLogPlan(const LogStepPlan* plan, const double* time) {
  LogAppend* const timeDoubles = plan->timeDoubles;
  LogAppend* const doubles = plan->doubles;
  LogAppend* const doubleRows = plan->doubleRows;
  LogAppend* const end = plan->end;
  if (timeDoubles == end) {
    return;
  }
  const double t = *time;
  for (LogAppend* append = timeDoubles; append != doubles; ++append) {
    LogVar* var = append->var;
    rt_AdvanceFixedLogRow(var, rt_PutLogDouble(var, t));
  }
  for (LogAppend* append = doubles; append != doubleRows; ++append) {
    LogVar* var = append->var;
    rt_AdvanceFixedLogRow(var, rt_PutLogDouble(var, rt_ReadLogDouble(append->source)));
  }
  if (doubleRows == end) {
    return;
  }
  LogAppend* const others = plan->others;
  for (LogAppend* append = doubleRows; append != others; ++append) {
    rt_StoreFixedLogDoubleRow(append->var, append->source);
  }
  for (LogAppend* append = others; append != end; ++append) {
    rt_AppendPlannedOther(append, time);
  }
}

// Appends the time, states, outputs and final states of one step. Always returns null.
[[nodiscard, gnu::always_inline]] inline const char* rt_LogStep(LogInfo* info,
                                                                const double* time) {
  if (const LogVarSet* set = info->logVarSet) {
    rt_RunLogPlan(&set->plan.step, time);
  }
  return nullptr;
}

// Appends the extra signal group of one step.
[[gnu::always_inline]] inline void rt_LogExtraStep(LogInfo* info, const double* time) {
  if (const LogVarSet* set = info->logVarSet) {
    rt_RunLogPlan(&set->plan.extra, time);
  }
}
