// The model driven in the test process, the program's file read back, and the bit-exact
// comparisons of the two that every profile's tests use.
#include "tests/profiles/profile_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "driver/rt_model.h"
#include "driver/run_loop.h"
#include "driver/stop_signal.h"
#include "logging/log_info.h"
#include "model/model.h"
#include "model/model_logging.h"
#include "tests/support/kav_seed.h"
#include "tests/support/program_texts.h"

// The arguments go to the program and stopTime to the stepping here, so both must name the same
// end. Time 0 is a step too: 70 s in steps of 0.2 s gives 350 + 1 = 351, and 300 s gives 1500 + 1
// = 1501.
const RunCase kRunCases[2] = {
    {"DefaultFinalTime", {}, kDefaultStopTime, 351},
    {"FinalTime300", {"-tf", "300"}, 300.0, 1501},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::string runCaseName(const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; }

namespace {

constexpr int32_t kBaseTask = 0;

// The step's outputs move the pulse counters and the delay's search hint on, so they cannot be
// computed twice: they are computed here on the side, and every record they touch is put back
// before the one-step function computes them again from the same state.
StepRecord peekStep() {
  const RtModel savedModel = rtModel;
  const BlockSignals savedSignals = blockSignals;
  const ModelWork savedWork = modelWork;

  ModelOutputs(kBaseTask);
  StepRecord r{};
  r.time = rtModel.time[0];
  std::memcpy(r.states, rt_StateVector(&contStates), sizeof r.states);
  for (size_t i = 0; i < kSignalCount; ++i) {
    r.signals[i] = blockSignals.*kSignalFields[i].member;
  }

  rtModel = savedModel;
  blockSignals = savedSignals;
  modelWork = savedWork;
  return r;
}

// Seventeen significant digits tell apart two unequal finite doubles; the hexadecimal form shows
// the exact fraction bits.
std::string describe(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (%a)", v, v);
  return text;
}

}  // namespace

std::vector<StepRecord> driveModel(double stopTime, size_t steps) {
  runState = RunState{};
  stopSignalled = 0;
  RtModel* m = rt_RegisterModel();
  m->stopTime = stopTime;
  rt_InitModelSizes();
  ModelStart();

  std::vector<StepRecord> records;
  records.reserve(steps);
  for (size_t i = 0; i < steps; ++i) {
    // The record is taken before the step runs, since rt_RunStep moves the model on; the first one
    // therefore holds time 0.
    records.push_back(peekStep());
    rt_RunStep(m);
  }
  EXPECT_EQ(runState.stopExecution, 0);
  EXPECT_EQ(m->errorText, nullptr);
  return records;
}

std::vector<StepRecord> keptRows(const std::vector<StepRecord>& steps) {
  // Comparing before subtracting keeps the unsigned difference from wrapping on short runs. With
  // 1501 steps, first is 501, so steps 501 to 1500 stay; with 351 it is 0 and all stay.
  const size_t first = steps.size() > kRowLimit ? steps.size() - kRowLimit : 0;
  return std::vector<StepRecord>(steps.begin() + static_cast<std::ptrdiff_t>(first), steps.end());
}

void runAndRead(const std::vector<std::string>& args, const std::string& seedName,
                ProgramResults* results) {
  results->run = runTavrin(args);
  const ProgramRun& run = results->run;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kStarting + kCreated);
  EXPECT_EQ(run.err, "");

  const std::string path = run.dir + "/tavrin.kav";
  const KavError read = kav_ReadPath(path, &results->file);
  kav_SaveSeedFile(seedName, path);
  const ProgramRun check = runProgram(KAVDUMP_PATH, {"--check", path});
  // Both directories go before the fatal assertion, which would return and leave them behind. By
  // then the file has been decoded, saved as a seed and checked, so no later line needs it on
  // disk.
  removeRunDirectory(check);
  removeRunDirectory(run);
  ASSERT_EQ(read.kind, kKavOk) << kav_FormatError(read);
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
}

std::vector<std::string> variableNames(const KavFile& file) {
  std::vector<std::string> names;
  for (const KavMatrix& v : file.variables) {
    names.push_back(v.name);
  }
  return names;
}

void runProfileCase(const RunCase& c, const std::string& profile,
                    const std::vector<std::string>& variables, ProfileCase* out) {
  out->rows = keptRows(driveModel(c.stopTime, c.steps));
  ASSERT_NO_FATAL_FAILURE(runAndRead(c.args, "profile_" + profile + "_" + c.name, &out->results));
  // Callers index the variables by position, so a wrong count or order has to end the case here.
  ASSERT_EQ(variableNames(out->results.file), variables);
}

