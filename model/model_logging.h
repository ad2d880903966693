// What this model logs, and under which names.
#pragma once

struct LogInfo;

// The program's one logging configuration.
extern LogInfo modelLogInfo;

// Fills info with the model's configuration: the time of every step as "rt_tout", nothing else.
void rt_FillModelLogInfo(LogInfo* info);
