// The model written out again from its equations, on plain arrays and with its 41 parameter
// values typed anew from the model's parameter table, so that nothing here reads model/. The
// trajectory test holds the program to it bit for bit; the step benchmark times it as the bare
// arithmetic of a step (the baseline) and, storing what a profile logs, as the floor. It keeps
// the model's order and grouping of every operation, which bit-identical results depend on.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace restated {

inline constexpr int kStates = 5;
inline constexpr int kSignals = 11;
inline constexpr int kParams = 41;
inline constexpr int kDelaySize = 1024;
inline constexpr double kStep = 0.2;
inline constexpr double kTickWrap = 4294967296.0;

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

inline constexpr double kParamValues[kParams] = {
    0,             // integrator 1: state coefficient
    1,             // integrator 1: output coefficient
    -1,            // lag: state coefficient
    1,             // lag: output coefficient
    0.5384615385,  // first-order filter: feedback
    1.696627821,   // first-order filter: gain
    3.597447204,   // filter A feedback, newest state first
    -4.883249106,
    2.962402806,
    -0.6770594807,
    0.4850813891,  // filter A taps, newest state first
    -1.390675476,
    1.348909365,
    -0.4437738546,
    3.597447204,   // filter B feedback
    -4.883249106,
    2.962402806,
    -0.6770594807,
    0.2359575101,  // filter B taps
    -0.6549642993,
    0.6132367656,
    -0.1925442369,
    10,            // saturation: upper limit
    -10,           // saturation: lower limit
    -0.02,         // second-order block: A[0]
    -1,            // second-order block: A[1]
    0,             // second-order block: C[0]
    1,             // second-order block: C[1]
    0,             // integrator 2: state coefficient
    1,             // integrator 2: output coefficient
    1,             // pulse 1: amplitude
    500,           // pulse 1: period
    1,             // pulse 1: width
    1,             // pulse 2: amplitude
    500,           // pulse 2: period
    1,             // pulse 2: width
    0,             // transport delay: time
    1,             // transport delay: gain
    1,             // pulse 3: amplitude
    500,           // pulse 3: period
    1,             // pulse 3: width
};
// With no delay the transport delay hands its input straight through; the restatement relies
// on it and only keeps the buffer's bookkeeping.
static_assert(kParamValues[kDelayTime] == 0.0);

// The block outputs, in the model's order.
enum Signal : int {
  kIntegrator1Out, kDifference, kSaturationOut, kSumOut, kDelayIn, kPulse1Out, kSumHeld,
  kPulse2Out, kLagIn, kIntegrator1Held, kPulse3Out,
};
static_assert(kPulse3Out + 1 == kSignals);

// Phase delays of the pulse generators, in samples.
inline constexpr double kPulse1Delay = 200.0;
inline constexpr double kPulse2Delay = 100.0;
inline constexpr double kPulse3Delay = 10.0;
inline constexpr double kOde3B2[3] = {2.0 / 9.0, 1.0 / 3.0, 4.0 / 9.0};

