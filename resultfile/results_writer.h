// Writing the results file at the end of a run.
#pragma once

struct LogInfo;

// Finalises and writes every log variable, reports the outcome, and frees all logging memory.
void rt_WriteResultsFile(const char* fileName, LogInfo* info);
