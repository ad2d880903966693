// Placeholder until the results-file subsystem lands: writes nothing.
#include "resultfile/results_writer.h"

void rt_WriteResultsFile(const char*, LogInfo*) {}
