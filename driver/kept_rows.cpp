// The rows the time variable kept of a long run, and the line that says so at a terminal.
#include "driver/kept_rows.h"

#include <cstdio>

#include "logging/log_info.h"
#include "logging/log_var.h"

KeptRows rt_KeptRows(const LogInfo* info) {
  KeptRows rows;
  const LogVar* time = info->logVarSet != nullptr ? info->logVarSet->timeVar : nullptr;
  if (time == nullptr || time->wrapCount == 0 || time->dataTypeId != kTypeDouble || time->nCols != 1 ||
      time->nRows <= 0) {
    return rows;
  }
  // A ring that was filled: the oldest row is the next to be written over. One filled exactly
  // once has lost nothing.
  const auto* values = static_cast<const double*>(time->realData);
  const int32_t newest = (time->nextRow == 0 ? time->nRows : time->nextRow) - 1;
  rows.kept = time->nRows;
  rows.logged = time->wrapCount > (INT64_MAX - time->nextRow) / time->nRows
                    ? INT64_MAX
                    : time->nextRow + time->wrapCount * time->nRows;
  rows.cut = rows.logged > rows.kept;
  rows.first = values[time->nextRow];
  rows.last = values[newest];
  return rows;
}

void rt_ReportKeptRows(const KeptRows& rows, const char* fileName) {
  if (!rows.cut) return;
  // Fifteen significant digits, which every double holds: the times of the step grid show as
  // they are meant (1999800.2), not with the last bits of their sums (1999800.2000000002).
  std::fprintf(stderr, "tavrin: %s holds the last %lld of %lld logged steps (t = %.15g ... %.15g)\n", fileName,
               static_cast<long long>(rows.kept), static_cast<long long>(rows.logged), rows.first, rows.last);
}
