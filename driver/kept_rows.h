// What the results file of a long run keeps: a variable keeps its last rows, and a run at a
// terminal ends with a line that says how many of the steps it logged are in the file.
#pragma once

#include <cstdint>

struct LogInfo;

// The time variable's rows as the run leaves them, read before the results are written.
struct KeptRows {
  bool cut = false;  // the variable kept fewer rows than the run logged
  int64_t kept = 0;
  int64_t logged = 0;
  double first = 0;  // the time of the oldest row kept, and of the newest
  double last = 0;
};

[[nodiscard]] KeptRows rt_KeptRows(const LogInfo* info);

// "tavrin: FILE holds the last K of N logged steps (t = A ... B)" on standard error, when rows
// were cut.
void rt_ReportKeptRows(const KeptRows& rows, const char* fileName);
