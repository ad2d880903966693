// Writing the results file at the end of a run, or discarding the results of a run that did
// not take place.
#include "resultfile/results_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"
#include "resultfile/finalize.h"
#include "resultfile/kav_encoder.h"
#include "resultfile/output_file.h"
#include "resultfile/results_stream.h"

namespace {

ResultsStreamHook gStreamHook = nullptr;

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

// A lookup that failed for another reason than that nothing is there: whatever stands there
// may be an older file that this run cannot remove, so the reason is told.
void ReportLookup(const OutputFile& dest, int error) {
  if (error != EISDIR) {
    std::fprintf(stderr, "*** Error looking up %s: %s\n", dest.path, rt_OutputErrorText(error));
  }
}

// No new file could be made beside the results file (a directory the run may not write, a full
// disk, ...): said with the reason, as a script's user needs it.
void ReportCreation(const OutputFile& dest, int error) {
  std::fprintf(stderr, "*** Error creating a temporary file beside %s: %s\n", dest.path,
               rt_OutputErrorText(error));
}

// Every removal is checked: a file left behind unannounced could pass for this run's results.
void ReportRemoval(const char* path, int error) {
  if (error != 0) std::fprintf(stderr, "*** Error removing %s: %s\n", path, std::strerror(error));
}

// After a failure neither the new file nor an older one is left.
void Discard(OutputFile* dest) {
  ReportRemoval(dest->temporary, rt_RemoveTemporary(dest));
  ReportRemoval(dest->path, rt_RemoveOlderOutput(*dest));
}

// The stream the results go to; null with *error set when the file could not be opened, and
// with *error 0 when a test's hook refused it.
std::FILE* Open(OutputFile* dest, int* error) {
  std::FILE* fp = nullptr;
  *error = rt_OpenOutput(dest, &fp);
  if (*error != 0 || gStreamHook == nullptr) return fp;
  std::FILE* hooked = gStreamHook(fp);
  if (hooked == nullptr) std::fclose(fp);
  return hooked;
}

// False when the file could not be written whole.
bool WriteFile(const char* fileName, LogVarSet* set) {
  OutputFile dest;
  const int lookup = rt_FindOutput(fileName, &dest);
  int opening = 0;
  std::FILE* fp = lookup == 0 ? Open(&dest, &opening) : nullptr;
  if (fp == nullptr) {
    std::fprintf(stderr, "*** Error opening %s", fileName);
    if (lookup != 0) {
      ReportLookup(dest, lookup);
      return false;
    }
    // What is written in place, as a FIFO that nobody reads, is refused by the message alone.
    if (opening != 0 && !dest.inPlace) ReportCreation(dest, opening);
    Discard(&dest);
    return false;
  }

  WriteState state{fileName, fp, true, false};
  const bool headerWritten = rt_WriteKavFileHeader(fp) == 0;
  if (headerWritten) {
    WriteMatrixVars(state, set->logVarList);
    rt_ReleaseLogVars(set->logVarList);
    set->logVarList = nullptr;
    WriteStructVars(state, set->structLogVarList);
  } else {
    std::fprintf(stderr, "*** Error writing to %s", fileName);
  }

  // A buffered stream reports a full disk only when it is flushed here.
  const bool closed = std::fclose(fp) == 0;
  bool keep = headerWritten && !state.nothingWritten && !state.error;
  if (keep && (!closed || rt_PlaceOutput(&dest) != 0)) {
    std::fprintf(stderr, "*** Error writing to %s", fileName);
    keep = false;
  }
  if (keep) {
    std::printf("** created %s **\n\n", fileName);
    return true;
  }
  Discard(&dest);
  // Nothing logged is nothing lost: only a failure of the file itself fails the run.
  return headerWritten && state.nothingWritten && !state.error;
}

}  // namespace

void rt_SetResultsStreamHook(ResultsStreamHook hook) { gStreamHook = hook; }

bool rt_WriteResultsFile(const char* fileName, LogInfo* info) {
  if (info->logVarSet == nullptr) return true;
  const bool written = WriteFile(fileName, info->logVarSet);
  rt_ReleaseLogVarSet(info);
  return written;
}

void rt_DiscardResults(const char* fileName, LogInfo* info) {
  OutputFile dest;
  const int lookup = rt_FindOutput(fileName, &dest);
  if (lookup != 0) {
    ReportLookup(dest, lookup);
  } else {
    ReportRemoval(dest.path, rt_RemoveOlderOutput(dest));
  }
  rt_ReleaseLogVarSet(info);
}
