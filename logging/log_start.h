// Starting the log from the configuration, and releasing it.
#pragma once

struct LogInfo;

// The text of an output stage asked for before the start has made a log set.
inline constexpr const char* kLoggingNotStarted = "Data logging has not been started";

// Creates every log variable the configuration asks for. Null on success; on failure the
// error text, also left in *errorSlot, with nothing of the partial log kept.
[[nodiscard]] const char* rt_BeginLogging(LogInfo* info, double finalTime, double stepSize,
                                          const char** errorSlot);

// The output stage of the start; it needs the log set that the start makes.
[[nodiscard]] const char* rt_BeginOutputLogging(LogInfo* info, double finalTime, double stepSize,
                                                const char** errorSlot);

// Frees every log variable of the set, the output slots and the set itself, and leaves the
// configuration without a set. Does nothing when there is none.
void rt_ReleaseLogVarSet(LogInfo* info);
