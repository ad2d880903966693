// The run: start-up, the loop of steps with its one-step function, and the end-of-run reports.
#include "driver/run_loop.h"

#include <cstdio>

#include "driver/command_line.h"
#include "driver/kept_rows.h"
#include "driver/nonfinite.h"
#include "driver/progress.h"
#include "driver/rt_model.h"
#include "driver/stop_signal.h"
#include "logging/log_start.h"
#include "logging/log_step.h"
#include "model/model.h"
#include "resultfile/output_file.h"
#include "resultfile/results_writer.h"

RunState runState;

namespace {

constexpr const char* kResultsFileName = "tavrin.kav";
// Relative tolerance of the stopping test: the double-precision machine epsilon.
constexpr double kLoopTolerance = 0x1p-52;

bool FinalTimeAhead(const RtModel* m) {
  const double t = m->time[0];
  const double stopTime = m->stopTime;
  return stopTime == kRunForever || (stopTime - t) > t * kLoopTolerance;
}

bool StopAsked(const RtModel* m) { return m->stopRequest != 0 || stopSignalled != 0; }

bool NoStepTaken(const RtModel* m) { return m->tickLow0 == 0 && m->tickHigh0 == 0; }

}  // namespace

// A function of its own: expanded into the program's large entry point, the loop would stand
// where the compiler stops expanding the step's calls in place.
[[gnu::noinline]] void rt_RunLoop(RtModel* m) {
  for (;;) {
    while (runState.stopExecution == 0 && FinalTimeAhead(m) && m->stopRequest == 0 &&
           loopAttention == 0) {
      rt_RunStep(m);
    }
    if (loopAttention == 0) break;
    // Lowered before the reasons are read: a stop that comes later raises it again.
    loopAttention = 0;
    if (stopSignalled != 0) break;
    rt_TendProgress(m);
  }
  if (runState.stopExecution == 0 && !StopAsked(m)) {
    rt_RunStep(m);
  }
}

int rt_Main(int argc, char** argv) {
  rt_InstallStopHandlers();
  // Standard output carries messages alone: a reader that has left costs them, not the run.
  rt_IgnoreWriteSignals();

  if (rt_AnswerHelpOrVersion(argc, argv)) {
    return 0;
  }

  double finalTime = kNoFinalTime;
  if (!rt_ReadCommandLine(argc, argv, &finalTime)) {
    return 1;
  }

  runState = RunState{};
  rt_SetupNonFinite(kRealTypeSize);

  RtModel* m = rt_RegisterModel();
  if (m->errorText != nullptr) {
    std::fprintf(stderr, "Error during model registration: %s\n", m->errorText);
    return 1;
  }

  if (finalTime >= 0.0 || finalTime == kRunForever) {
    m->stopTime = finalTime;
  }

  rt_InitModelSizes();
  rt_SampleTimesHook();

  const char* timingError = rt_StartTimingEngine(
      m->sampleTimeCount, m->baseStep, m->samplePeriods, m->sampleOffsets, m->hitFlags,
      m->taskIds, m->startTime, &m->stepPhase, &m->timingEngine);
  if (timingError != nullptr) {
    std::fprintf(stderr, "Failed to initialize sample time engine: %s\n", timingError);
    return 1;
  }
  rt_SolverSetupHook(m->solverPtr);

  runState.errorMessage = rt_BeginLogging(m->logInfo, m->stopTime, m->baseStep, &m->errorText);
  if (runState.errorMessage != nullptr) {
    std::fprintf(stderr, "Error starting data logging: %s\n", runState.errorMessage);
    return 1;
  }

  std::printf("\n** starting the model **\n");
  ModelStart();
  if (m->errorText != nullptr) {
    runState.stopExecution = 1;
  }
  if (m->stopTime == kRunForever) {
    std::printf("\n**May run forever. Model stop time set to infinity.**\n");
  }

  rt_StartProgress();
  rt_RunLoop(m);
  rt_EndProgress();

  // Nothing ran, so there is nothing to save; an earlier run's file must not pass for this
  // run's, and the status tells a script that the run did not take place.
  if (stopSignalled != 0 && NoStepTaken(m)) {
    rt_DiscardResults(kResultsFileName, m->logInfo);
    std::fprintf(stderr, "%s: stopped before the first step, no results written\n", kModelName);
    return 1;
  }

  // A run whose results did not reach the file has failed, whatever else went well. Writing
  // frees the rows, so what they keep is read before.
  const KeptRows kept = rt_KeptRows(m->logInfo);
  const bool saved = rt_WriteResultsFile(kResultsFileName, m->logInfo);
  // Where the progress line is drawn, at a terminal and not from the background: standard
  // output and a redirected standard error keep their exact text.
  if (saved && rt_AtTerminalForeground()) rt_ReportKeptRows(kept, kResultsFileName);

  if (runState.errorMessage != nullptr) {
    std::fprintf(stderr, "%s\n", runState.errorMessage);
    return 1;
  }
  if (runState.overrunCount != 0) {
    std::fprintf(stderr, "%s: ISR overrun - base sampling rate is too fast\n", kModelName);
    return 1;
  }
  if (m->errorText != nullptr) {
    std::fprintf(stderr, "%s\n", m->errorText);
    return 1;
  }
  rt_TerminateHook();
  return saved ? 0 : 1;
}