// Everything the model keeps: states (integrator 1, lag, the second-order block's two,
// integrator 2), block outputs, the integrator's stages, the discrete states, the delay
// buffer and both clocks.
struct Model {
  double s[kSignals];
  double x[kStates];
  double y[kStates];
  double f0[kStates];
  double f1[kStates];
  double f2[kStates];
  double firstOrderState;
  double filterA[4];  // newest first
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

inline void Start(Model* m) {
  std::memset(m, 0, sizeof *m);
  m->rateStep0 = kStep;
  m->rateStep1 = kStep;
  m->counter1 = static_cast<int32_t>(std::floor(0.5) - kPulse1Delay);
  m->counter2 = static_cast<int32_t>(std::floor(0.5) - kPulse2Delay);
  m->delayValues[0] = 0.0;
  m->delayTimes[0] = m->time[0];
  m->counter3 = static_cast<int32_t>(std::floor(0.5) - kPulse3Delay);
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

inline double TapSum(const double* taps, const double* states) {
  return ((taps[0] * states[0] + taps[1] * states[1]) + taps[2] * states[2]) +
         taps[3] * states[3];
}

inline void Outputs(Model* m, bool major) {
  const double* p = kParamValues;
  double* s = m->s;
  const double* x = m->x;
  if (major) {
    m->stepEndTime = static_cast<double>(m->tickLow0 + 1u) * m->rateStep0;
  }
  s[kIntegrator1Out] = p[kIntegrator1C] * x[0];
  const double lagOut = p[kLagC] * x[1];
  s[kDifference] = s[kIntegrator1Out] - lagOut;
  if (major) {
    const double first = p[kFirstOrderGain] * m->firstOrderState;
    const double u =
        first - (TapSum(p + kFilterATaps, m->filterA) + TapSum(p + kFilterBTaps, m->filterB));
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
    s[kPulse1Out] = Pulse(&m->counter1, p[kPulse1Amplitude], p[kPulse1Period], p[kPulse1Width]);
    s[kSumHeld] = s[kSumOut];
    s[kPulse2Out] = Pulse(&m->counter2, p[kPulse2Amplitude], p[kPulse2Period], p[kPulse2Width]);
  }
  s[kLagIn] = p[kDelayGain] * s[kDelayIn];
  if (major) {
    s[kIntegrator1Held] = s[kIntegrator1Out];
    s[kPulse3Out] = Pulse(&m->counter3, p[kPulse3Amplitude], p[kPulse3Period], p[kPulse3Width]);
  }
}

inline void Derivatives(const Model* m, double* dx) {
  const double* p = kParamValues;
  const double* s = m->s;
  const double* x = m->x;
  dx[0] = s[kPulse3Out] + p[kIntegrator1A] * x[0];
  dx[1] = s[kLagIn] + p[kLagA] * x[1];
  dx[2] = s[kPulse1Out] + (p[kSecondOrderA] * x[2] + p[kSecondOrderA + 1] * x[3]);
  dx[3] = x[2];
  dx[4] = s[kPulse2Out] + p[kIntegrator2A] * x[4];
}

inline void FilterUpdate(double* state, const double* feedback, double input) {
  const double n = input + TapSum(feedback, state);
  state[3] = state[2];
  state[2] = state[1];
  state[1] = state[0];
  state[0] = n;
}

// The three stages of ode3 over the states.
inline void Ode3(Model* m) {
  const double tStart = m->time[0];
  const double tEnd = m->stepEndTime;
  const double h = m->rateStep0;
  double* x = m->x;
  for (int i = 0; i < kStates; ++i) m->y[i] = x[i];
  Derivatives(m, m->f0);

  double hB0 = h * 0.5;
  for (int i = 0; i < kStates; ++i) x[i] = m->y[i] + m->f0[i] * hB0;
  m->time[0] = tStart + h * 0.5;
  Outputs(m, false);
  Derivatives(m, m->f1);

  hB0 = h * 0.0;
  double hB1 = h * 0.75;
  for (int i = 0; i < kStates; ++i) x[i] = m->y[i] + (m->f0[i] * hB0 + m->f1[i] * hB1);
  m->time[0] = tStart + h * 0.75;
  Outputs(m, false);
  Derivatives(m, m->f2);

  hB0 = h * kOde3B2[0];
  hB1 = h * kOde3B2[1];
  const double hB2 = h * kOde3B2[2];
  for (int i = 0; i < kStates; ++i) {
    x[i] = m->y[i] + ((m->f0[i] * hB0 + m->f1[i] * hB1) + m->f2[i] * hB2);
  }
  m->time[0] = tEnd;
}

// One major step. seen(m) runs where the program logs: after the major step's outputs,
// before the update.
template <typename Seen>
inline void Step(Model* m, Seen seen) {
  Outputs(m, true);
  seen(*m);

  const double* p = kParamValues;
  m->firstOrderState = m->s[kIntegrator1Held] + p[kFirstOrderFeedback] * m->firstOrderState;
  FilterUpdate(m->filterA, p + kFilterAFeedback, m->s[kSaturationOut]);
  FilterUpdate(m->filterB, p + kFilterBFeedback, m->s[kSumHeld]);

  // The delay buffer takes the input stamped with the time of the step that is ending.
  const double t = m->time[0];
  m->delayHead = m->delayHead + 1 < kDelaySize ? m->delayHead + 1 : 0;
  if (m->delayHead == m->delayTail) {
    m->delayTail = m->delayTail + 1 < kDelaySize ? m->delayTail + 1 : 0;
  }
  m->delayTimes[m->delayHead] = t;
  m->delayValues[m->delayHead] = m->s[kDelayIn];

  Ode3(m);

  if (++m->tickLow0 == 0) ++m->tickHigh0;
  m->time[0] = static_cast<double>(m->tickLow0) * m->rateStep0 +
               kTickWrap * (static_cast<double>(m->tickHigh0) * m->rateStep0);
  if (++m->tickLow1 == 0) ++m->tickHigh1;
  m->time[1] = static_cast<double>(m->tickLow1) * m->rateStep1 +
               kTickWrap * (static_cast<double>(m->tickHigh1) * m->rateStep1);
}

inline void Step(Model* m) {
  Step(m, [](const Model&) {});
}

}  // namespace restated
