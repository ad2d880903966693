// What this model logs, and under which names.
#pragma once

struct LogInfo;

// The program's one logging configuration.
extern LogInfo modelLogInfo;

// Fills info with the configuration of the profile the program was built with; the default one
// logs the time of every step as "rt_tout" and nothing else.
void rt_FillModelLogInfo(LogInfo* info);
