// Turning a log variable's circular buffer into the column order the results file wants.
#pragma once

struct LogVar;

inline constexpr const char* kScratchOpenError = "unable to open data file\n";
inline constexpr const char* kScratchWriteError = "unable to write data file\n";
inline constexpr const char* kScratchReadError = "unable to read data file\n";
// Appended to the variable's name to give the name by which messages call the scratch file
// used when memory is short.
inline constexpr const char* kScratchFileSuffix = "_ovx_pqa.pqa";

// Sets pointCount, puts the held rows oldest first in column order and sets nRows to the
// rows held. Null on success; after a scratch-file failure one of the texts above, with the
// buffers, nRows and nextRow as they were.
[[nodiscard]] const char* rt_FinalizeLogVar(LogVar* var);
