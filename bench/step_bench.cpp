// The cost of one model step with the logging of this build's profile, beside the bare
// arithmetic of the same step on plain arrays (the baseline) and beside that arithmetic
// storing what the profile logs in plain 1000-row rings (the floor). All run in one process
// so that their ratios are measured under the same conditions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/nonfinite.h"
#include "driver/rt_model.h"
#include "driver/run_loop.h"
#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_step.h"
#include "logging/log_var.h"
#include "model/model.h"
#include "model/model_data.h"

namespace {

// ---------------------------------------------------------------------------------------
// Baseline: the model's equations, the three ode3 stages and the clock, in the same order
// and grouping as the model, on plain arrays. No model object, no pointers through a
// solver record, no logging.

constexpr int kStates = 5;
constexpr int kSignals = 11;
constexpr int kParams = 41;
constexpr int kDelaySize = 1024;
constexpr double kTickWrap = 4294967296.0;
constexpr double kBaseStep = 0.2;

enum Param : int {
  kIntegrator1A, kIntegrator1C, kLagA, kLagC, kFirstOrderFeedback, kFirstOrderGain,
  kFilterAFeedback, kFilterATaps = kFilterAFeedback + 4, kFilterBFeedback = kFilterATaps + 4,
  kFilterBTaps = kFilterBFeedback + 4, kSaturationUpper = kFilterBTaps + 4, kSaturationLower,
  kSecondOrderA, kSecondOrderC = kSecondOrderA + 2, kIntegrator2A = kSecondOrderC + 2,
  kIntegrator2C, kPulse1Amplitude, kPulse1Period, kPulse1Width, kPulse2Amplitude,
  kPulse2Period, kPulse2Width, kDelayTime, kDelayGain, kPulse3Amplitude, kPulse3Period,
  kPulse3Width,
};
static_assert(kPulse3Width + 1 == kParams);

constexpr double kParamValues[kParams] = {
    0, 1, -1, 1, 0.5384615385, 1.696627821,
    3.597447204, -4.883249106, 2.962402806, -0.6770594807,
    0.4850813891, -1.390675476, 1.348909365, -0.4437738546,
    3.597447204, -4.883249106, 2.962402806, -0.6770594807,
    0.2359575101, -0.6549642993, 0.6132367656, -0.1925442369,
    10, -10, -0.02, -1, 0, 1, 0, 1,
    1, 500, 1, 1, 500, 1, 0, 1, 1, 500, 1,
};

enum Signal : int {
  kIntegrator1Out, kDifference, kSaturationOut, kSumOut, kDelayIn, kPulse1Out, kSumHeld,
  kPulse2Out, kLagIn, kIntegrator1Held, kPulse3Out,
};
static_assert(kPulse3Out + 1 == kSignals);

constexpr double kPulse1Delay = 200.0;
constexpr double kPulse2Delay = 100.0;
constexpr double kPulse3Delay = 10.0;
constexpr double kOde3B2[3] = {2.0 / 9.0, 1.0 / 3.0, 4.0 / 9.0};

struct Baseline {
  double s[kSignals];
  double x[kStates];
  double y[kStates];
  double f0[kStates];
  double f1[kStates];
  double f2[kStates];
  double firstOrderState;
  double filterA[4];
  double filterB[4];
  double delayValues[kDelaySize];
  double delayTimes[kDelaySize];
  int32_t delayTail;
  int32_t delayHead;
  int32_t counter1;
  int32_t counter2;
  int32_t counter3;
  uint32_t tickLow0;
  uint32_t tickHigh0;
  uint32_t tickLow1;
  uint32_t tickHigh1;
  double rateStep0;
  double rateStep1;
  double time[2];
  double stepEndTime;
};

void BaselineStart(Baseline* b) {
  std::memset(b, 0, sizeof *b);
  b->rateStep0 = kBaseStep;
  b->rateStep1 = kBaseStep;
  b->counter1 = static_cast<int32_t>(std::floor(0.5) - kPulse1Delay);
  b->counter2 = static_cast<int32_t>(std::floor(0.5) - kPulse2Delay);
  b->delayValues[0] = 0.0;
  b->delayTimes[0] = b->time[0];
  b->counter3 = static_cast<int32_t>(std::floor(0.5) - kPulse3Delay);
}

inline double Pulse(int32_t* counter, double amplitude, double period, double width) {
  const double out =
      (static_cast<double>(*counter) < width && *counter >= 0) ? amplitude : 0.0;
  if (static_cast<double>(*counter) >= period - 1.0) {
    *counter = 0;
  } else {
    ++*counter;
  }
  return out;
}

inline void BaselineOutputs(Baseline* b, bool major) {
  const double* p = kParamValues;
  double* s = b->s;
  const double* x = b->x;
  if (major) {
    b->stepEndTime = static_cast<double>(b->tickLow0 + 1u) * b->rateStep0;
  }
  s[kIntegrator1Out] = p[kIntegrator1C] * x[0];
  const double lagOut = p[kLagC] * x[1];
  s[kDifference] = s[kIntegrator1Out] - lagOut;
  if (major) {
    const double* fa = b->filterA;
    const double* fb = b->filterB;
    const double* ta = p + kFilterATaps;
    const double* tb = p + kFilterBTaps;
    const double first = p[kFirstOrderGain] * b->firstOrderState;
    const double sa = ((ta[0] * fa[0] + ta[1] * fa[1]) + ta[2] * fa[2]) + ta[3] * fa[3];
    const double sb = ((tb[0] * fb[0] + tb[1] * fb[1]) + tb[2] * fb[2]) + tb[3] * fb[3];
    const double u = first - (sa + sb);
    if (u >= p[kSaturationUpper]) {
      s[kSaturationOut] = p[kSaturationUpper];
    } else if (u <= p[kSaturationLower]) {
      s[kSaturationOut] = p[kSaturationLower];
    } else {
      s[kSaturationOut] = u;
    }
  }
  s[kSumOut] = (p[kSecondOrderC] * x[2] + p[kSecondOrderC + 1] * x[3]) + lagOut;
  s[kDelayIn] = p[kIntegrator2C] * x[4] + s[kSaturationOut];
  if (major) {
    s[kPulse1Out] = Pulse(&b->counter1, p[kPulse1Amplitude], p[kPulse1Period], p[kPulse1Width]);
    s[kSumHeld] = s[kSumOut];
    s[kPulse2Out] = Pulse(&b->counter2, p[kPulse2Amplitude], p[kPulse2Period], p[kPulse2Width]);
  }
  // The model's delay time is zero, so the delay passes its input through.
  s[kLagIn] = p[kDelayGain] * s[kDelayIn];
  if (major) {
    s[kIntegrator1Held] = s[kIntegrator1Out];
    s[kPulse3Out] = Pulse(&b->counter3, p[kPulse3Amplitude], p[kPulse3Period], p[kPulse3Width]);
  }
}

inline void BaselineDerivatives(const Baseline* b, double* dx) {
  const double* p = kParamValues;
  const double* s = b->s;
  const double* x = b->x;
  dx[0] = s[kPulse3Out] + p[kIntegrator1A] * x[0];
  dx[1] = s[kLagIn] + p[kLagA] * x[1];
  dx[2] = s[kPulse1Out] + (p[kSecondOrderA] * x[2] + p[kSecondOrderA + 1] * x[3]);
  dx[3] = x[2];
  dx[4] = s[kPulse2Out] + p[kIntegrator2A] * x[4];
}

inline void FilterUpdate(double* state, const double* feedback, double input) {
  const double n = input + (((feedback[0] * state[0] + feedback[1] * state[1]) +
                             feedback[2] * state[2]) +
                            feedback[3] * state[3]);
  state[3] = state[2];
  state[2] = state[1];
  state[1] = state[0];
  state[0] = n;
}

inline void BaselineOde3(Baseline* b) {
  const double tStart = b->time[0];
  const double tEnd = b->stepEndTime;
  const double h = b->rateStep0;
  double* x = b->x;
  for (int i = 0; i < kStates; ++i) b->y[i] = x[i];
  BaselineDerivatives(b, b->f0);

  double hB0 = h * 0.5;
  for (int i = 0; i < kStates; ++i) x[i] = b->y[i] + b->f0[i] * hB0;
  b->time[0] = tStart + h * 0.5;
  BaselineOutputs(b, false);
  BaselineDerivatives(b, b->f1);

  hB0 = h * 0.0;
  double hB1 = h * 0.75;
  for (int i = 0; i < kStates; ++i) x[i] = b->y[i] + (b->f0[i] * hB0 + b->f1[i] * hB1);
  b->time[0] = tStart + h * 0.75;
  BaselineOutputs(b, false);
  BaselineDerivatives(b, b->f2);

  hB0 = h * kOde3B2[0];
  hB1 = h * kOde3B2[1];
  const double hB2 = h * kOde3B2[2];
  for (int i = 0; i < kStates; ++i) {
    x[i] = b->y[i] + ((b->f0[i] * hB0 + b->f1[i] * hB1) + b->f2[i] * hB2);
  }
  b->time[0] = tEnd;
}

// store(b) runs where the program logs: after the major step's outputs, before the update.
template <typename Store>
inline void BaselineStep(Baseline* b, Store store) {
  BaselineOutputs(b, true);
  store(*b);

  const double* p = kParamValues;
  b->firstOrderState = b->s[kIntegrator1Held] + p[kFirstOrderFeedback] * b->firstOrderState;
  FilterUpdate(b->filterA, p + kFilterAFeedback, b->s[kSaturationOut]);
  FilterUpdate(b->filterB, p + kFilterBFeedback, b->s[kSumHeld]);

  const double t = b->time[0];
  b->delayHead = b->delayHead + 1 < kDelaySize ? b->delayHead + 1 : 0;
  if (b->delayHead == b->delayTail) {
    b->delayTail = b->delayTail + 1 < kDelaySize ? b->delayTail + 1 : 0;
  }
  b->delayTimes[b->delayHead] = t;
  b->delayValues[b->delayHead] = b->s[kDelayIn];

  BaselineOde3(b);

  if (++b->tickLow0 == 0) ++b->tickHigh0;
  b->time[0] = static_cast<double>(b->tickLow0) * b->rateStep0 +
               kTickWrap * (static_cast<double>(b->tickHigh0) * b->rateStep0);
  if (++b->tickLow1 == 0) ++b->tickHigh1;
  b->time[1] = static_cast<double>(b->tickLow1) * b->rateStep1 +
               kTickWrap * (static_cast<double>(b->tickHigh1) * b->rateStep1);
}

inline void BaselineStep(Baseline* b) {
  BaselineStep(b, [](const Baseline&) {});
}

static_assert(kStates == kContStateCount && kSignals == kSignalCount && kParams == kParamCount);

// ---------------------------------------------------------------------------------------
// Floor: the baseline storing the values the profile logs, each in a ring of the program's
// 1000 rows, all rings moving on together with one row index: time; time and the five
// states; the last step's time and states; time and the eleven block outputs.

constexpr int32_t kFloorRows = 1000;

struct FloorRings {
  int32_t row;
  double tout[kFloorRows];
  double statesTime[kFloorRows];
  double states[kFloorRows][kStates];
  double finalTime;
  double finalStates[kStates];
  double signalsTime[kFloorRows];
  double signals[kSignals][kFloorRows];
};

// What a profile logs: the states (as rt_xout and rt_xFinal), the block outputs (rt_sigsOut),
// and whether each of those groups keeps a time of its own.
struct FloorProfile {
  bool states;
  bool signals;
  bool ownTime;
};

#if defined(TAVRIN_LOGGING_STATES)
constexpr FloorProfile kFloorProfile{true, false, false};
#elif defined(TAVRIN_LOGGING_SIGNALS)
constexpr FloorProfile kFloorProfile{false, true, true};
#elif defined(TAVRIN_LOGGING_ALL)
constexpr FloorProfile kFloorProfile{true, true, true};
#else
constexpr FloorProfile kFloorProfile{false, false, false};
#endif

FloorRings g_rings;

inline void FloorStore(const Baseline& b, FloorRings* r) {
  const int32_t row = r->row;
  const double t = b.time[0];
  r->tout[row] = t;
  if (kFloorProfile.states) {
    if (kFloorProfile.ownTime) r->statesTime[row] = t;
    for (int i = 0; i < kStates; ++i) r->states[row][i] = b.x[i];
    if (kFloorProfile.ownTime) r->finalTime = t;
    for (int i = 0; i < kStates; ++i) r->finalStates[i] = b.x[i];
  }
  if (kFloorProfile.signals) {
    if (kFloorProfile.ownTime) r->signalsTime[row] = t;
    for (int k = 0; k < kSignals; ++k) r->signals[k][row] = b.s[k];
  }
  r->row = row + 1 < kFloorRows ? row + 1 : 0;
}

inline void FloorStep(Baseline* b, FloorRings* r) {
  BaselineStep(b, [r](const Baseline& seen) { FloorStore(seen, r); });
}
static_assert(sizeof(BlockSignals) == sizeof(Baseline::s));

// ---------------------------------------------------------------------------------------
// The real model, set up as a run without a final time: the time log has its row limit
// of buffered rows and wraps, as in a long run.

constexpr int32_t kRealTypeSize = 8;
// Steps compared between the model and the baseline before anything is timed: more than
// a pulse period (500), the delay buffer (1024) and the time log's rows, so that every
// branch of the step has been taken.
constexpr int kCheckedSteps = 20000;

Baseline g_baseline;
Baseline g_floor;
RtModel* g_model = nullptr;

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

[[noreturn]] void Fail(const char* what, int step) {
  std::fprintf(stderr, "step benchmark set-up: %s differ from the baseline after step %d\n",
               what, step);
  std::exit(1);
}

// Registers and starts the model as the driver does, with logging, then runs it and the
// baseline side by side and insists on bit-identical states, signals, discrete states and
// times after every step, so that the baseline does the model's arithmetic and no less.
void SetUpOnce() {
  if (g_model != nullptr) return;
  rt_SetupNonFinite(kRealTypeSize);
  RtModel* m = rt_RegisterModel();
  m->stopTime = kRunForever;
  rt_InitModelSizes();
  if (rt_StartTimingEngine(m->sampleTimeCount, m->baseStep, m->samplePeriods, m->sampleOffsets,
                           m->hitFlags, m->taskIds, m->startTime, &m->stepPhase,
                           &m->timingEngine) != nullptr ||
      rt_BeginLogging(m->logInfo, m->stopTime, m->baseStep, &m->errorText) != nullptr) {
    std::fprintf(stderr, "step benchmark set-up: the model did not start\n");
    std::exit(1);
  }
  ModelStart();
  const LogVar* timeVar = m->logInfo->logVarSet->timeVar;
  if (timeVar == nullptr || timeVar->mayGrow != 0) {
    std::fprintf(stderr, "step benchmark set-up: no wrapping time log\n");
    std::exit(1);
  }

  Baseline* b = &g_baseline;
  BaselineStart(b);
  BaselineStart(&g_floor);
  for (int step = 1; step <= kCheckedSteps; ++step) {
    rt_RunStep(m);
    BaselineStep(b);
    FloorStep(&g_floor, &g_rings);
    if (!SameBits(g_floor.x, b->x, sizeof b->x)) Fail("floor states", step);
    if (!SameBits(rt_StateVector(m->states), b->x, sizeof b->x)) Fail("states", step);
    if (!SameBits(m->signals, b->s, sizeof b->s)) Fail("signals", step);
    if (!SameBits(m->time, b->time, sizeof b->time)) Fail("times", step);
    const ModelWork& w = *m->work;
    if (!SameBits(&w.firstOrderState, &b->firstOrderState, sizeof b->firstOrderState) ||
        !SameBits(w.filterAState, b->filterA, sizeof b->filterA) ||
        !SameBits(w.filterBState, b->filterB, sizeof b->filterB) ||
        w.pulse1Counter != b->counter1 || w.pulse2Counter != b->counter2 ||
        w.pulse3Counter != b->counter3 || w.delayHead != b->delayHead ||
        w.delayTail != b->delayTail) {
      Fail("discrete states", step);
    }
  }
  if (timeVar->wrapCount == 0 || runState.stopExecution != 0) {
    std::fprintf(stderr, "step benchmark set-up: the time log did not wrap\n");
    std::exit(1);
  }
  g_model = m;
}

void BM_BaselineStep(benchmark::State& state) {
  SetUpOnce();
  Baseline* b = &g_baseline;
  // The records stay in memory, as the model's do; the parameter values are known to the
  // compiler here as the model's are to its optimised build.
  benchmark::DoNotOptimize(b);
  benchmark::ClobberMemory();
  for (auto _ : state) {
    BaselineStep(b);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FloorStep(benchmark::State& state) {
  SetUpOnce();
  Baseline* b = &g_floor;
  FloorRings* r = &g_rings;
  benchmark::DoNotOptimize(b);
  benchmark::DoNotOptimize(r);
  benchmark::ClobberMemory();
  for (auto _ : state) {
    FloorStep(b, r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ModelStep(benchmark::State& state) {
  SetUpOnce();
  RtModel* m = g_model;
  for (auto _ : state) {
    rt_RunStep(m);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BaselineStep);
BENCHMARK(BM_FloorStep);
BENCHMARK(BM_ModelStep);
// Fixed iteration counts, for instruction counts per step under callgrind (bench/count.sh).
constexpr int64_t kCountedSteps = 100000;
BENCHMARK(BM_BaselineStep)->Name("Counted/BM_BaselineStep")->Iterations(kCountedSteps);
BENCHMARK(BM_FloorStep)->Name("Counted/BM_FloorStep")->Iterations(kCountedSteps);
BENCHMARK(BM_ModelStep)->Name("Counted/BM_ModelStep")->Iterations(kCountedSteps);
// The 10^7 steps of "tavrin -tf 2e6", once, for bench/run.sh to set beside the whole process.
constexpr int64_t kLongRunSteps = 10000000;
BENCHMARK(BM_FloorStep)->Name("LongRun/BM_FloorStep")->Iterations(kLongRunSteps);

}  // namespace

BENCHMARK_MAIN();
