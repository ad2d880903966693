// The model's four records: compiled-in parameters, block outputs, continuous states and the
// work record with discrete states, pulse counters and the transport delay buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr int32_t kContStateCount = 5;
inline constexpr int32_t kSampleTimeCount = 2;
inline constexpr int32_t kSignalCount = 11;
inline constexpr int32_t kParamCount = 41;
inline constexpr int32_t kFilterOrder = 4;
inline constexpr int32_t kDelayBufferSize = 1024;

struct ModelParams {
  double integrator1A;
  double integrator1C;
  double lagA;
  double lagC;
  double firstOrderFeedback;
  double firstOrderGain;
  double filterAFeedback[kFilterOrder];
  double filterATaps[kFilterOrder];
  double filterBFeedback[kFilterOrder];
  double filterBTaps[kFilterOrder];
  double saturationUpper;
  double saturationLower;
  double secondOrderA[2];
  double secondOrderC[2];
  double integrator2A;
  double integrator2C;
  double pulse1Amplitude;
  double pulse1Period;
  double pulse1Width;
  double pulse2Amplitude;
  double pulse2Period;
  double pulse2Width;
  double delayTime;
  double delayGain;
  double pulse3Amplitude;
  double pulse3Period;
  double pulse3Width;
};
static_assert(sizeof(ModelParams) == kParamCount * sizeof(double));

struct BlockSignals {
  double integrator1Out;
  double difference;
  double saturationOut;
  double sumOut;
  double delayIn;
  double pulse1Out;
  double sumHeld;
  double pulse2Out;
  double lagIn;
  double integrator1Held;
  double pulse3Out;
};
static_assert(sizeof(BlockSignals) == kSignalCount * sizeof(double));

// The integrator walks these as one vector of kContStateCount doubles, so the fields must
// lie back to back with nothing in between.
struct ContStates {
  double integrator1;
  double lag;
  double secondOrder[2];
  double integrator2;
};
static_assert(std::is_standard_layout_v<ContStates>);
static_assert(sizeof(ContStates) == kContStateCount * sizeof(double));
static_assert(offsetof(ContStates, integrator2) == 4 * sizeof(double));

struct ModelWork {
  double firstOrderState;
  double filterAState[kFilterOrder];  // element 0 is the newest
  double filterBState[kFilterOrder];
  double delayArea[2 * kDelayBufferSize];  // values, then the times they were buffered at
  double* delayValues;
  double* delayTimes;
  int32_t pulse1Counter;
  int32_t pulse2Counter;
  int32_t pulse3Counter;
  int32_t delayTail;
  int32_t delayHead;
  int32_t delayLast;
  int32_t delaySize;
};

extern const ModelParams modelParams;
extern BlockSignals blockSignals;
extern ContStates contStates;
extern ModelWork modelWork;

// The integrator's view of the states as one vector.
inline double* rt_StateVector(ContStates* states) { return &states->integrator1; }

// The model-data steps of registration: every record but the parameters back to zero.
void rt_ClearModelData();
