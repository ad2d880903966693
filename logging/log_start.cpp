// Placeholder until the logging subsystem lands: logs nothing.
#include "logging/log_start.h"

const char* rt_BeginLogging(LogInfo*, double, double, const char** errorSlot) {
  *errorSlot = nullptr;
  return nullptr;
}
const char* rt_BeginOutputLogging(LogInfo*, double, double, const char**) { return nullptr; }
const char* rt_LogStep(LogInfo*, const double*) { return nullptr; }
void rt_LogExtraStep(LogInfo*, const double*) {}
