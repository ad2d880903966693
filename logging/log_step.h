// Feeding the log every step.
#pragma once

struct LogInfo;

// Appends the time, states, outputs and final states of one step. Always returns null.
[[nodiscard]] const char* rt_LogStep(LogInfo* info, const double* time);

// Appends the extra signal group of one step.
void rt_LogExtraStep(LogInfo* info, const double* time);
