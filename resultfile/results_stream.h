// How the writer reaches the results file and finalising its scratch file; tests put streams
// of their own in their place.
#pragma once

#include <cstdio>

// Given the results file just opened (the new file beside it, or a FIFO or a device where it
// is), returns the stream the writer writes and closes instead, which then owns the file; null
// refuses the file, which the writer then closes itself.
using ResultsStreamHook = std::FILE* (*)(std::FILE* file);
// Opens an anonymous scratch file for reading and writing.
using ScratchFileOpener = std::FILE* (*)();

// Null writes the results file itself. The scratch one returns the opener it replaces, so that
// a test can wrap the standard one; null restores the standard opener.
void rt_SetResultsStreamHook(ResultsStreamHook hook);
ScratchFileOpener rt_SetScratchFileOpener(ScratchFileOpener opener);
