#include "model/model_logging.h"

#include <cstdint>
#include <iterator>

#include "logging/log_info.h"
#include "logging/log_var.h"
#include "model/model_data.h"

LogInfo modelLogInfo;

namespace {

constexpr int32_t kRowLimit = 1000;
constexpr int32_t kDecimation = 1;

// Every profile logs at least the time of each step, and nothing more unless it says so.
constexpr LogInfo kTimeOnly = {
    nullptr,        // logVarSet
    nullptr,        // statePtrs
    nullptr,        // outputPtrs
    nullptr,        // extraPtrs
    kFormatMatrix,  // format
    kRowLimit,      // rowLimit
    kDecimation,    // decimation
    "rt_",          // nameModifier
    "tout",         // timeName
    "",             // statesName
    "",             // finalStatesName
    "",             // outputNames
    "",             // extraName
    nullptr,        // stateInfo
    nullptr,        // outputInfo
    nullptr,        // extraInfo
};

// The five continuous states as one signal. The matrix format reads the dimension counts, types
// and complexity without defaults; the structure format needs a label.
constexpr int32_t kStateWidths[] = {kContStateCount};
constexpr int32_t kStateDimCounts[] = {1};
constexpr int32_t kStateDimensions[] = {kContStateCount};
constexpr int32_t kStateTypeIds[] = {kTypeDouble};
constexpr int32_t kStateComplexity[] = {0};
constexpr const char* kStateLabels[] = {"contStates"};
constexpr const void* kStatePtrs[] = {&contStates};

constexpr SignalInfo kStateInfo = {
    1,                 // count
    kStateWidths,      // widths
    kStateDimCounts,   // dimCounts
    kStateDimensions,  // dimensions
    kStateTypeIds,     // typeIds
    kStateComplexity,  // complexity
    nullptr,           // framed
    kStateLabels,      // labels
    nullptr,           // title
    nullptr,           // titleLengths
    nullptr,           // plotStyles
    nullptr,           // blockNames
    nullptr,           // inReferencedModel
    nullptr,           // conversions
};

// The eleven block outputs, one scalar double signal each, in the order of BlockSignals.
constexpr int32_t kScalarSizes[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr const char* kSignalLabels[] = {
    "integrator1Out",
    "difference",
    "saturationOut",
    "sumOut",
    "delayIn",
    "pulse1Out",
    "sumHeld",
    "pulse2Out",
    "lagIn",
    "integrator1Held",
    "pulse3Out",
};
constexpr const void* kSignalPtrs[] = {
    &blockSignals.integrator1Out,
    &blockSignals.difference,
    &blockSignals.saturationOut,
    &blockSignals.sumOut,
    &blockSignals.delayIn,
    &blockSignals.pulse1Out,
    &blockSignals.sumHeld,
    &blockSignals.pulse2Out,
    &blockSignals.lagIn,
    &blockSignals.integrator1Held,
    &blockSignals.pulse3Out,
};
static_assert(std::size(kScalarSizes) == kSignalCount);
static_assert(std::size(kSignalLabels) == kSignalCount);
static_assert(std::size(kSignalPtrs) == kSignalCount);

constexpr SignalInfo kSignalInfo = {
    kSignalCount,   // count
    kScalarSizes,   // widths
    nullptr,        // dimCounts: one each
    kScalarSizes,   // dimensions
    nullptr,        // typeIds: double
    nullptr,        // complexity: real
    nullptr,        // framed
    kSignalLabels,  // labels
    nullptr,        // title
    nullptr,        // titleLengths
    nullptr,        // plotStyles
    nullptr,        // blockNames
    nullptr,        // inReferencedModel
    nullptr,        // conversions
};

[[maybe_unused]] constexpr LogInfo WithStates(LogInfo info) {
  info.statePtrs = kStatePtrs;
  info.statesName = "xout";
  info.finalStatesName = "xFinal";
  info.stateInfo = &kStateInfo;
  return info;
}

[[maybe_unused]] constexpr LogInfo WithSignals(LogInfo info) {
  info.extraPtrs = kSignalPtrs;
  info.extraName = "sigsOut";
  info.extraInfo = &kSignalInfo;
  return info;
}

[[maybe_unused]] constexpr LogInfo InFormat(LogInfo info, int32_t format) {
  info.format = format;
  return info;
}

#if defined(TAVRIN_LOGGING_TIME)
// rt_tout only.
constexpr LogInfo kProfile = kTimeOnly;
#elif defined(TAVRIN_LOGGING_STATES)
// rt_tout, rt_xout with a row of states per step, rt_xFinal with the last step's states.
constexpr LogInfo kProfile = WithStates(kTimeOnly);
#elif defined(TAVRIN_LOGGING_SIGNALS)
// rt_tout, and the block outputs in the structure rt_sigsOut with a time of its own.
constexpr LogInfo kProfile = WithSignals(InFormat(kTimeOnly, kFormatStructureWithTime));
#elif defined(TAVRIN_LOGGING_ALL)
// rt_tout, and rt_xout, rt_sigsOut and rt_xFinal, all structures with a time of their own.
constexpr LogInfo kProfile = WithSignals(WithStates(InFormat(kTimeOnly, kFormatStructureWithTime)));
#else
#error "No logging profile chosen: define one of TAVRIN_LOGGING_TIME, _STATES, _SIGNALS, _ALL"
#endif

}  // namespace

void rt_FillModelLogInfo(LogInfo* info) { *info = kProfile; }
