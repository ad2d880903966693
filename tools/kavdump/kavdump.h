// kavdump's modes: each runs on files that are open and checked, and writes to the streams given;
// what out is (standard output, or the file of -o) and when a file is put in place is not the
// mode's affair (tools/kavdump/output.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/kavdump/series.h"
#include "tools/kavreader/kav_reader.h"

inline constexpr int kKdExitOk = 0;
inline constexpr int kKdExitUnsound = 1;  // the file is not sound; for --compare: they differ
inline constexpr int kKdExitUsage = 2;    // bad arguments, unknown name, unreadable file

// What the command line asked for.
struct KdOptions {
  std::string mode;                 // the mode word as given ("" for the listing)
  std::vector<std::string> names;   // -v and --csv: one; --plot and --stats: one or more; --compare: its PATHs
  std::vector<std::string> paths;   // the files: one, or two for --compare, a plot of two runs and --html
  std::string output;               // --plot and --html -o: the file to write; empty for standard output
  std::string timeName;             // --time: the variable that times matrices
  bool steps = false;               // --plot --steps
  bool all = false;                 // --compare --all: the lines of what agrees too
  bool panels = false;              // --plot --panels
  bool tolerance = false;           // --compare: --rtol or --atol given
  double rtol = 0;
  double atol = 0;
  int digits = 0;                   // --precision: significant digits; 0 for the shortest exact text
  bool common = false;              // --compare --common: time series only at their common times
  bool at = false;                  // -v and --csv --at: the sample of the time nearest atTime
  double atTime = 0;
  KdWindow window;                  // --from and --to: the samples of the times from one to the other
};

int kd_List(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Values(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Csv(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Plot(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Check(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Compare(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Stats(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);
int kd_Html(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);

// The SVG image of the named variables of one file, or of two files, the second's lines dashed
// over the first's, written to out; the work of kd_Plot.
int kd_WritePlot(const KavFileView* files, size_t count, const KdOptions& options, FILE* out, FILE* err);
