// Registering the model object, its sizes, the sample-time check and the clock.
#include "driver/rt_model.h"

#include "driver/nonfinite.h"
#include "model/model_logging.h"

RtModel rtModel;

namespace {

constexpr double kTicksPerHighWord = 4294967296.0;

double ClockTime(uint32_t tickLow, uint32_t tickHigh, double rateStep) {
  return static_cast<double>(tickLow) * rateStep +
         kTicksPerHighWord * (static_cast<double>(tickHigh) * rateStep);
}

}  // namespace

RtModel* rt_RegisterModel() {
  RtModel* m = &rtModel;
  *m = RtModel{};

  SolverInfo* si = &m->solver;
  si->stepPhasePtr = &m->stepPhase;
  si->timePtr = &m->time;
  si->stepPtr = &m->rateStep0;
  si->derivativesPtr = &m->derivatives;
  si->statesPtr = &m->states;
  si->stateCountPtr = &m->contStateCount;
  si->errorTextPtr = &m->errorText;
  si->model = m;
  *si->stepPhasePtr = kMajorStep;

  m->ode3Work.y = m->ode3YStore;
  m->ode3Work.f0 = m->ode3FStore[0];
  m->ode3Work.f1 = m->ode3FStore[1];
  m->ode3Work.f2 = m->ode3FStore[2];
  si->methodData = &m->ode3Work;
  // Set again below with the model's other records: each group of assignments here wires one
  // part of the object completely, so that none relies on another group having run first.
  m->states = &contStates;
  si->methodName = "ode3";

  // The zeros among these are already there after the clearing above; the timing is written
  // out whole so that it reads as the table of rates it is.
  m->taskIds = m->taskIdsStore;
  m->taskIds[0] = 0;
  m->taskIds[1] = 1;
  m->samplePeriods = m->samplePeriodsStore;
  m->samplePeriods[0] = 0.0;
  m->samplePeriods[1] = kBaseStep;
  m->sampleOffsets = m->sampleOffsetsStore;
  m->sampleOffsets[0] = 0.0;
  m->sampleOffsets[1] = 0.0;
  m->time = m->timeStore;
  m->hitFlags = m->hitFlagsStore;
  m->hitFlags[0] = 1;
  m->hitFlags[1] = 1;
  m->stopTime = kDefaultStopTime;
  m->rateStep0 = kBaseStep;
  m->rateStep1 = kBaseStep;

  m->logInfo = &modelLogInfo;
  rt_FillModelLogInfo(m->logInfo);

  m->solverPtr = &m->solver;
  m->baseStep = kBaseStep;
  si->fixedStep = kBaseStep;

  m->signals = &blockSignals;
  m->params = &modelParams;
  m->states = &contStates;
  m->work = &modelWork;
  rt_ClearModelData();

  // The driver has set these up already; registration does it too, so that it leaves a
  // usable model object whoever calls it. Setting them up again changes nothing.
  rt_SetupNonFinite(kRealTypeSize);
  return m;
}

void rt_InitModelSizes() {
  rtModel.contStateCount = kContStateCount;
  rtModel.sampleTimeCount = kSampleTimeCount;
  rtModel.signalCount = kSignalCount;
  rtModel.paramCount = kParamCount;
}

const char* rt_StartTimingEngine(int32_t, double, double*, double*, int32_t*, int32_t*,
                                 double startTime, int32_t*, void**) {
  return startTime == 0.0 ? nullptr : kStartTimeError;
}

void rt_AdvanceClock() {
  RtModel& m = rtModel;
  if (++m.tickLow0 == 0U) {
    ++m.tickHigh0;
  }
  m.time[0] = ClockTime(m.tickLow0, m.tickHigh0, m.rateStep0);

  if (m.stepPhase == kMajorStep) {
    if (++m.tickLow1 == 0U) {
      ++m.tickHigh1;
    }
    m.time[1] = ClockTime(m.tickLow1, m.tickHigh1, m.rateStep1);
  }
}
