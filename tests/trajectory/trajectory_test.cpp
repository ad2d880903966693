// Guards the arithmetic: the model's equations, the ode3 stages and the clock written out
// again here, with the parameter values typed anew, must match the program's states, block
// outputs, times and logged values bit for bit at every step of a long run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

namespace {

// ---------------------------------------------------------------------------------------
// The restatement. Nothing below reads the program's records: the 41 values are typed from
// the model's parameter table, in its order.

constexpr double kParams[41] = {
    0,             // 0  integrator 1: state coefficient
    1,             // 1  integrator 1: output coefficient
    -1,            // 2  lag: state coefficient
    1,             // 3  lag: output coefficient
    0.5384615385,  // 4  first-order filter: feedback
    1.696627821,   // 5  first-order filter: gain
    3.597447204,   // 6  filter A feedback, newest state first
    -4.883249106,  // 7
    2.962402806,   // 8
    -0.6770594807, // 9
    0.4850813891,  // 10 filter A taps, newest state first
    -1.390675476,  // 11
    1.348909365,   // 12
    -0.4437738546, // 13
    3.597447204,   // 14 filter B feedback
    -4.883249106,  // 15
    2.962402806,   // 16
    -0.6770594807, // 17
    0.2359575101,  // 18 filter B taps
    -0.6549642993, // 19
    0.6132367656,  // 20
    -0.1925442369, // 21
    10,            // 22 saturation: upper limit
    -10,           // 23 saturation: lower limit
    -0.02,         // 24 second-order block: A[0]
    -1,            // 25 second-order block: A[1]
    0,             // 26 second-order block: C[0]
    1,             // 27 second-order block: C[1]
    0,             // 28 integrator 2: state coefficient
    1,             // 29 integrator 2: output coefficient
    1,             // 30 pulse 1: amplitude
    500,           // 31 pulse 1: period
    1,             // 32 pulse 1: width
    1,             // 33 pulse 2: amplitude
    500,           // 34 pulse 2: period
    1,             // 35 pulse 2: width
    0,             // 36 transport delay: time
    1,             // 37 transport delay: gain
    1,             // 38 pulse 3: amplitude
    500,           // 39 pulse 3: period
    1,             // 40 pulse 3: width
};
// With no delay the transport delay hands its input straight through; the restatement relies
// on it and keeps no delay buffer.
static_assert(kParams[36] == 0.0);

constexpr double kStep = 0.2;

// Signals in the order of the model's block outputs.
enum {
  kInt1Out, kDiff, kSatOut, kSumOut, kDelayIn, kP1Out, kSumHeld, kP2Out, kLagIn, kInt1Held,
  kP3Out, kNumSignals
};
// States: integrator 1, lag, second-order block (two), integrator 2.
constexpr int kNumStates = 5;

struct Pulse {
  int32_t counter;
  double amplitude, period, width;

  double Run() {
    const double out = (static_cast<double>(counter) < width && counter >= 0) ? amplitude : 0.0;
    if (static_cast<double>(counter) >= period - 1.0) {
      counter = 0;
    } else {
      counter = counter + 1;
    }
    return out;
  }
};

struct Restated {
  double x[kNumStates] = {};
  double s[kNumSignals] = {};
  double firstOrder = 0.0;
  double filterA[4] = {};
  double filterB[4] = {};
  Pulse pulse1{static_cast<int32_t>(std::floor(0.5) - 200.0), kParams[30], kParams[31],
               kParams[32]};
  Pulse pulse2{static_cast<int32_t>(std::floor(0.5) - 100.0), kParams[33], kParams[34],
               kParams[35]};
  Pulse pulse3{static_cast<int32_t>(std::floor(0.5) - 10.0), kParams[38], kParams[39],
               kParams[40]};
  uint32_t ticks = 0;
  uint32_t ticksHigh = 0;
  double t = 0.0;
  double stepEnd = 0.0;

  static double Taps(const double* c, const double* v) {
    return ((c[0] * v[0] + c[1] * v[1]) + c[2] * v[2]) + c[3] * v[3];
  }

  void Outputs(bool major) {
    const double* p = kParams;
    if (major) {
      stepEnd = static_cast<double>(static_cast<uint32_t>(ticks + 1U)) * kStep;
    }
    s[kInt1Out] = p[1] * x[0];
    const double lagOut = p[3] * x[1];
    s[kDiff] = s[kInt1Out] - lagOut;
    if (major) {
      const double u = p[5] * firstOrder - (Taps(p + 10, filterA) + Taps(p + 18, filterB));
      s[kSatOut] = u >= p[22] ? p[22] : (u <= p[23] ? p[23] : u);
    }
    s[kSumOut] = (p[26] * x[2] + p[27] * x[3]) + lagOut;
    s[kDelayIn] = p[29] * x[4] + s[kSatOut];
    if (major) {
      s[kP1Out] = pulse1.Run();
      s[kSumHeld] = s[kSumOut];
      s[kP2Out] = pulse2.Run();
    }
    s[kLagIn] = p[37] * s[kDelayIn];
    if (major) {
      s[kInt1Held] = s[kInt1Out];
      s[kP3Out] = pulse3.Run();
    }
  }

