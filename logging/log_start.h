// Starting the log from the configuration, and feeding it every step.
#pragma once

struct LogInfo;

// Creates every log variable the configuration asks for. Null on success; on failure the
// error text, also left in *errorSlot, with nothing of the partial log kept.
[[nodiscard]] const char* rt_BeginLogging(LogInfo* info, double finalTime, double stepSize,
                                          const char** errorSlot);

// The output stage of the start.
[[nodiscard]] const char* rt_BeginOutputLogging(LogInfo* info, double finalTime, double stepSize,
                                                const char** errorSlot);

// Appends the time, states, outputs and final states of one step. Always returns null.
[[nodiscard]] const char* rt_LogStep(LogInfo* info, const double* time);

// Appends the extra signal group of one step.
void rt_LogExtraStep(LogInfo* info, const double* time);
