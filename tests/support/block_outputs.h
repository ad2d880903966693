// The block outputs as the tests know them, one row each: the field of BlockSignals and the
// label the signals group gives it, in the order it logs them. The tests' own statement of the
// list, against which the program's logging, files and tables are checked.
#pragma once

#include <iterator>

#include "model/model_data.h"

struct SignalField {
  const char* label;
  double BlockSignals::*member;
};

inline constexpr SignalField kSignalFields[] = {
    {"integrator1Out", &BlockSignals::integrator1Out},
    {"difference", &BlockSignals::difference},
    {"saturationOut", &BlockSignals::saturationOut},
    {"sumOut", &BlockSignals::sumOut},
    {"delayIn", &BlockSignals::delayIn},
    {"pulse1Out", &BlockSignals::pulse1Out},
    {"sumHeld", &BlockSignals::sumHeld},
    {"pulse2Out", &BlockSignals::pulse2Out},
    {"lagIn", &BlockSignals::lagIn},
    {"integrator1Held", &BlockSignals::integrator1Held},
    {"pulse3Out", &BlockSignals::pulse3Out},
};
static_assert(std::size(kSignalFields) == kSignalCount);