  void Derivatives(double* d) const {
    const double* p = kParams;
    d[0] = s[kP3Out] + p[0] * x[0];
    d[1] = s[kLagIn] + p[2] * x[1];
    d[2] = s[kP1Out] + (p[24] * x[2] + p[25] * x[3]);
    d[3] = x[2];
    d[4] = s[kP2Out] + p[28] * x[4];
  }

  static void Filter(double* v, const double* feedback, double input) {
    const double n = input + Taps(feedback, v);
    v[3] = v[2];
    v[2] = v[1];
    v[1] = v[0];
    v[0] = n;
  }

  void Ode3() {
    const double h = kStep;
    const double t0 = t;
    double y[kNumStates], f0[kNumStates], f1[kNumStates], f2[kNumStates];
    std::memcpy(y, x, sizeof y);
    Derivatives(f0);

    double b0 = h * 0.5;
    for (int i = 0; i < kNumStates; ++i) x[i] = y[i] + f0[i] * b0;
    t = t0 + h * 0.5;
    Outputs(false);
    Derivatives(f1);

    b0 = h * 0.0;
    double b1 = h * 0.75;
    for (int i = 0; i < kNumStates; ++i) x[i] = y[i] + (f0[i] * b0 + f1[i] * b1);
    t = t0 + h * 0.75;
    Outputs(false);
    Derivatives(f2);

    b0 = h * (2.0 / 9.0);
    b1 = h * (1.0 / 3.0);
    const double b2 = h * (4.0 / 9.0);
    for (int i = 0; i < kNumStates; ++i) x[i] = y[i] + ((f0[i] * b0 + f1[i] * b1) + f2[i] * b2);
    t = stepEnd;
  }

  // One major step; what the log sees is left in *logged.
  void Step(Restated* logged) {
    Outputs(true);
    *logged = *this;
    firstOrder = s[kInt1Held] + kParams[4] * firstOrder;
    Filter(filterA, kParams + 6, s[kSatOut]);
    Filter(filterB, kParams + 14, s[kSumHeld]);
    Ode3();
    ticks = ticks + 1U;
    if (ticks == 0U) ticksHigh = ticksHigh + 1U;
    t = static_cast<double>(ticks) * kStep +
        4294967296.0 * (static_cast<double>(ticksHigh) * kStep);
  }
};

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
  const double* (*expected)(const Restated&);
  const char* what;
};

const double* TimeOf(const Restated& r) { return &r.t; }
const double* StatesOf(const Restated& r) { return r.x; }
template <int k>
const double* SignalOf(const Restated& r) {
  return &r.s[k];
}
constexpr const double* (*kSignalOf[kNumSignals])(const Restated&) = {
    SignalOf<0>, SignalOf<1>, SignalOf<2>, SignalOf<3>, SignalOf<4>, SignalOf<5>,
    SignalOf<6>, SignalOf<7>, SignalOf<8>, SignalOf<9>, SignalOf<10>};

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

  const double* const programSignals[kNumSignals] = {
      &m->signals->integrator1Out, &m->signals->difference, &m->signals->saturationOut,
      &m->signals->sumOut,         &m->signals->delayIn,    &m->signals->pulse1Out,
      &m->signals->sumHeld,        &m->signals->pulse2Out,  &m->signals->lagIn,
      &m->signals->integrator1Held, &m->signals->pulse3Out};
  const double* const programStates = rt_StateVector(m->states);

  Restated r;
  Restated seen;
  int failures = 0;
  for (int step = 1; step <= kSteps && failures < 5; ++step) {
    rt_RunStep(m);
    r.Step(&seen);
    auto check = [&](const char* what, int i, double program, double expected) {
      if (!Same(program, expected)) {
        ADD_FAILURE() << what << " " << i << " after step " << step << ": program "
                      << Bits(program) << ", restated " << Bits(expected);
        ++failures;
      }
    };
    for (int i = 0; i < kNumStates; ++i) check("state", i, programStates[i], r.x[i]);
    for (int i = 0; i < kNumSignals; ++i) check("signal", i, *programSignals[i], r.s[i]);
    check("time", 0, m->time[0], r.t);
    check("time", 1, m->time[1], r.t);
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
