// Where a mode writes: standard output, or the file that -o names. Every mode runs between
// kd_OpenOutput and kd_FinishOutput, which put a file in place only once every input has been
// found unchanged, so that no mode can put in place what it drew from a file that changed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "resultfile/output_file.h"
#include "tools/kavdump/kavdump.h"

struct KdOutput {
  std::string name;        // -o's file name; empty for standard output
  FILE* stream = nullptr;  // what the mode writes to
  OutputFile target;       // for a file: where it goes, as the program puts its results file
};

// Opens the output that options ask for. A file is put in place as the program puts its results
// file (resultfile/output_file.h) and is never one of the inputs. kKdExitOk, or kKdExitUsage
// after a message on err.
int kd_OpenOutput(const KdOptions& options, KdOutput* output, FILE* err);

// Ends a mode that ran with the status given: checks every input unchanged (a change is reported
// on err and gives kKdExitUsage), and only when all is well, the writes included, puts the file
// in place; otherwise the new file is removed and an older one stays. The status to end with.
int kd_FinishOutput(KdOutput* output, const KavFileView* files,
                    const std::vector<std::string>& paths, int status, FILE* err);
