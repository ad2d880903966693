// The cost of one model step with the logging of this build's profile, beside the bare
// arithmetic of the same step on plain arrays (the baseline) and beside that arithmetic
// storing what the profile logs in plain 1000-row rings (the floor). All run in one process
// so that their ratios are measured under the same conditions.
#include <benchmark/benchmark.h>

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
#include "tests/support/restated_model.h"

namespace {

// The baseline: the model restated on plain arrays (tests/support/restated_model.h), without a
// model object, pointers through a solver record or logging.
using restated::kSignals;
using restated::kStates;
using Baseline = restated::Model;

static_assert(kStates == kContStateCount && kSignals == kSignalCount &&
              restated::kParams == kParamCount);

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
  restated::Step(b, [r](const Baseline& seen) { FloorStore(seen, r); });
}
static_assert(sizeof(BlockSignals) == sizeof(Baseline::s));

// ---------------------------------------------------------------------------------------
// The real model, set up as a run without a final time: the time log has its row limit
// of buffered rows and wraps, as in a long run.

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
  restated::Start(b);
  restated::Start(&g_floor);
  for (int step = 1; step <= kCheckedSteps; ++step) {
    rt_RunStep(m);
    restated::Step(b);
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
    restated::Step(b);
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
