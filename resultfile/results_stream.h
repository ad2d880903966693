// How the writer opens the results file and finalising its scratch file; tests put streams
// of their own in their place.
#pragma once

#include <cstdio>

// Given the temporary file's name and the mode "wbx" (create exclusively).
using ResultsFileOpener = std::FILE* (*)(const char* fileName, const char* mode);
// Opens an anonymous scratch file for reading and writing.
using ScratchFileOpener = std::FILE* (*)();

// Null restores the standard opener. The scratch one returns the opener it replaces, so that
// a test can wrap the standard one.
void rt_SetResultsFileOpener(ResultsFileOpener opener);
ScratchFileOpener rt_SetScratchFileOpener(ScratchFileOpener opener);
