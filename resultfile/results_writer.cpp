#include "resultfile/results_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"
#include "resultfile/finalize.h"
#include "resultfile/kav_encoder.h"
#include "resultfile/results_stream.h"

namespace {

constexpr size_t kPathSize = PATH_MAX;
// As many symbolic links as the system itself follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// Names tried for the temporary file; the first is unique to the process, the others are for
// a leftover of a killed process that had the same number.
constexpr int kTemporaryNames = 100;

ResultsFileOpener gOpener = std::fopen;

struct WriteState {
  const char* fileName;
  std::FILE* fp;
  bool nothingWritten;
  bool error;
};

// The file that the results file's name stands for.
struct Destination {
  char path[kPathSize];  // the name itself, or where its symbolic links lead
  bool exists;
  bool special;  // not a regular file: a FIFO, a device, a directory, ...
};

// The paths live in static storage, as the writer runs once at a time: on the stack, every page
// of them would be touched (the stack is probed page by page) for the few bytes a path needs.
struct WritePaths {
  Destination dest;
  char temporary[kPathSize];
  char linkTarget[kPathSize];
  char nextPath[kPathSize];
};
WritePaths paths;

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

// Follows the name's symbolic links to the file they lead to, which need not exist yet. False
// when the links go round or a path does not fit.
[[nodiscard]] bool Resolve(const char* fileName, Destination* dest) {
  dest->exists = false;
  dest->special = false;
  if (std::snprintf(dest->path, kPathSize, "%s", fileName) >= static_cast<int>(kPathSize)) {
    return false;
  }
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(dest->path, &status) != 0) {
      return true;  // no file yet; creating one will tell whether it can be made
    }
    if (!S_ISLNK(status.st_mode)) {
      dest->exists = true;
      dest->special = !S_ISREG(status.st_mode);
      return true;
    }
    char* target = paths.linkTarget;
    const ssize_t length = readlink(dest->path, target, kPathSize);
    if (links == kMaxLinks || length < 0 || static_cast<size_t>(length) >= kPathSize) {
      return false;
    }
    target[length] = '\0';
    // A relative target is relative to the directory that holds the link.
    const char* slash = std::strrchr(dest->path, '/');
    const int directory = target[0] == '/' || slash == nullptr
                              ? 0
                              : static_cast<int>(slash - dest->path) + 1;
    char* next = paths.nextPath;
    if (std::snprintf(next, kPathSize, "%.*s%s", directory, dest->path, target) >=
        static_cast<int>(kPathSize)) {
      return false;
    }
    std::memcpy(dest->path, next, std::strlen(next) + 1);
  }
}

// A new file beside the destination, made exclusively, so that no file that someone else
// made or is writing is ever opened. Its name is left in temporary.
std::FILE* CreateTemporary(const char* path, char* temporary) {
  const long process = static_cast<long>(getpid());
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const int length =
        attempt == 0 ? std::snprintf(temporary, kPathSize, "%s.%ld.tmp", path, process)
                     : std::snprintf(temporary, kPathSize, "%s.%ld.%d.tmp", path, process, attempt);
    if (length >= static_cast<int>(kPathSize)) break;
    errno = 0;
    if (std::FILE* fp = gOpener(temporary, "wbx")) return fp;
    if (errno != EEXIST) break;
  }
  temporary[0] = '\0';
  return nullptr;
}

// A FIFO or a device cannot be replaced by renaming; it is written where it is. A FIFO that
// nobody reads refuses at once instead of holding the program until someone does.
std::FILE* OpenInPlace(const char* path) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* fp = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
                      ? fdopen(fd, "wb")
                      : nullptr;
  if (fp == nullptr) close(fd);
  return fp;
}

// Every removal is checked: a file left behind unannounced could pass for this run's results.
void RemoveFile(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "*** Error removing %s: %s\n", path, std::strerror(errno));
  }
}

// A FIFO, a device or a directory is not an older results file, and is never removed.
void RemoveOldResults(const Destination& dest) {
  if (dest.exists && !dest.special) RemoveFile(dest.path);
}

// False when the file could not be written whole.
bool WriteFile(const char* fileName, LogVarSet* set) {
  // Past a file-size limit a write then fails like any other, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);

  Destination& dest = paths.dest;
  char* temporary = paths.temporary;
  temporary[0] = '\0';
  const bool resolved = Resolve(fileName, &dest);
  std::FILE* fp = !resolved       ? nullptr
                  : dest.special ? OpenInPlace(dest.path)
                                 : CreateTemporary(dest.path, temporary);
  if (fp == nullptr) {
    std::fprintf(stderr, "*** Error opening %s", fileName);
    if (resolved) RemoveOldResults(dest);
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
  if (keep && (!closed || (temporary[0] != '\0' && std::rename(temporary, dest.path) != 0))) {
    std::fprintf(stderr, "*** Error writing to %s", fileName);
    keep = false;
  }
  if (keep) {
    std::printf("** created %s **\n\n", fileName);
    return true;
  }
  if (temporary[0] != '\0') RemoveFile(temporary);
  RemoveOldResults(dest);
  // Nothing logged is nothing lost: only a failure of the file itself fails the run.
  return headerWritten && state.nothingWritten && !state.error;
}

}  // namespace

void rt_SetResultsFileOpener(ResultsFileOpener opener) {
  gOpener = opener != nullptr ? opener : std::fopen;
}

bool rt_WriteResultsFile(const char* fileName, LogInfo* info) {
  if (info->logVarSet == nullptr) return true;
  const bool written = WriteFile(fileName, info->logVarSet);
  rt_ReleaseLogVarSet(info);
  return written;
}

void rt_DiscardResults(const char* fileName, LogInfo* info) {
  Destination& dest = paths.dest;
  if (Resolve(fileName, &dest)) RemoveOldResults(dest);
  rt_ReleaseLogVarSet(info);
}
