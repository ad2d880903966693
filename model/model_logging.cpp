// The model's logging: the signals each group logs, one row per signal, and the profile this
// build logs, made of those groups.
#include "model/model_logging.h"

#include <cstddef>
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

// One logged signal: its label, where its values lie, and how many doubles it has. A group of
// signals is one table of these rows; the per-signal arrays that its SignalInfo points at are
// taken from the table below, so that a label, its source and its width cannot drift apart.
struct LoggedSignal {
  const char* label;
  const void* source;
  int32_t width;
};

// The five continuous states as one signal.
constexpr LoggedSignal kStateSignals[] = {
    {"contStates", &contStates, kContStateCount},
};

// The block outputs, one double each, in the order of BlockSignals.
constexpr LoggedSignal kBlockOutputs[] = {
    {"integrator1Out", &blockSignals.integrator1Out, 1},
    {"difference", &blockSignals.difference, 1},
    {"saturationOut", &blockSignals.saturationOut, 1},
    {"sumOut", &blockSignals.sumOut, 1},
    {"delayIn", &blockSignals.delayIn, 1},
    {"pulse1Out", &blockSignals.pulse1Out, 1},
    {"sumHeld", &blockSignals.sumHeld, 1},
    {"pulse2Out", &blockSignals.pulse2Out, 1},
    {"lagIn", &blockSignals.lagIn, 1},
    {"integrator1Held", &blockSignals.integrator1Held, 1},
    {"pulse3Out", &blockSignals.pulse3Out, 1},
};
static_assert(std::size(kBlockOutputs) == kSignalCount);

// The columns of a table of signals. Every signal is a vector of real doubles, so its one
// dimension is its width.
template <size_t N>
struct SignalColumns {
  const char* labels[N];
  const void* sources[N];
  int32_t widths[N];
  int32_t dimCounts[N];
  int32_t typeIds[N];
  int32_t complexity[N];
};

template <size_t N>
constexpr SignalColumns<N> ColumnsOf(const LoggedSignal (&rows)[N]) {
  SignalColumns<N> columns{};
  for (size_t i = 0; i < N; ++i) {
    columns.labels[i] = rows[i].label;
    columns.sources[i] = rows[i].source;
    columns.widths[i] = rows[i].width;
    columns.dimCounts[i] = 1;
    columns.typeIds[i] = kTypeDouble;
    columns.complexity[i] = 0;
  }
  return columns;
}

constexpr SignalColumns kStateColumns = ColumnsOf(kStateSignals);
constexpr SignalColumns kOutputColumns = ColumnsOf(kBlockOutputs);

// A group's description: its count, widths, labels and one dimension per signal, its width.
// Frames, titles, plot styles, block names and conversions this model does not use.
template <size_t N>
constexpr SignalInfo DescriptionOf(const SignalColumns<N>& columns) {
  SignalInfo info{};
  info.count = static_cast<int32_t>(N);
  info.widths = columns.widths;
  info.dimensions = columns.widths;
  info.labels = columns.labels;
  return info;
}

// The matrix format reads the states' dimension counts, types and complexity without defaults;
// the structure format needs a label.
constexpr SignalInfo StateDescription() {
  SignalInfo info = DescriptionOf(kStateColumns);
  info.dimCounts = kStateColumns.dimCounts;
  info.typeIds = kStateColumns.typeIds;
  info.complexity = kStateColumns.complexity;
  return info;
}
constexpr SignalInfo kStateInfo = StateDescription();

// The block outputs leave dimension counts, types and complexity to their defaults: one
// dimension each, double, real.
constexpr SignalInfo kSignalInfo = DescriptionOf(kOutputColumns);

// The profiles are made of these; the time profile uses none of them.
[[maybe_unused]] constexpr LogInfo WithStates(LogInfo info) {
  info.statePtrs = kStateColumns.sources;
  info.statesName = "xout";
  info.finalStatesName = "xFinal";
  info.stateInfo = &kStateInfo;
  return info;
}

[[maybe_unused]] constexpr LogInfo WithSignals(LogInfo info) {
  info.extraPtrs = kOutputColumns.sources;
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
