#include "resultfile/results_writer.h"

#include <cstdio>

#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"
#include "resultfile/finalize.h"
#include "resultfile/kav_encoder.h"
#include "resultfile/results_stream.h"

namespace {

ResultsFileOpener gOpener = std::fopen;

struct WriteState {
  const char* fileName;
  std::FILE* fp;
  bool nothingWritten;
  bool error;
};

[[nodiscard]] bool Finalize(WriteState& state, LogVar* var) {
  const char* reason = rt_FinalizeLogVar(var);
  if (reason == nullptr) return true;
  std::fprintf(stderr, "*** Error writing %s due to: %s\n", state.fileName, reason);
  state.error = true;
  return false;
}

[[nodiscard]] bool WriteItem(WriteState& state, void* record, int32_t itemKind) {
  FileItem item{kElemMatrix, 0, record};
  return rt_WriteKavItem(state.fp, &item, itemKind) == 0;
}

void WriteMatrixVars(WriteState& state, LogVar* head) {
  for (LogVar* var = head; var != nullptr; var = var->next) {
    if (!Finalize(state, var)) return;
    if (var->pointCount <= 0) continue;
    if (!WriteItem(state, static_cast<LogVarHeader*>(var), LOG_VAR_ITEM)) {
      std::fprintf(stderr, "*** Error writing log variable %s to file %s", var->name,
                   state.fileName);
      state.error = true;
      return;
    }
    state.nothingWritten = false;
  }
}

void WriteStructVars(WriteState& state, StructLogVar* head) {
  for (StructLogVar* var = head; var != nullptr; var = var->next) {
    if (var->logTime == 1 && !Finalize(state, static_cast<LogVar*>(var->timeItem))) return;
    for (LogVar* values = var->signalsStruct.valueVars; values != nullptr; values = values->next) {
      if (!Finalize(state, values)) break;
    }
    if (!WriteItem(state, var, STRUCT_VAR_ITEM)) {
      std::fprintf(stderr, "*** Error writing structure log variable %s to file %s", var->name,
                   state.fileName);
      state.error = true;
      return;
    }
    state.nothingWritten = false;
  }
}

void WriteFile(const char* fileName, LogVarSet* set) {
  WriteState state{fileName, gOpener(fileName, "wb"), true, false};
  if (state.fp == nullptr) {
    std::fprintf(stderr, "*** Error opening %s", fileName);
    return;
  }
  if (rt_WriteKavFileHeader(state.fp) != 0) {
    std::fprintf(stderr, "*** Error writing to %s", fileName);
    std::fclose(state.fp);
    std::remove(fileName);
    return;
  }
  WriteMatrixVars(state, set->logVarList);
  rt_ReleaseLogVars(set->logVarList);
  set->logVarList = nullptr;
  WriteStructVars(state, set->structLogVarList);

  // A buffered stream reports a full disk only when it is flushed here.
  const bool closed = std::fclose(state.fp) == 0;
  const bool keep = !state.nothingWritten && !state.error;
  if (keep && !closed) std::fprintf(stderr, "*** Error writing to %s", fileName);
  if (keep && closed) {
    std::printf("** created %s **\n\n", fileName);
  } else {
    std::remove(fileName);
  }
}

}  // namespace

void rt_SetResultsFileOpener(ResultsFileOpener opener) {
  gOpener = opener != nullptr ? opener : std::fopen;
}

void rt_WriteResultsFile(const char* fileName, LogInfo* info) {
  LogVarSet* set = info->logVarSet;
  if (set == nullptr) return;
  WriteFile(fileName, set);
  rt_ReleaseLogVarSet(info);
}
