// Guards the arithmetic: the model restated on its own (tests/support/restated_model.h), with
// its parameter values typed anew, must match the program's states, block outputs, times and
// logged values bit for bit at every step of a long run.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/nonfinite.h"
#include "driver/rt_model.h"
#include "driver/run_loop.h"
#include "driver/stop_signal.h"
#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_step.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"
#include "model/model.h"
#include "model/model_data.h"
#include "tests/support/block_outputs.h"
#include "tests/support/restated_model.h"

namespace {

using restated::kSignals;
static_assert(static_cast<size_t>(kSignals) == std::size(kSignalFields));
using restated::kStates;

// What the log sees of a restated step: its time, states and block outputs.
struct Seen {
  double t;
  double x[kStates];
  double s[kSignals];
};

void Look(const restated::Model& m, Seen* seen) {
  seen->t = m.time[0];
  std::memcpy(seen->x, m.x, sizeof seen->x);
  std::memcpy(seen->s, m.s, sizeof seen->s);
}

// ---------------------------------------------------------------------------------------
// The program, started as the driver starts it, with the logging of this build's profile.

// More than a pulse period (500 steps), the delay buffer (1024 entries) and the logs' rows
// (1000), so that every branch of the step and of the logging has been taken.
constexpr int kSteps = 20000;

std::string Bits(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (%a)", v, v);
  return text;
}

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The newest row of a log variable of doubles.
const double* NewestRow(const LogVar* var) {
  const int32_t row = var->nextRow == 0 ? var->nRows - 1 : var->nextRow - 1;
  return static_cast<const double*>(var->realData) + static_cast<size_t>(row) * var->nCols;
}

// A log variable and the values of the restated step it must hold in its newest row.
struct Logged {
  const LogVar* var;
  const double* (*expected)(const Seen&);
  const char* what;
};

const double* TimeOf(const Seen& r) { return &r.t; }
const double* StatesOf(const Seen& r) { return r.x; }
template <int k>
const double* SignalOf(const Seen& r) {
  return &r.s[k];
}
using SignalGetter = const double* (*)(const Seen&);
template <size_t... k>
constexpr std::array<SignalGetter, sizeof...(k)> SignalGetters(std::index_sequence<k...>) {
  return {SignalOf<k>...};
}
// One for every block output, however many there are.
constexpr std::array<SignalGetter, kSignals> kSignalOf = SignalGetters(std::make_index_sequence<kSignals>());

void AddStruct(std::vector<Logged>* out, const StructLogVar* var, bool states) {
  if (var == nullptr) return;
  if (var->logTime == 1) {
    out->push_back({static_cast<const LogVar*>(var->timeItem), TimeOf, "time"});
  }
  int i = 0;
  for (const LogVar* v = var->signalsStruct.valueVars; v != nullptr; v = v->next, ++i) {
    out->push_back({v, states ? StatesOf : kSignalOf[i], states ? "states" : "signal"});
  }
}

// Every variable the profile logs, with what it must hold.
std::vector<Logged> LoggedValues(const LogInfo* info) {
  const LogVarSet* set = info->logVarSet;
  std::vector<Logged> out;
  if (set->timeVar != nullptr) out.push_back({set->timeVar, TimeOf, "rt_tout"});
  if (info->format == kFormatMatrix) {
    if (set->statesVar.matrix != nullptr) out.push_back({set->statesVar.matrix, StatesOf, "xout"});
    if (set->finalStatesVar.matrix != nullptr) {
      out.push_back({set->finalStatesVar.matrix, StatesOf, "xFinal"});
    }
  } else {
    AddStruct(&out, set->statesVar.structure, true);
    AddStruct(&out, set->finalStatesVar.structure, true);
  }
  AddStruct(&out, set->extraVar, false);
  return out;
}

TEST(Trajectory, ProgramMatchesTheRestatedModelBitForBit) {
  runState = RunState{};
  stopSignalled = 0;
  rt_SetupNonFinite(8);
  RtModel* m = rt_RegisterModel();
  m->stopTime = kRunForever;  // logs of 1000 rows that wrap, as in a long run
  rt_InitModelSizes();
  ASSERT_EQ(rt_StartTimingEngine(m->sampleTimeCount, m->baseStep, m->samplePeriods,
                                 m->sampleOffsets, m->hitFlags, m->taskIds, m->startTime,
                                 &m->stepPhase, &m->timingEngine),
            nullptr);
  ASSERT_EQ(rt_BeginLogging(m->logInfo, m->stopTime, m->baseStep, &m->errorText), nullptr);
  ModelStart();
  const std::vector<Logged> logged = LoggedValues(m->logInfo);

  const double* programSignals[kSignals];
  for (int i = 0; i < kSignals; ++i) programSignals[i] = &(m->signals->*kSignalFields[i].member);
  const double* const programStates = rt_StateVector(m->states);

  restated::Model r;
  restated::Start(&r);
  Seen seen{};
  int failures = 0;
  for (int step = 1; step <= kSteps && failures < 5; ++step) {
    rt_RunStep(m);
    restated::Step(&r, [&seen](const restated::Model& m) { Look(m, &seen); });
    auto check = [&](const char* what, int i, double program, double expected) {
      if (!Same(program, expected)) {
        ADD_FAILURE() << what << " " << i << " after step " << step << ": program "
                      << Bits(program) << ", restated " << Bits(expected);
        ++failures;
      }
    };
    for (int i = 0; i < kStates; ++i) check("state", i, programStates[i], r.x[i]);
    for (int i = 0; i < kSignals; ++i) check("signal", i, *programSignals[i], r.s[i]);
    check("time", 0, m->time[0], r.time[0]);
    check("time", 1, m->time[1], r.time[1]);
    for (const Logged& l : logged) {
      const double* row = NewestRow(l.var);
      const double* expected = l.expected(seen);
      for (int c = 0; c < l.var->nCols; ++c) check(l.what, c, row[c], expected[c]);
    }
  }
  EXPECT_EQ(runState.stopExecution, 0);
  EXPECT_EQ(m->tickLow0, static_cast<uint32_t>(kSteps));
  // The run went through the logs' wrap more than once.
  EXPECT_GT(m->logInfo->logVarSet->timeVar->wrapCount, 1);

  rt_ReleaseLogVarSet(m->logInfo);
}

}  // namespace
