// The real-time model object: timing, integrator settings, sizes and the model's data, shared
// by the driver, the model, the integrator and the logging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/model_data.h"
#include "model/ode3_work.h"

struct LogInfo;
struct RtModel;

inline constexpr double kBaseStep = 0.2;
inline constexpr double kDefaultStopTime = 70.0;
// The value of stopTime that lets a run go on until it is stopped.
inline constexpr double kRunForever = -1.0;
inline constexpr const char* kStartTimeError = "Start time must be zero for real-time systems";

// The record's fields and their order are the model object's fixed shape, and stay whole: some
// of them nothing in this program reads. signals, params, work, signalCount and paramCount are
// filled at registration for whoever inspects the object (the tests do); they are not left over
// from something removed.
struct RtModel {
  const char* errorText;
  LogInfo* logInfo;
  SolverInfo solver;
  SolverInfo* solverPtr;
  BlockSignals* signals;
  const ModelParams* params;
  ContStates* states;
  double* derivatives;
  double ode3YStore[kContStateCount];
  double ode3FStore[3][kContStateCount];
  Ode3Work ode3Work;
  int32_t contStateCount;
  int32_t sampleTimeCount;
  int32_t signalCount;
  int32_t paramCount;
  double baseStep;
  uint32_t tickLow0;
  uint32_t tickHigh0;
  double rateStep0;
  uint32_t tickLow1;
  uint32_t tickHigh1;
  double rateStep1;
  double startTime;
  double stopTime;
  void* timingEngine;
  int32_t stepPhase;
  uint8_t stopRequest;
  double* samplePeriods;
  double* sampleOffsets;
  int32_t* taskIds;
  int32_t* hitFlags;
  double* time;
  double samplePeriodsStore[kSampleTimeCount];
  double sampleOffsetsStore[kSampleTimeCount];
  int32_t taskIdsStore[kSampleTimeCount];
  int32_t hitFlagsStore[kSampleTimeCount];
  double timeStore[kSampleTimeCount];
  ModelWork* work;
};
static_assert(std::is_standard_layout_v<RtModel>);
// The record's field order is part of its definition: the five timing arrays sit inside it,
// after the time pointer and before the work pointer, in the order of their pointers. These
// two checks stop a tidy-up of the fields from moving them out of that place unnoticed.
static_assert(offsetof(RtModel, time) < offsetof(RtModel, samplePeriodsStore));
static_assert(offsetof(RtModel, timeStore) < offsetof(RtModel, work));

// The program's one model object.
extern RtModel rtModel;

// Fills the model object and clears the model's data. Cannot fail: errorText is null after.
RtModel* rt_RegisterModel();
void rt_InitModelSizes();

// The sample-time engine only insists on a start time of exactly zero.
[[nodiscard]] const char* rt_StartTimingEngine(int32_t sampleTimeCount, double baseStep,
                                               double* samplePeriods, double* sampleOffsets,
                                               int32_t* hitFlags, int32_t* taskIds,
                                               double startTime, int32_t* stepPhase,
                                               void** timingEngine);

// No engine runs in this program, so it never knows of a next hit.
[[nodiscard]] inline double rt_NextHitTime() { return -1.0; }

// One step of both clocks; the times are recomputed from the tick counts so that no error
// accumulates.
void rt_AdvanceClock();

// Fixed points of a run at which a richer target would act; here they do nothing. They belong
// to the run's fixed shape, and the driver calls each at its point: they are not dead code.
inline void rt_SampleTimesHook() {}
inline void rt_SolverSetupHook(SolverInfo*) {}
inline void rt_SampleHitsHook(int32_t, void*, int32_t*, double*) {}
inline void rt_ContStatesHook(SolverInfo*) {}
inline void rt_TerminateHook() {}
