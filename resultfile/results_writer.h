// Writing the results file at the end of a run.
#pragma once

struct LogInfo;

// Finalises and writes every log variable, reports the outcome, and frees all logging memory.
// The file is put in place as every output file is (resultfile/output_file.h): a reader sees an
// older whole file or the new whole file. After a failure no results file is left, neither the
// new one nor an older one, and a lookup of the name that failed is reported with its reason.
// False when the file could not be written whole (the failure has been reported); true when it
// was, or when nothing was logged and there was nothing to write.
[[nodiscard]] bool rt_WriteResultsFile(const char* fileName, LogInfo* info);

// For a run that saved nothing: removes an older results file and frees all logging memory.
void rt_DiscardResults(const char* fileName, LogInfo* info);
