// How the writer opens the results file; tests put a stream of their own in its place.
#pragma once

#include <cstdio>

using ResultsFileOpener = std::FILE* (*)(const char* fileName, const char* mode);

// Null restores the standard opener.
void rt_SetResultsFileOpener(ResultsFileOpener opener);
