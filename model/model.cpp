// The model's equations: start, outputs, update and derivatives in signal-flow order, and the
// integrator bound to them.
#include "model/model.h"

#include <cmath>

#include "driver/rt_model.h"
#include "model/model_data.h"
#include "model/ode3.h"
#include "model/transport_delay.h"

namespace {

// Phase delays of the pulse generators, in samples.
constexpr double kPulse1PhaseDelay = 200.0;
constexpr double kPulse2PhaseDelay = 100.0;
constexpr double kPulse3PhaseDelay = 10.0;
constexpr double kPulseStartTerm = 0.5;
constexpr double kDelayStartValue = 0.0;

int32_t PulseStartCounter(double phaseDelay) {
  return static_cast<int32_t>(std::floor(kPulseStartTerm) - phaseDelay);
}

// Four-tap weighted sum, newest state first, summed in that order.
double TapSum(const double* taps, const double* states) {
  return ((taps[0] * states[0] + taps[1] * states[1]) + taps[2] * states[2]) +
         taps[3] * states[3];
}

void FilterShift(double* states, double newest) {
  states[3] = states[2];
  states[2] = states[1];
  states[1] = states[0];
  states[0] = newest;
}

bool IsMajorStep() { return rtModel.stepPhase == kMajorStep; }

}  // namespace

void ModelStart() {
  ModelWork& w = modelWork;

  w.pulse1Counter = PulseStartCounter(kPulse1PhaseDelay);
  w.pulse2Counter = PulseStartCounter(kPulse2PhaseDelay);

  w.delayTail = 0;
  w.delayHead = 0;
  w.delayLast = 0;
  w.delaySize = kDelayBufferSize;
  w.delayArea[0] = kDelayStartValue;
  w.delayArea[kDelayBufferSize] = rtModel.time[0];
  w.delayValues = &w.delayArea[0];
  w.delayTimes = &w.delayArea[kDelayBufferSize];

  w.pulse3Counter = PulseStartCounter(kPulse3PhaseDelay);

  ModelInitStates();
}

void ModelInitStates() {
  contStates.integrator1 = 0.0;
  contStates.lag = 0.0;
  contStates.secondOrder[0] = 0.0;
  contStates.secondOrder[1] = 0.0;
  contStates.integrator2 = 0.0;
}

// The equations of ModelOutputs and ModelDerivatives, over the states they are handed and,
// for the derivatives, the array to fill. The integrator's stages expand them in place, so
// that the values of one stage reach the next without a call in between.
//
// The stages take the states, the saved states and the stage derivatives as separate arrays
// that nothing else reaches (model/ode3.h). So these equations read the states only through
// x, write the derivatives only through dX, and touch no other array of the integrator:
// reaching contStates or rtModel.derivatives here directly would read what a stage still
// holds in registers.
namespace {

// major: whether this is a major step, in which the discrete part runs too.
inline void ComputeOutputs(const ContStates& x, bool major) {
  const ModelParams& p = modelParams;
  BlockSignals& b = blockSignals;
  ModelWork& w = modelWork;

  if (major) {
    // Unsigned on purpose: the tick after 2^32 - 1 is 0 here; the high word is not used.
    const uint32_t nextTick = rtModel.tickLow0 + 1U;
    rtModel.solver.stepEndTime = static_cast<double>(nextTick) * rtModel.rateStep0;
  }

  b.integrator1Out = p.integrator1C * x.integrator1;

  const double lagOut = p.lagC * x.lag;
  b.difference = b.integrator1Out - lagOut;

  if (major) {
    const double firstOrderOut = p.firstOrderGain * w.firstOrderState;
    const double filterAOut = TapSum(p.filterATaps, w.filterAState);
    const double filterBOut = TapSum(p.filterBTaps, w.filterBState);
    const double u = firstOrderOut - (filterAOut + filterBOut);
    b.saturationOut = rt_Saturate(u, p.saturationUpper, p.saturationLower);
  }

  b.sumOut = (p.secondOrderC[0] * x.secondOrder[0] + p.secondOrderC[1] * x.secondOrder[1]) +
             lagOut;

  b.delayIn = p.integrator2C * x.integrator2 + b.saturationOut;

  if (major) {
    b.pulse1Out = rt_PulseRun(&w.pulse1Counter, p.pulse1Amplitude, p.pulse1Period, p.pulse1Width);
    b.sumHeld = b.sumOut;
    b.pulse2Out = rt_PulseRun(&w.pulse2Counter, p.pulse2Amplitude, p.pulse2Period, p.pulse2Width);
  }

  const double t0 = rtModel.time[0];
  const double delayed =
      rt_DelayOutput(t0 - p.delayTime, w.delayTimes, w.delayValues, w.delaySize, &w.delayLast,
                     w.delayTail, w.delayHead, false, false, b.delayIn, p.delayTime);
  b.lagIn = p.delayGain * delayed;

  if (major) {
    b.integrator1Held = b.integrator1Out;
    b.pulse3Out = rt_PulseRun(&w.pulse3Counter, p.pulse3Amplitude, p.pulse3Period, p.pulse3Width);
  }
}

inline void ComputeDerivatives(const ContStates& x, double* dX) {
  const ModelParams& p = modelParams;
  const BlockSignals& b = blockSignals;

  // Each entry is its input signal plus its state term.
  dX[0] = b.pulse3Out + p.integrator1A * x.integrator1;
  dX[1] = b.lagIn + p.lagA * x.lag;
  dX[2] = b.pulse1Out +
          (p.secondOrderA[0] * x.secondOrder[0] + p.secondOrderA[1] * x.secondOrder[1]);
  dX[3] = x.secondOrder[0];
  dX[4] = b.pulse2Out + p.integrator2A * x.integrator2;
}

}  // namespace

void ModelOutputs(int32_t) { ComputeOutputs(contStates, IsMajorStep()); }

void ModelUpdate(int32_t) {
  const ModelParams& p = modelParams;
  const BlockSignals& b = blockSignals;
  ModelWork& w = modelWork;
  const bool major = IsMajorStep();

  if (major) {
    w.firstOrderState = b.integrator1Held + p.firstOrderFeedback * w.firstOrderState;
    FilterShift(w.filterAState, b.saturationOut + TapSum(p.filterAFeedback, w.filterAState));
    FilterShift(w.filterBState, b.sumHeld + TapSum(p.filterBFeedback, w.filterBState));
  }

  // Stamped with the time of the step that is ending, before the integrator moves it on.
  rt_DelayAppend(w.delayTimes, w.delayValues, w.delaySize, &w.delayTail, &w.delayHead,
                 rtModel.time[0], b.delayIn);

  if (major) {
    rt_Ode3Step(&rtModel.solver);
  }

  rt_AdvanceClock();
}

void ModelDerivatives() { ComputeDerivatives(contStates, rtModel.derivatives); }

// The integrator bound to this model's equations. It lives here rather than beside the
// integrator because the equations it expands into the stages are this file's own, and
// should stay where every other equation is.
void rt_Ode3Step(SolverInfo* si) {
  // The integrator sets stepPhase to 0 through the solver record before it calls these, so
  // they are minor steps.
  const auto outputs = [](const ContStates& x) { ComputeOutputs(x, false); };
  const auto derivatives = [](const ContStates& x, double* dX) { ComputeDerivatives(x, dX); };
  rt_Ode3StepWith(si, outputs, derivatives);
}
