// The model's records: the compiled-in parameter values, and clearing the others at registration.
#include "model/model_data.h"

#include <cstring>

const ModelParams modelParams = {
    0.0,           // integrator1A
    1.0,           // integrator1C
    -1.0,          // lagA
    1.0,           // lagC
    0.5384615385,  // firstOrderFeedback
    1.696627821,   // firstOrderGain
    {3.597447204, -4.883249106, 2.962402806, -0.6770594807},     // filterAFeedback
    {0.4850813891, -1.390675476, 1.348909365, -0.4437738546},    // filterATaps
    {3.597447204, -4.883249106, 2.962402806, -0.6770594807},     // filterBFeedback
    {0.2359575101, -0.6549642993, 0.6132367656, -0.1925442369},  // filterBTaps
    10.0,          // saturationUpper
    -10.0,         // saturationLower
    {-0.02, -1.0}, // secondOrderA
    {0.0, 1.0},    // secondOrderC
    0.0,           // integrator2A
    1.0,           // integrator2C
    1.0,           // pulse1Amplitude
    500.0,         // pulse1Period
    1.0,           // pulse1Width
    1.0,           // pulse2Amplitude
    500.0,         // pulse2Period
    1.0,           // pulse2Width
    0.0,           // delayTime
    1.0,           // delayGain
    1.0,           // pulse3Amplitude
    500.0,         // pulse3Period
    1.0,           // pulse3Width
};

BlockSignals blockSignals;
ContStates contStates;
ModelWork modelWork;

namespace {

void ZeroEach(double* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    values[i] = 0.0;
  }
}

}  // namespace

void rt_ClearModelData() {
  blockSignals = BlockSignals{};
  std::memset(&contStates, 0, sizeof contStates);

  // Clearing the bytes also nulls the delay pointers; the doubles are then set to 0.0 as
  // values so that they are zeros of the real type whatever its representation.
  std::memset(&modelWork, 0, sizeof modelWork);
  modelWork.firstOrderState = 0.0;
  ZeroEach(modelWork.filterAState, kFilterOrder);
  ZeroEach(modelWork.filterBState, kFilterOrder);
  ZeroEach(modelWork.delayArea, 2 * kDelayBufferSize);
}
