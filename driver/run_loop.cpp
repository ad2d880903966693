#include "driver/run_loop.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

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

constexpr const char* kModelName = "tavrin";
constexpr const char* kResultsFileName = "tavrin.kav";
constexpr const char* kFinalTimeOption = "-tf";
constexpr const char* kPortOption = "-port";
constexpr const char* kRunForeverWord = "inf";
constexpr int kMaxPositionalArgs = 2;
constexpr size_t kMaxWordLength = 200;
// Relative tolerance of the stopping test: the double-precision machine epsilon.
constexpr double kLoopTolerance = 0x1p-52;
constexpr int32_t kBaseTask = 0;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first white-space-delimited word of text, cut to kMaxWordLength characters.
void FirstWord(const char* text, char* word) {
  const char* p = text;
  while (*p != '\0' && IsBlank(*p)) {
    ++p;
  }
  size_t n = 0;
  while (n < kMaxWordLength && p[n] != '\0' && !IsBlank(p[n])) {
    word[n] = p[n];
    ++n;
  }
  word[n] = '\0';
}

// Only the exact word "inf" means no limit; any other infinity, a NaN or a number the reader
// takes beyond the double range is refused, so a typo never runs on silently.
bool ReadFinalTime(const char* value, double* finalTime) {
  char word[kMaxWordLength + 1];
  FirstWord(value, word);
  if (std::strcmp(word, kRunForeverWord) == 0) {
    *finalTime = kRunForever;
    return true;
  }
  double number = 0.0;
  char rest[2];
  if (word[0] == '\0' || std::sscanf(word, "%lf%1s", &number, rest) != 1 ||
      !std::isfinite(number) || number < 0.0) {
    std::printf("finaltime must be a positive, real value or inf\n");
    return false;
  }
  *finalTime = number;
  return true;
}

void PrintParseErrorUsage() {
  std::printf("\nUsage: %s -option1 val1 -option2 val2 -option3 ...\n\n", kModelName);
  std::printf("\t-tf 20 - sets final time to 20 seconds\n");
}

bool FinalTimeAhead(const RtModel* m) {
  const double t = m->time[0];
  const double stopTime = m->stopTime;
  return stopTime == kRunForever || (stopTime - t) > t * kLoopTolerance;
}

bool StopAsked(const RtModel* m) { return m->stopRequest != 0 || stopSignalled != 0; }

bool NoStepTaken(const RtModel* m) { return m->tickLow0 == 0 && m->tickHigh0 == 0; }

}  // namespace

// The text lists -w and -port although the program accepts neither (both are refused as
// unexpected arguments): the usage text is kept word for word as users and scripts know it.
void rt_PrintUsage() {
  std::printf("usage: %s -tf <finaltime> -w -port <TCPport>\n", kModelName);
  std::printf("arguments:\n");
  std::printf(
      "  -tf <finaltime> - overrides final time specified in Veldris (inf for no limit).\n");
  std::printf("  -w              - waits for Veldris to start model in External Mode.\n");
  std::printf(
      "  -port <TCPport> - overrides 17725 default port in External Mode, valid range 256 to "
      "65535.\n");
}

bool rt_ReadCommandLine(int argc, const char* const* argv, double* finalTime) {
  *finalTime = kNoFinalTime;

  // A leading bare value is the final time, and a second one the port; they are read as if
  // given with their options, so a second one is refused by the name "-port".
  const char* rebuilt[1 + 2 * kMaxPositionalArgs];
  if (argc > 1 && argv[1][0] != '-') {
    if (argc - 1 > kMaxPositionalArgs) {
      rt_PrintUsage();
      return false;
    }
    rebuilt[0] = argv[0];
    rebuilt[1] = kFinalTimeOption;
    rebuilt[2] = argv[1];
    if (argc == 3) {
      rebuilt[3] = kPortOption;
      rebuilt[4] = argv[2];
    }
    argc = 2 * argc - 1;
    argv = rebuilt;
  }

  // Every "-tf" is read before leftovers are looked at, so a bad value is reported even
  // when an unexpected argument comes first.
  int firstUnexpected = 0;
  int i = 1;
  while (i < argc) {
    if (std::strcmp(argv[i], kFinalTimeOption) == 0 && i + 1 < argc) {
      if (!ReadFinalTime(argv[i + 1], finalTime)) {
        PrintParseErrorUsage();
        return false;
      }
      i += 2;
    } else {
      if (firstUnexpected == 0) {
        firstUnexpected = i;
      }
      ++i;
    }
  }

  if (firstUnexpected != 0) {
    std::printf("Unexpected command line argument: %s\n", argv[firstUnexpected]);
    return false;
  }
  return true;
}

void rt_RunStep(RtModel* m) {
  if (runState.overrunCount++ != 0) {
    runState.stopExecution = 1;
    return;
  }
  if (m->errorText != nullptr) {
    runState.stopExecution = 1;
    return;
  }

  m->solverPtr->stepEndTime = rt_NextHitTime();
  ModelOutputs(kBaseTask);

  // Read once: the model's and the logging's stores cannot move them, but the compiler
  // would read them again after every one.
  LogInfo* const logInfo = m->logInfo;
  const double* const time = m->time;
  runState.errorMessage = rt_LogStep(logInfo, time);
  if (runState.errorMessage != nullptr) {
    runState.stopExecution = 1;
    return;
  }
  rt_LogExtraStep(logInfo, time);

  ModelUpdate(kBaseTask);
  rt_SampleHitsHook(m->sampleTimeCount, m->timingEngine, m->hitFlags, m->time);
  if (m->samplePeriods[0] == 0.0) {
    rt_ContStatesHook(m->solverPtr);
  }

  --runState.overrunCount;
}

void rt_RunLoop(RtModel* m) {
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

  // Asked alone, as the conventions of the command line have it; anywhere else these words are
  // refused as any other unexpected argument.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    rt_PrintUsage();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kModelName, TAVRIN_VERSION);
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

  // A run whose results did not reach the file has failed, whatever else went well.
  const bool saved = rt_WriteResultsFile(kResultsFileName, m->logInfo);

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
