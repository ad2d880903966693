// What a profile's results file must hold: the model driven step by step in the test process,
// and the program's own file read back, with bit-exact comparisons of the two.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model/model_data.h"
#include "tests/support/block_outputs.h"
#include "tests/support/kav_decoded.h"
#include "tests/support/run_program.h"

inline constexpr size_t kRowLimit = 1000;

// What the logging sees in one step: after the major step's outputs, before the update.
struct StepRecord {
  double time;
  double states[kContStateCount];
  double signals[kSignalCount];
};

// Registers the model, sets the stop time as the command line would, and takes `steps` calls
// of the one-step function, recording each step.
std::vector<StepRecord> driveModel(double stopTime, size_t steps);

// The rows a results file keeps of a run: the last kRowLimit steps, oldest first.
std::vector<StepRecord> keptRows(const std::vector<StepRecord>& steps);

// A run of the program and what it left behind.
struct ProgramResults {
  ProgramRun run;
  KavFile file;
};

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  double stopTime;
  size_t steps;
};
// The default final time (70 s, 351 steps), and 300 s (1501 steps: the buffers wrap).
extern const RunCase kRunCases[2];
void PrintTo(const RunCase& c, std::ostream* os);
// Names each test of the cases after its case.
std::string runCaseName(const ::testing::TestParamInfo<RunCase>& info);

// Runs the program in a fresh directory, expects a complete run that reports only the start and
// the file, reads "tavrin.kav" back and expects `kavdump --check` to pass on it. The file is
// saved as fuzz seed `seedName`. Call it under ASSERT_NO_FATAL_FAILURE.
void runAndRead(const std::vector<std::string>& args, const std::string& seedName,
                ProgramResults* results);

std::vector<std::string> variableNames(const KavFile& file);

// One case of a profile: the rows the test's own stepping keeps, and the program's file of the
// same run, which holds exactly the variables named (in order). The file is saved as fuzz seed
// profile_<profile>_<case name>. Call it under ASSERT_NO_FATAL_FAILURE.
struct ProfileCase {
  std::vector<StepRecord> rows;
  ProgramResults results;
};
void runProfileCase(const RunCase& c, const std::string& profile,
                    const std::vector<std::string>& variables, ProfileCase* out);

// Expects a real double matrix of rows x cols whose element (r, c) has exactly the bits of
// expected(r, c).
void expectDoubles(const KavMatrix& m, size_t rows, size_t cols,
                   const std::function<double(size_t, size_t)>& expected, const std::string& what);

// Expects a 1 x 1 structure variable with its own time and a 1 x N "signals" array of
// "values", "dimensions" and "label": the time of each kept row, and signal i's values from
// value(row, i, column) in a row x width matrix.
struct ExpectedSignal {
  std::string label;
  size_t width;
};
void expectStructWithTime(const KavMatrix& var, const std::vector<StepRecord>& rows,
                          const std::vector<ExpectedSignal>& signals,
                          const std::function<double(const StepRecord&, size_t, size_t)>& value);

// The block outputs as the signals group describes them: one scalar each, labelled.
std::vector<ExpectedSignal> blockOutputSignals();

// Each block output is logged from its own field. Two of them equal two others at every logged
// step, so the file alone cannot tell whether they were swapped.
void expectSignalPointersAtTheirFields();