void expectDoubles(const KavMatrix& m, size_t rows, size_t cols,
                   const std::function<double(size_t, size_t)>& expected,
                   const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(m.arrayClass, kKavClassDouble);
  EXPECT_FALSE(m.complex);
  EXPECT_FALSE(m.logical);
  ASSERT_EQ(m.dimensions,
            (std::vector<int32_t>{static_cast<int32_t>(rows), static_cast<int32_t>(cols)}));
  ASSERT_EQ(m.real.elementType, kKavDouble);
  ASSERT_EQ(m.real.bytes.size(), rows * cols * sizeof(double));
  for (size_t c = 0; c < cols; ++c) {
    for (size_t r = 0; r < rows; ++r) {
      const double want = expected(r, c);
      // Columns are stored one after another: with 1000 rows, row 2 of column 1 is element 1002,
      // at byte 8016. Comparing bytes tells 0.0 from -0.0, which == would not, and lets a NaN
      // match the same NaN.
      const uint8_t* got = m.real.bytes.data() + (c * rows + r) * sizeof(double);
      if (std::memcmp(got, &want, sizeof want) != 0) {
        double value;
        std::memcpy(&value, got, sizeof value);
        FAIL() << "row " << r << ", column " << c << ": " << describe(value) << ", expected "
               << describe(want);
      }
    }
  }
}

void expectStructWithTime(const KavMatrix& var, const std::vector<StepRecord>& rows,
                          const std::vector<ExpectedSignal>& signals,
                          const std::function<double(const StepRecord&, size_t, size_t)>& value) {
  SCOPED_TRACE(var.name);
  ASSERT_EQ(var.arrayClass, kKavClassStruct);
  ASSERT_EQ(var.dimensions, (std::vector<int32_t>{1, 1}));
  ASSERT_EQ(var.fieldNames, (std::vector<std::string>{"time", "signals"}));

  const KavMatrix* time = kav_FieldValue(var, 0, "time");
  ASSERT_NE(time, nullptr);
  // A fatal failure inside expectDoubles returns from that call alone, so the signals are still
  // checked after a time mismatch.
  expectDoubles(*time, rows.size(), 1, [&](size_t r, size_t) { return rows[r].time; }, "time");

  const KavMatrix* sigs = kav_FieldValue(var, 0, "signals");
  ASSERT_NE(sigs, nullptr);
  ASSERT_EQ(sigs->arrayClass, kKavClassStruct);
  ASSERT_EQ(sigs->dimensions, (std::vector<int32_t>{1, static_cast<int32_t>(signals.size())}));
  ASSERT_EQ(sigs->fieldNames, (std::vector<std::string>{"values", "dimensions", "label"}));
  for (size_t i = 0; i < signals.size(); ++i) {
    const ExpectedSignal& s = signals[i];
    SCOPED_TRACE(s.label);
    const KavMatrix* values = kav_FieldValue(*sigs, i, "values");
    const KavMatrix* dims = kav_FieldValue(*sigs, i, "dimensions");
    const KavMatrix* label = kav_FieldValue(*sigs, i, "label");
    ASSERT_NE(values, nullptr);
    ASSERT_NE(dims, nullptr);
    ASSERT_NE(label, nullptr);
    expectDoubles(
        *values, rows.size(), s.width, [&](size_t r, size_t c) { return value(rows[r], i, c); },
        "values");
    expectDoubles(
        *dims, 1, 1, [&](size_t, size_t) { return static_cast<double>(s.width); }, "dimensions");
    EXPECT_EQ(label->arrayClass, kKavClassChar);
    EXPECT_EQ(label->dimensions,
              (std::vector<int32_t>{1, static_cast<int32_t>(s.label.size())}));
    EXPECT_EQ(kav_CharText(*label), s.label);
  }
}

std::vector<ExpectedSignal> blockOutputSignals() {
  std::vector<ExpectedSignal> signals;
  for (const SignalField& f : kSignalFields) {
    signals.push_back({f.label, 1});
  }
  return signals;
}

void expectSignalPointersAtTheirFields() {
  rt_RegisterModel();
  const LogInfo& info = modelLogInfo;
  ASSERT_NE(info.extraInfo, nullptr);
  // The count must match before the loop, which reads one pointer for each table entry. Addresses
  // are compared, not values, so signals that happen to be equal are still told apart.
  ASSERT_EQ(info.extraInfo->count, kSignalCount);
  ASSERT_NE(info.extraPtrs, nullptr);
  for (size_t i = 0; i < kSignalCount; ++i) {
    const SignalField& f = kSignalFields[i];
    EXPECT_EQ(info.extraPtrs[i], &(blockSignals.*f.member)) << f.label;
  }
}
