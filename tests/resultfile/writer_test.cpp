// The results writer: what each kind of log variable becomes in the file, how the file is put
// in place, and every failure with its messages and what is left on disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "logging/log_start.h"
#include "logging/log_step.h"
#include "logging/log_var.h"
#include "logging/struct_log_var.h"
#include "resultfile/results_stream.h"
#include "resultfile/results_writer.h"
#include "tests/resultfile/kav_check.h"
#include "tests/resultfile/limited_stream.h"
#include "tests/support/kav_seed.h"
#include "tests/support/log_configuration.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_files.h"

namespace {

// Relative on purpose: InScratchDir makes a new temporary directory the working directory, so the
// name lands there and nowhere else.
constexpr const char* kFile = "tavrin.kav";
// finalTime 1.0 at this step gives rows at 0, 0.2, 0.4, 0.6, 0.8 and 1.0, which is the 6 that
// Scenario::steps uses.
constexpr double kStep = 0.2;

// The stream the writer opens: the real file behind a sink that can refuse.
LimitedSink gSink;
// With 0, a refused write shows up at the element being written. The close test sets 64 KiB, so
// that the refusal comes out when the stream is closed.
size_t gBufferSize = 0;
// Makes LimitedHook answer null, which the writer has to treat like a file that could not be
// opened.
bool gRefuseOpen = false;

// The sink must know the real stream before the limited one is opened on top of it. What the
// writer gets back is the limited stream, so each byte it writes counts against gSink.limit and is
// recorded in gSink.accepted.
std::FILE* LimitedHook(std::FILE* real) {
  if (gRefuseOpen) return nullptr;
  gSink.forward = real;
  return OpenLimitedStream(&gSink, gBufferSize);
}

struct Outcome {
  std::string out;
  std::string err;
  // True when a regular file is found under kFile after the write. The check follows links, so a
  // link to a written file counts, while a directory, a FIFO or a dangling link does not.
  bool kept = false;
  bool written = false;        // what the writer returned
  std::vector<uint8_t> bytes;  // what the stream accepted, whether or not the file was kept
};

// A logging configuration of a test, with the data its pointers refer to.
struct Scenario {
  // Holds bare pointers into the members of the derived scenarios, so a scenario is passed by
  // reference and must stay alive until the writer has run.
  LogInfo info{};
  double finalTime = 1.0;  // 6 rows at 0.2 s
  int steps = 6;
  // Called with the row number just before that row is logged, to put the row's values into the
  // buffers that info points to. By default the buffers are left alone.
  std::function<void(int)> feed = [](int) {};
};

// Fixture that drives a scenario through logging and writing. Run does the whole sequence and
// checks what must hold after success and failure alike: the logging memory is released, and the
// writer's return value agrees with the file and the messages. The sink and the hooks are
// process-wide, so SetUp and TearDown put them back around each test.
class Writer : public InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    // The sink and its two settings are globals that outlive a test, so limits and accepted bytes
    // of the previous test must be cleared here.
    gSink = LimitedSink{};
    gBufferSize = 0;
    gRefuseOpen = false;
  }
  // Runs even when a fatal assertion left the test early, so a hook or an armed allocation failure
  // cannot reach the next test.
  void TearDown() override {
    rt_SetResultsStreamHook(nullptr);
    rt_SetScratchFileOpener(nullptr);
    rt_AllocFailNth(0);
    InScratchDir::TearDown();
  }

  // Logs the scenario's steps, then writes the results file, with output captured.
  // beforeWrite runs between the two (to arm a failure).
  Outcome Run(Scenario& s, const std::function<void()>& beforeWrite = [] {}) {
    Outcome o;
    // Taken before logging starts, so the comparison after the write covers what rt_BeginLogging
    // and the steps allocated as well as what the writer did.
    const int64_t live = rt_AllocLiveCount();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const char* error = nullptr;
    // Null means success here; any other value is an error, and then neither the steps nor the
    // write take place.
    const char* begun = rt_BeginLogging(&s.info, s.finalTime, kStep, &error);
    EXPECT_EQ(begun, nullptr);
    if (begun == nullptr) {
      // What the steps logged is what each test then finds in the file.
      for (int i = 0; i < s.steps; ++i) {
        // Multiplied afresh for each row instead of summed up. Times() forms the same product, so
        // the tests can compare doubles for exact equality.
        const double t = i * kStep;
        // The feed has to come first, because the two log calls read the buffers as they stand.
        s.feed(i);
        static_cast<void>(rt_LogStep(&s.info, &t));
        rt_LogExtraStep(&s.info, &t);
      }
      beforeWrite();
      o.written = rt_WriteResultsFile(kFile, &s.info);
    }
    // Disarms a failure that was set up but not reached, which would otherwise strike in a second
    // Run of the same test.
    rt_AllocFailNth(0);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    // Holds after failed writes too: the writer takes over the logged variables whatever becomes
    // of the file. It also lets a test run the same scenario twice.
    EXPECT_EQ(s.info.logVarSet, nullptr);
    EXPECT_EQ(rt_AllocLiveCount(), live) << "logging memory left";
    std::error_code unseen;  // a name that cannot be looked up holds no file
    // The overload with an error code does not throw, which matters for a link that points to
    // itself.
    o.kept = std::filesystem::is_regular_file(kFile, unseen);
    // Without a file the bytes come from the sink, which has some only if the test installed
    // LimitedHook.
    o.bytes = o.kept ? ReadFileBytes(kFile) : gSink.accepted;
    // A failure is reported and fails the run; a run that logged nothing has nothing to lose.
    EXPECT_EQ(o.written, o.kept || o.err.empty()) << o.err;
    return o;
  }
};

// The model's configuration in the given format, without a row limit and logging nothing yet.
LogInfo BaseInfo(int32_t format) {
  LogInfo info = TimeOnlyLogInfo();
  info.format = format;
  info.rowLimit = 0;
  info.timeName = "";
  return info;
}

// One signal as the matrix format reads it.
SignalInfo OneSignal(const int32_t* width, const int32_t* dimCount, const int32_t* dims,
                     const int32_t* type, const int32_t* complexity) {
  // Only the pointers are stored, so the arrays must outlive the result. Callers keep them as
  // members or locals beside it.
  SignalInfo info{};
  info.count = 1;
  info.widths = width;
  info.dimCounts = dimCount;
  info.dimensions = dims;
  info.typeIds = type;
  info.complexity = complexity;
  return info;
}

// Time, int16 states, and outputs that are boolean, complex and matrix-valued single.
struct MatrixMix : Scenario {
  int16_t states[3] = {};
  uint8_t flags[2] = {};
  // One complex sample: the real part, then the imaginary part.
  double z[2] = {};
  // A 2 by 3 matrix, stored column by column.
  float page[6] = {};
  // One pointer per signal, each to the buffer that feed overwrites in place.
  const void* statePtrs[1] = {states};
  const void* outputPtrs[3] = {flags, z, page};
  int32_t w3[1] = {3}, w2[1] = {2}, w1[1] = {1}, w6[1] = {6};
  int32_t one[1] = {1}, two[1] = {2};
  int32_t d3[1] = {3}, d2[1] = {2}, d1[1] = {1}, d23[2] = {2, 3};
  int32_t int16Type[1] = {kTypeInt16}, boolType[1] = {kTypeBoolean}, doubleType[1] = {kTypeDouble},
          singleType[1] = {kTypeSingle};
  int32_t real[1] = {0}, complex[1] = {1};
  // Members are initialised in the order they are declared, so the arrays above already have their
  // values here.
  SignalInfo stateInfo = OneSignal(w3, one, d3, int16Type, real);
  SignalInfo outputInfo[3] = {OneSignal(w2, one, d2, boolType, real),
                              OneSignal(w1, one, d1, doubleType, complex),
                              OneSignal(w6, two, d23, singleType, real)};

  MatrixMix() {
    info = BaseInfo(kFormatMatrix);
    info.timeName = "tout";
    info.statesName = "xs";
    info.outputNames = "a,b,c";
    info.stateInfo = &stateInfo;
    info.statePtrs = statePtrs;
    info.outputInfo = outputInfo;
    info.outputPtrs = outputPtrs;
    // Captures this, so a copied scenario would go on filling the buffers of the original. Row 2,
    // for example, has states 2, -2, 102, flags 0, 1, the complex value 2.5 - 2i and page values
    // 20 to 25.
    feed = [this](int i) {
      states[0] = static_cast<int16_t>(i);
      states[1] = static_cast<int16_t>(-i);
      states[2] = static_cast<int16_t>(100 + i);
      flags[0] = static_cast<uint8_t>(i % 2);
      flags[1] = static_cast<uint8_t>((i + 1) % 2);
      z[0] = i + 0.5;
      z[1] = -i;
      for (int j = 0; j < 6; ++j) page[j] = static_cast<float>(10 * i + j);
    };
  }
};

// Two structure variables: outputs with labels, titles and plot styles; an extra group with
// block names and inReferencedModel flags.
struct Signals : Scenario {
  double s0[2] = {}, s1[1] = {}, e0[1] = {};
  // Both outputs belong to one SignalInfo with a count of 2, so they become two signals of the
  // single variable "sig".
  const void* outputPtrs[2] = {s0, s1};
  const void* extraPtrs[1] = {e0};
  int32_t widths[2] = {2, 1}, dims[2] = {2, 1};
  // The second label is empty on purpose, to see how a missing text is stored.
  const char* labels[2] = {"alpha", ""};
  // Says how many characters of the joined title belong to each signal: "AB" with lengths 1 and 1
  // gives "A" and "B".
  int32_t titleLengths[2] = {1, 1};
  // One style per element across the signals, so widths 2 and 1 split it into {1, 2} and {3}.
  int32_t plotStyles[3] = {1, 2, 3};
  int32_t extraWidths[1] = {1}, extraDims[1] = {1};
  const char* extraLabels[1] = {"q"};
  const char* blockNames[1] = {"blk/x"};
  uint8_t inRef[1] = {1};
  SignalInfo outputInfo[1] = {{}};
  SignalInfo extraInfo{};

  explicit Signals(int32_t format) {
    info = BaseInfo(format);
    outputInfo[0].count = 2;
    outputInfo[0].widths = widths;
    outputInfo[0].dimensions = dims;
    outputInfo[0].labels = labels;
    outputInfo[0].title = "AB";
    outputInfo[0].titleLengths = titleLengths;
    outputInfo[0].plotStyles = plotStyles;
    extraInfo.count = 1;
    extraInfo.widths = extraWidths;
    extraInfo.dimensions = extraDims;
    extraInfo.labels = extraLabels;
    extraInfo.blockNames = blockNames;
    extraInfo.inReferencedModel = inRef;
    info.outputNames = "sig";
    info.outputInfo = outputInfo;
    info.outputPtrs = outputPtrs;
    info.extraName = "ext";
    info.extraInfo = &extraInfo;
    info.extraPtrs = extraPtrs;
    // Gives each column its own slope, so that swapped columns or signals would show. In row 3 the
    // values are 3 and 6, then -3, and 0.75 for the extra signal.
    feed = [this](int i) {
      s0[0] = i;
      s0[1] = 2.0 * i;
      s1[0] = -i;
      e0[0] = 0.25 * i;
    };
  }
};

// Plain text that no results file would contain, so old contents are told from new ones at a
// glance.
const std::string kEarlier = "an earlier run's results";

// The times of rows from up to, but not including, to. They are formed exactly as in Run, so no
// tolerance is needed.
std::vector<double> Times(int from, int to) {
  std::vector<double> t;
  for (int i = from; i < to; ++i) t.push_back(i * kStep);
  return t;
}

TEST_F(Writer, MatrixVariablesKeepTheirTypesShapesAndValues) {
  MatrixMix s;
  const Outcome o = Run(s);
  EXPECT_EQ(o.out, "** created tavrin.kav **\n\n");
  EXPECT_EQ(o.err, "");
  ASSERT_TRUE(o.kept);
  const KavFile file = DecodeChecked(o.bytes);
  ASSERT_EQ(file.variables.size(), 5u);
  // Time comes first, then the states, then the outputs in the order of outputNames, each with
  // "rt_" in front.
  const char* order[] = {"rt_tout", "rt_xs", "rt_a", "rt_b", "rt_c"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(file.variables[i].name, order[i]);

  const KavMatrix& tout = file.variables[0];
  EXPECT_EQ(tout.dimensions, (std::vector<int32_t>{6, 1}));
  EXPECT_EQ(Values(tout.real), Times(0, 6));

  const KavMatrix& xs = file.variables[1];
  EXPECT_EQ(xs.flags, 10u);
  EXPECT_EQ(xs.real.elementType, kKavInt16);
  EXPECT_EQ(xs.dimensions, (std::vector<int32_t>{6, 3}));
  // Stored by column: the six rows of the first state, then those of the second and the third.
  // They were logged by row, so the writer has to transpose them.
  EXPECT_EQ(Values(xs.real), (std::vector<double>{0, 1, 2, 3, 4, 5, 0, -1, -2, -3, -4, -5, 100,
                                                   101, 102, 103, 104, 105}));

  const KavMatrix& a = file.variables[2];
  EXPECT_EQ(a.flags, 521u);
  EXPECT_EQ(a.real.elementType, kKavUint8);
  // The first flag's six rows, then the second's, which is its complement in each row.
  EXPECT_EQ(Values(a.real), (std::vector<double>{0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0}));

  const KavMatrix& b = file.variables[3];
  EXPECT_EQ(b.flags, 2054u);
  EXPECT_EQ(Values(b.real), (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5}));
  EXPECT_EQ(b.imag.elementType, kKavDouble);
  // The samples were logged as pairs, and the file holds them as two separate parts. Row 3, logged
  // as 3.5 and -3, puts 3.5 in the real part and -3 here.
  EXPECT_EQ(Values(b.imag), (std::vector<double>{0, -1, -2, -3, -4, -5}));

  const KavMatrix& c = file.variables[4];
  EXPECT_EQ(c.flags, 7u);
  EXPECT_EQ(c.real.elementType, kKavSingle);
  // For a matrix signal the time is the last dimension, one 2 by 3 page per row, whereas a vector
  // signal has one line per time step.
  EXPECT_EQ(c.dimensions, (std::vector<int32_t>{2, 3, 6}));
  std::vector<double> pages;
  for (int i = 0; i < 6; ++i) {
    // Each page was logged whole and in column order, so the file has the pages one after the
    // other without any transposing: 0 to 5, then 10 to 15, up to 50 to 55.
    for (int j = 0; j < 6; ++j) pages.push_back(10 * i + j);
  }
  EXPECT_EQ(Values(c.real), pages);
  kav_SaveSeed("resultfile_matrix_mix", o.bytes);
}

void ExpectSignalsField(const KavMatrix& m, const std::string& name,
                        std::vector<int32_t> dimensions, std::vector<double> values) {
  // Names the field in a failure, since many fields go through the same three checks.
  SCOPED_TRACE(name);
  EXPECT_EQ(m.name, name);
  EXPECT_EQ(m.dimensions, dimensions);
  // Values() gives doubles whatever the stored element type is, so integer and boolean fields can
  // be compared with plain number lists.
  EXPECT_EQ(Values(m.real), values);
}

TEST_F(Writer, StructureVariablesWithTimeCarryTheirDescriptions) {
  Signals s(2);
  const Outcome o = Run(s);
  EXPECT_EQ(o.out, "** created tavrin.kav **\n\n");
  EXPECT_EQ(o.err, "");
  ASSERT_TRUE(o.kept);
  const KavFile file = DecodeChecked(o.bytes);
  ASSERT_EQ(file.variables.size(), 2u);
  // The extra group comes before the outputs in the file, so the outputs are looked up at index 1
  // below.
  EXPECT_EQ(file.variables[0].name, "rt_ext");
  EXPECT_EQ(file.variables[1].name, "rt_sig");

  const KavMatrix& sig = file.variables[1];
  EXPECT_EQ(sig.flags, 2u);
  EXPECT_EQ(sig.fieldNames, (std::vector<std::string>{"time", "signals"}));
  ASSERT_EQ(sig.fieldValues.size(), 2u);
  ExpectSignalsField(sig.fieldValues[0], "time", {6, 1}, Times(0, 6));
  const KavMatrix& signals = sig.fieldValues[1];
  EXPECT_EQ(signals.name, "signals");
  // An array of structures with one element per signal.
  EXPECT_EQ(signals.dimensions, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(signals.fieldNames,
            (std::vector<std::string>{"values", "dimensions", "label", "title", "plotStyle"}));
  // Two signals with five fields each, laid out signal by signal: field k of signal n is at 5 * n
  // + k, so the second signal's title is f[8].
  ASSERT_EQ(signals.fieldValues.size(), 10u);
  const KavMatrix* f = signals.fieldValues.data();
  // Two columns in column order: i for the six rows, then 2 * i.
  ExpectSignalsField(f[0], "values", {6, 2}, {0, 1, 2, 3, 4, 5, 0, 2, 4, 6, 8, 10});
  ExpectSignalsField(f[1], "dimensions", {1, 1}, {2});
  EXPECT_EQ(kav_CharText(f[2]), "alpha");
  EXPECT_EQ(kav_CharText(f[3]), "A");
  ExpectSignalsField(f[4], "plotStyle", {1, 2}, {1, 2});
  ExpectSignalsField(f[5], "values", {6, 1}, {0, -1, -2, -3, -4, -5});
  ExpectSignalsField(f[6], "dimensions", {1, 1}, {1});
  // An empty label is still a field, a 0 by 0 character array, so both signals keep the same set
  // of fields.
  ExpectSignalsField(f[7], "label", {0, 0}, {});
  EXPECT_TRUE(f[7].real.smallForm);
  EXPECT_EQ(f[7].real.elementType, kKavUint16);
  EXPECT_EQ(kav_CharText(f[8]), "B");
  ExpectSignalsField(f[9], "plotStyle", {1, 1}, {3});

  const KavMatrix& ext = file.variables[0];
  ASSERT_EQ(ext.fieldValues.size(), 2u);
  ExpectSignalsField(ext.fieldValues[0], "time", {6, 1}, Times(0, 6));
  const KavMatrix& extSignals = ext.fieldValues[1];
  // The field list follows what the SignalInfo provides: no title or plot style was set here, but
  // block names and the flags were.
  EXPECT_EQ(extSignals.fieldNames, (std::vector<std::string>{"values", "dimensions", "label",
                                                             "blockName", "inReferencedModel"}));
  ASSERT_EQ(extSignals.fieldValues.size(), 5u);
  ExpectSignalsField(extSignals.fieldValues[0], "values", {6, 1}, {0, 0.25, 0.5, 0.75, 1, 1.25});
  EXPECT_EQ(kav_CharText(extSignals.fieldValues[2]), "q");
  EXPECT_EQ(kav_CharText(extSignals.fieldValues[3]), "blk/x");
  const KavMatrix& inRef = extSignals.fieldValues[4];
  EXPECT_EQ(inRef.flags, 518u);
  ExpectSignalsField(inRef, "inReferencedModel", {1, 1}, {1});
  kav_SaveSeed("resultfile_signals", o.bytes);
}

TEST_F(Writer, StructureVariablesWithoutTimeOrSamplesAreStillWritten) {
  Signals s(1);
  // Logging is begun and the file written without a single step between the two.
  s.steps = 0;
  const Outcome o = Run(s);
  EXPECT_EQ(o.out, "** created tavrin.kav **\n\n");
  ASSERT_TRUE(o.kept);
  const KavFile file = DecodeChecked(o.bytes);
  ASSERT_EQ(file.variables.size(), 2u);
  const KavMatrix& sig = file.variables[1];
  ASSERT_EQ(sig.fieldValues.size(), 2u);
  const KavMatrix& time = sig.fieldValues[0];
  // The time field is kept as a 0 by 0 placeholder, while the values further down keep their
  // column count as 0 by 2.
  EXPECT_EQ(time.dimensions, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(time.flags, 6u);
  EXPECT_TRUE(time.real.smallForm);
  EXPECT_TRUE(time.real.bytes.empty());
  // Missing samples do not shorten the description: both signals still have their five fields.
  ASSERT_EQ(sig.fieldValues[1].fieldValues.size(), 10u);
  EXPECT_EQ(sig.fieldValues[1].fieldValues[0].dimensions, (std::vector<int32_t>{0, 2}));
  EXPECT_TRUE(sig.fieldValues[1].fieldValues[0].real.smallForm);
  kav_SaveSeed("resultfile_empty_structs", o.bytes);
}

TEST_F(Writer, ABlockNameBecomesAThirdFieldBesideAnEmptySignalsRecord) {
  const int64_t live = rt_AllocLiveCount();
  LogInfo info = BaseInfo(kFormatStructureWithTime);
  // rt_BeginLogging is not used here, so the set has to be made by hand. It comes from the same
  // allocator, because the writer frees it and the live count must balance.
  info.logVarSet = static_cast<LogVarSet*>(rt_AllocZeroed(1, sizeof(LogVarSet)));
  const char* error = nullptr;
  StructLogVar* var = rt_CreateStructLogVar(&info, 1.0, kStep, &error, "blk", 1, 0, 1, kStep,
                                            nullptr, "sub/block");
  ASSERT_NE(var, nullptr);
  for (int i = 0; i < 3; ++i) {
    const double t = i * kStep;
    // There is no signal data to pass, so each update adds a row to the time alone.
    rt_UpdateStructLogVar(var, &t, nullptr);
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rt_WriteResultsFile(kFile, &info));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "** created tavrin.kav **\n\n");
  EXPECT_EQ(info.logVarSet, nullptr);
  EXPECT_EQ(rt_AllocLiveCount(), live);

  const KavFile file = ReadChecked(kFile);
  ASSERT_EQ(file.variables.size(), 1u);
  const KavMatrix& blk = file.variables[0];
  EXPECT_EQ(blk.name, "rt_blk");
  EXPECT_EQ(blk.fieldNames, (std::vector<std::string>{"time", "signals", "blockName"}));
  ASSERT_EQ(blk.fieldValues.size(), 3u);
  EXPECT_EQ(Values(blk.fieldValues[0].real), Times(0, 3));
  // No signals at all: a 1 by 0 structure array without field names, which keeps "signals" in its
  // usual place between the time and the block name.
  EXPECT_EQ(blk.fieldValues[1].dimensions, (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(blk.fieldValues[1].fieldNames.empty());
  EXPECT_EQ(kav_CharText(blk.fieldValues[2]), "sub/block");
  kav_SaveSeed("resultfile_block_name", ReadFileBytes(kFile));
}

TEST_F(Writer, ADefaultSizeBufferThatWrappedKeepsTheLastTimesAndWarns) {
  Scenario s;
  s.info = BaseInfo(kFormatMatrix);
  s.info.timeName = "tout";
  // Gives no usable final time from which to work out the number of rows, so the buffer gets its
  // default size of 1024.
  s.finalTime = -1.0;
  s.steps = 1500;
  const Outcome o = Run(s);
  EXPECT_EQ(o.out,
            "*** Using a default buffer of size 1024 for logging variable tout\n"
            "*** Log variable rt_tout has wrapped 1 times\n    using a circular buffer of size 1024\n"
            "*** To avoid wrapping, explicitly specify a\n    buffer size of 1500 in your Veldris model.\n"
            "** created tavrin.kav **\n\n");
  ASSERT_TRUE(o.kept);
  const KavFile file = DecodeChecked(o.bytes);
  ASSERT_EQ(file.variables.size(), 1u);
  EXPECT_EQ(file.variables[0].dimensions, (std::vector<int32_t>{1024, 1}));
  // 1500 rows in a buffer of 1024 overwrite the first 476, so rows 476 to 1499 remain, from 95.2 s
  // to 299.8 s. They must come out oldest first, although the buffer's own start lies in the
  // middle of them.
  EXPECT_EQ(Values(file.variables[0].real), Times(1500 - 1024, 1500));
}

TEST_F(Writer, VariablesWithoutSamplesAreSkippedAndAloneLeaveNoFileNorAnOlderOne) {
  Scenario s;
  s.info = BaseInfo(kFormatMatrix);
  int32_t w[1] = {1}, d[1] = {1}, type[1] = {kTypeDouble}, cx[1] = {0};
  SignalInfo out = OneSignal(w, w, d, type, cx);
  // With a null data pointer the output never gets a sample, though the variable itself is set up.
  const void* ptrs[1] = {nullptr};
  s.info.outputNames = "y";
  s.info.outputInfo = &out;
  s.info.outputPtrs = ptrs;

  // An earlier run's file goes too: it must not pass for this run's results.
  WriteFile(kFile, kEarlier);
  // Nothing to write is not a failure: Run's last check requires the writer to return true here,
  // without a file and without a message.
  const Outcome nothing = Run(s);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err, "");
  EXPECT_FALSE(nothing.kept);
  EXPECT_TRUE(Entries().empty());

  s.info.timeName = "tout";
  // The same scenario again, now with the time logged. That one variable is enough for a file, and
  // y is still left out.
  const Outcome timeOnly = Run(s);
  EXPECT_EQ(timeOnly.out, "** created tavrin.kav **\n\n");
  ASSERT_TRUE(timeOnly.kept);
  const KavFile file = DecodeChecked(timeOnly.bytes);
  ASSERT_EQ(file.variables.size(), 1u);
  EXPECT_EQ(file.variables[0].name, "rt_tout");
}

// Time, two matrix variables that need transposing, and a structure variable.
struct ThreeAndStruct : Signals {
  double p[2] = {}, q[2] = {};
  const void* matrixPtrs[2] = {p, q};
  int32_t w2[1] = {2}, one[1] = {1}, d2[1] = {2}, type[1] = {kTypeDouble}, real[1] = {0};
  SignalInfo matrixInfo[2] = {OneSignal(w2, one, d2, type, real), OneSignal(w2, one, d2, type, real)};
  // The Signals constructor runs first and sets up both groups. This body then replaces its
  // outputs with the matrices p and q and leaves the extra group, which is written as a structure
  // even in matrix format. The file therefore holds rt_tout, rt_p, rt_q and rt_ext.
  ThreeAndStruct() : Signals(kFormatMatrix) {
    info.timeName = "tout";
    info.outputNames = "p,q";
    info.outputInfo = matrixInfo;
    info.outputPtrs = matrixPtrs;
  }
};

// Takes away the writer's second way of transposing, as if the scratch file could not be created.
std::FILE* RefusingScratch() { return nullptr; }

TEST_F(Writer, AFinalisingFailureEndsTheMatrixPassButNotTheStructurePass) {
  ThreeAndStruct s;
  // The file is deleted after the failure, so the sink is what still shows which variables went
  // out.
  rt_SetResultsStreamHook(LimitedHook);
  // A refused allocation alone would not be enough, because the writer then turns to a scratch
  // file. Both have to fail for rt_p to fail.
  rt_SetScratchFileOpener(RefusingScratch);
  // Finalising rt_p is the first allocation of the write.
  const Outcome o = Run(s, [] { rt_AllocFailNth(1); });
  EXPECT_EQ(o.err,
            "*** Error opening rt_p_ovx_pqa.pqa"
            "*** Error writing tavrin.kav due to: unable to open data file\n\n");
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(o.kept);
  // What went out before the file was deleted: rt_tout, then the structure variable.
  const KavFile file = DecodeChecked(o.bytes);
  // rt_q is missing although nothing was wrong with it: the failure at rt_p ended the matrix pass
  // before its turn came.
  ASSERT_EQ(file.variables.size(), 2u);
  EXPECT_EQ(file.variables[0].name, "rt_tout");
  EXPECT_EQ(file.variables[1].name, "rt_ext");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Writer, ScratchFileGivesTheSameFileAsMemory) {
  ThreeAndStruct memory;
  const Outcome viaMemory = Run(memory);
  ASSERT_TRUE(viaMemory.kept);
  ThreeAndStruct scratch;
  // The scratch file opener is left as it is here, so the failed allocation leads to a real
  // scratch file on disk.
  const Outcome viaFile = Run(scratch, [] { rt_AllocFailNth(1); });
  ASSERT_TRUE(viaFile.kept);
  EXPECT_EQ(viaFile.bytes, viaMemory.bytes);
  // The scratch file must be gone again once its data is in the results.
  EXPECT_EQ(Entries(), std::vector<std::string>{kFile});
}

TEST_F(Writer, AFileThatCannotBeOpenedIsReportedAndMemoryStillFreed) {
  MatrixMix s;
  std::filesystem::create_directory(kFile);
  const Outcome o = Run(s);
  EXPECT_EQ(o.err, "*** Error opening tavrin.kav");
  EXPECT_EQ(o.out, "");
  // Whatever stands under the name but is not a results file must survive the failure.
  EXPECT_TRUE(std::filesystem::is_directory(kFile));

  MatrixMix again;
  std::filesystem::remove(kFile);
  rt_SetResultsStreamHook(LimitedHook);
  gRefuseOpen = true;
  const Outcome refused = Run(again);
  EXPECT_EQ(refused.err, "*** Error opening tavrin.kav");
  // The real file had already been opened when the hook refused, so it has to be cleaned up as
  // well.
  EXPECT_TRUE(Entries().empty());
}

// Cuts the stream after every possible byte count and checks the message of the element that
// was being written, the file's removal and (in Run) that all memory came back.
TEST_F(Writer, EveryRefusedWriteIsReportedAndRemovesTheFile) {
  ThreeAndStruct whole;
  const Outcome reference = Run(whole);
  ASSERT_TRUE(reference.kept);
  const KavFile file = DecodeChecked(reference.bytes);
  ASSERT_EQ(file.variables.size(), 4u);  // rt_tout, rt_p, rt_q, rt_ext
  // Follows the message of any failed matrix variable: the structure pass is still tried, and its
  // first write meets the same exhausted sink.
  const std::string structFailure = "*** Error writing structure log variable rt_ext to file tavrin.kav";

  rt_SetResultsStreamHook(LimitedHook);
  for (size_t limit = 0; limit < reference.bytes.size(); ++limit) {
    // Stays as it is when the cut falls before the first variable, where there is no variable to
    // name.
    std::string expected = "*** Error writing to tavrin.kav";
    for (const KavMatrix& m : file.variables) {
      // A variable takes up 8 bytes plus its content, starting at its offset. With offset 200 and
      // a content of 56, cuts after 200 to 263 bytes belong to it, and 264 is already the next
      // one's.
      if (limit < m.offset || limit >= m.offset + 8 + m.contentSize) continue;
      const bool isStruct = !m.fieldNames.empty();
      expected = isStruct ? "*** Error writing structure log variable " + m.name + " to file tavrin.kav"
                          : "*** Error writing log variable " + m.name + " to file tavrin.kav" +
                                structFailure;
    }
    // A new sink for each cut, since the old one still holds the bytes and state of the previous
    // run.
    gSink = LimitedSink{};
    gSink.limit = limit;
    ThreeAndStruct s;
    const Outcome o = Run(s);
    // Stops at the first wrong cut, so that one mistake does not produce a failure for each
    // remaining byte count.
    ASSERT_EQ(o.err, expected) << "cut after " << limit << " bytes";
    ASSERT_EQ(o.out, "") << limit;
    ASSERT_FALSE(o.kept) << limit;
    ASSERT_TRUE(Entries().empty()) << limit;
  }
}

// The earlier run's whole file is there throughout, and goes with the failure.
TEST_F(Writer, AFailingCloseIsReportedAndRemovesTheFileAndAnOlderOne) {
  MatrixMix whole;
  const Outcome reference = Run(whole);
  ASSERT_TRUE(reference.kept);
  rt_SetResultsStreamHook(LimitedHook);
  // Large enough to hold the whole file, so the writes appear to succeed and the refusal comes
  // with the flush at close.
  gBufferSize = 1 << 16;
  // Nothing accepted, a part accepted, and all but the last byte: even a single missing byte must
  // count as a failure.
  for (size_t limit : {size_t{0}, size_t{128}, reference.bytes.size() - 1}) {
    // An older file must be there at the start of each pass. In the first it is the reference
    // run's, later the one written at the end of the loop.
    ASSERT_TRUE(std::filesystem::is_regular_file(kFile));
    gSink = LimitedSink{};
    gSink.limit = limit;
    MatrixMix s;
    const Outcome o = Run(s);
    // No variable is named, because by the time of the close no single one can be blamed.
    EXPECT_EQ(o.err, "*** Error writing to tavrin.kav") << limit;
    EXPECT_EQ(o.out, "") << limit;
    EXPECT_FALSE(o.kept) << limit;
    EXPECT_TRUE(gSink.closed);
    EXPECT_TRUE(Entries().empty()) << limit;
    WriteFile(kFile, kEarlier);
  }
}

// The name of the file the writer opened, and what the results file's name held at that moment.
std::string gOpenedName;
std::string gFileAtOpen;

// Asks the kernel for the path behind the descriptor, since the writer does not tell its temporary
// name. The stream is handed back unchanged, so the write goes on as usual.
std::FILE* WatchingHook(std::FILE* real) {
  gOpenedName = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fileno(real)));
  gFileAtOpen = ReadFile(kFile);
  return real;
}

// The new file is made beside the old one under a short name of its own, while the old one
// keeps its bytes until the new file replaces it whole.
TEST_F(Writer, TheFileIsWrittenUnderATemporaryNameAndRenamedOverTheOldOne) {
  WriteFile(kFile, kEarlier);
  rt_SetResultsStreamHook(WatchingHook);
  MatrixMix s;
  const Outcome o = Run(s);
  EXPECT_EQ(o.out, "** created tavrin.kav **\n\n");
  EXPECT_EQ(o.err, "");
  const std::filesystem::path opened(gOpenedName);
  // The new file has to be in the same directory, because a rename does not work across file
  // systems.
  EXPECT_EQ(opened.parent_path(), std::filesystem::current_path());
  const std::string name = opened.filename().string();
  // The seven extra characters are a dot and six more, so a 17-character name for the 10 of
  // "tavrin.kav".
  EXPECT_EQ(name.size(), std::strlen(kFile) + 7) << name;
  EXPECT_EQ(name.rfind(std::string(kFile) + ".", 0), 0u) << name;
  EXPECT_EQ(gFileAtOpen, kEarlier);
  ASSERT_TRUE(o.kept);
  EXPECT_EQ(DecodeChecked(o.bytes).variables.size(), 5u);
  EXPECT_EQ(Entries(), std::vector<std::string>{kFile});
}

// Through symbolic links, relative or absolute, in a chain or dangling: the file at the end
// is replaced (or made) and every link stays a link.
TEST_F(Writer, ThroughSymbolicLinksTheTargetIsReplacedAndTheLinksStay) {
  const std::string absolute = (dir_ / "sub" / "abs.kav").string();
  struct Case {
    const char* what;
    // The second string is the link's text as stored. A relative one counts from the link's own
    // directory, so "real.kav" in sub/hop means sub/real.kav.
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    std::string target;
    bool targetExists;
  };
  const Case cases[] = {
      {"relative", {{kFile, "sub/real.kav"}}, "sub/real.kav", true},
      {"absolute", {{kFile, absolute}}, absolute, true},
      {"chain, relative to each link", {{kFile, "sub/hop"}, {"sub/hop", "real.kav"}},
       "sub/real.kav", true},
      {"dangling", {{kFile, "sub/new.kav"}}, "sub/new.kav", false},
  };
  MatrixMix plain;
  const Outcome reference = Run(plain);
  ASSERT_TRUE(reference.kept);
  // Makes room for the link of the first case, which could not be created over an existing file.
  std::filesystem::remove(kFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directory("sub");
    if (c.targetExists) WriteFile(c.target, kEarlier);
    for (const auto& [link, to] : c.links) std::filesystem::create_symlink(to, link);

    MatrixMix s;
    const Outcome o = Run(s);
    EXPECT_EQ(o.out, "** created tavrin.kav **\n\n");
    EXPECT_EQ(o.err, "");
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
      EXPECT_EQ(std::filesystem::read_symlink(link), to);
    }
    // Read through the target's own name, which shows that the data arrived there and not in a new
    // file in place of a link.
    EXPECT_EQ(ReadFileBytes(c.target), reference.bytes);
    size_t inSub = 0;
    for (const auto& entry : std::filesystem::directory_iterator("sub")) {
      ++inSub;
      // A leftover temporary file would show here, since its name goes on after ".kav" and so has
      // another extension.
      EXPECT_EQ(entry.path().extension(), entry.path().filename() == "hop" ? "" : ".kav");
    }
    // Works for one link and for two: with one, sub holds just the target, and with the chain it
    // holds hop and the target.
    EXPECT_EQ(inSub, c.links.size());
    std::filesystem::remove_all("sub");
    std::filesystem::remove(kFile);
  }
}

// A failure through a link removes the older results the link leads to; the link stays.
TEST_F(Writer, AFailureThroughALinkRemovesItsTargetAndKeepsTheLink) {
  std::filesystem::create_directory("sub");
  WriteFile("sub/real.kav", kEarlier);
  std::filesystem::create_symlink("sub/real.kav", kFile);
  rt_SetResultsStreamHook(LimitedHook);
  // Cuts the output inside rt_tout, as the expected message shows. MatrixMix has no structure
  // variable, so no second message follows.
  gSink.limit = 200;
  MatrixMix s;
  const Outcome o = Run(s);
  EXPECT_EQ(o.err, "*** Error writing log variable rt_tout to file tavrin.kav");
  EXPECT_FALSE(o.kept);
  EXPECT_TRUE(std::filesystem::is_symlink(kFile));
  // Both the older target and the temporary file made beside it are gone.
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
}

// A FIFO or a device cannot be replaced by a rename: it is written in place, a FIFO without a
// reader is refused at once rather than waited for, and neither is ever removed.
TEST_F(Writer, AFifoIsWrittenInPlaceWhenReadAndRefusedAtOnceWhenNot) {
  MatrixMix plain;
  const Outcome reference = Run(plain);
  ASSERT_TRUE(reference.kept);
  std::filesystem::remove(kFile);
  ASSERT_EQ(mkfifo(kFile, 0600), 0);

  MatrixMix unread;
  const Outcome refused = Run(unread);
  EXPECT_EQ(refused.err, "*** Error opening tavrin.kav");
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(std::filesystem::is_fifo(kFile));

  const int reader = open(kFile, O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  MatrixMix read;
  const Outcome streamed = Run(read);
  EXPECT_EQ(streamed.out, "** created tavrin.kav **\n\n");
  EXPECT_EQ(streamed.err, "");
  std::vector<uint8_t> bytes(reference.bytes.size() + 1);
  const ssize_t n = ::read(reader, bytes.data(), bytes.size());
  close(reader);
  ASSERT_EQ(n, static_cast<ssize_t>(reference.bytes.size()));
  bytes.resize(static_cast<size_t>(n));
  EXPECT_EQ(bytes, reference.bytes);
  EXPECT_TRUE(std::filesystem::is_fifo(kFile));
}

// A link to a device (a null device of the test's own, so that a fault can remove nothing of
// the machine's): the device is written and stays, and so does the link.
TEST_F(Writer, ALinkToADeviceIsWrittenThroughAndBothStay) {
  const std::string reason = MakeDeviceNode("null", 1, 3);
  if (!reason.empty()) GTEST_SKIP() << reason;
  std::filesystem::create_symlink("null", kFile);
  MatrixMix discarded;
  const Outcome nulled = Run(discarded);
  EXPECT_EQ(nulled.out, "** created tavrin.kav **\n\n");
  EXPECT_EQ(nulled.err, "");
  EXPECT_EQ(std::filesystem::read_symlink(kFile), "null");
  EXPECT_TRUE(std::filesystem::is_character_file("null"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"null", kFile}));
}

// Makes a directory refuse changes to its entries, even to the superuser, and gives it back.
class LockedDirectory {
 public:
  explicit LockedDirectory(const std::string& path) : path_(path) {
    // The flag calls work on an open descriptor, which is also kept for undoing them in the
    // destructor.
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // Permission bits do not stop the superuser, so the directory is made immutable instead. For
    // other users, taking away write permission is enough.
    if (getuid() == 0) {
      // Reads the flags, adds the one bit and writes them back, so the directory's other flags
      // stay set. A failure at any step leaves locked_ false, and the test is then skipped.
      locked_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags |= FS_IMMUTABLE_FL, ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    } else {
      locked_ = chmod(path.c_str(), 0555) == 0;
    }
  }
  // Must succeed before the fixture's TearDown, which could not delete a locked directory. The
  // flags are read again, and just the one bit is cleared.
  ~LockedDirectory() {
    int flags = 0;
    if (getuid() == 0 && locked_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    chmod(path_.c_str(), 0755);
    if (fd_ >= 0) close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool locked_ = false;
};

// In a directory that refuses changes neither the new file can be made nor the old one
// removed, and both are said: the old file must not pass silently for this run's results.
TEST_F(Writer, AnOlderFileThatCannotBeRemovedIsReported) {
  std::filesystem::create_directory("locked");
  WriteFile("locked/tavrin.kav", kEarlier);
  std::string expected;
  {
    LockedDirectory lock("locked");
    if (!lock.locked()) GTEST_SKIP() << "the file system cannot lock a directory here";
    const char* reason = getuid() == 0 ? "Operation not permitted" : "Permission denied";
    expected = std::string("*** Error opening locked/tavrin.kav") +
               "*** Error creating a temporary file beside locked/tavrin.kav: " + reason + "\n" +
               "*** Error removing locked/tavrin.kav: " + reason + "\n";
    MatrixMix s;
    const int64_t live = rt_AllocLiveCount();
    const char* error = nullptr;
    ASSERT_EQ(rt_BeginLogging(&s.info, s.finalTime, kStep, &error), nullptr);
    const double t = 0.0;
    ASSERT_EQ(rt_LogStep(&s.info, &t), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rt_WriteResultsFile("locked/tavrin.kav", &s.info));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(rt_AllocLiveCount(), live);

    Scenario discarded;
    discarded.info = BaseInfo(kFormatMatrix);
    discarded.info.timeName = "tout";
    ASSERT_EQ(rt_BeginLogging(&discarded.info, 1.0, kStep, &error), nullptr);
    testing::internal::CaptureStderr();
    rt_DiscardResults("locked/tavrin.kav", &discarded.info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("*** Error removing locked/tavrin.kav: ") + reason + "\n");
    EXPECT_EQ(discarded.info.logVarSet, nullptr);
    EXPECT_EQ(rt_AllocLiveCount(), live);
  }
  EXPECT_EQ(ReadFile("locked/tavrin.kav"), kEarlier);
}

// A lookup of the name that fails for another reason than that nothing is there is told with
// its reason, when writing and when discarding: what stands there cannot be seen, let alone
// replaced or removed, and is left as it is.
TEST_F(Writer, ALookupThatFailsIsReportedWithItsReason) {
  // A link to itself makes each lookup of the name fail with ELOOP, for the superuser as well.
  std::filesystem::create_symlink(kFile, kFile);
  const std::string lookup =
      "*** Error looking up tavrin.kav: Too many levels of symbolic links\n";
  MatrixMix s;
  const Outcome o = Run(s);
  EXPECT_FALSE(o.written);
  EXPECT_EQ(o.out, "");
  // The message about opening has no line end of its own, so the reason follows it directly on the
  // same line.
  EXPECT_EQ(o.err, "*** Error opening tavrin.kav" + lookup);

  MatrixMix discarded;
  const char* error = nullptr;
  ASSERT_EQ(rt_BeginLogging(&discarded.info, 1.0, kStep, &error), nullptr);
  testing::internal::CaptureStderr();
  rt_DiscardResults(kFile, &discarded.info);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), lookup);
  EXPECT_EQ(discarded.info.logVarSet, nullptr);
  EXPECT_TRUE(std::filesystem::is_symlink(kFile));
  EXPECT_EQ(Entries(), std::vector<std::string>{kFile});
}

// A run that saved nothing leaves no older file (through a link, its target) and no memory.
TEST_F(Writer, DiscardingRemovesTheOlderFileAndFreesTheLogging) {
  for (bool throughLink : {true, false}) {
    SCOPED_TRACE(throughLink ? "through a link" : "plain");
    std::filesystem::create_directory("sub");
    if (throughLink) {
      WriteFile("sub/real.kav", kEarlier);
      std::filesystem::create_symlink("sub/real.kav", kFile);
    } else {
      WriteFile(kFile, kEarlier);
    }
    MatrixMix s;
    const int64_t live = rt_AllocLiveCount();
    const char* error = nullptr;
    // Begun but without a step, so there is logging memory to free although no row was saved.
    ASSERT_EQ(rt_BeginLogging(&s.info, s.finalTime, kStep, &error), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rt_DiscardResults(kFile, &s.info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.info.logVarSet, nullptr);
    EXPECT_EQ(rt_AllocLiveCount(), live);
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
    EXPECT_EQ(Entries(), throughLink ? (std::vector<std::string>{"sub", kFile})
                                     : std::vector<std::string>{"sub"});
    // In the plain case the file is already gone, and removing a name that does not exist is no
    // error.
    std::filesystem::remove(kFile);
    // Works because the directory is empty by now, and lets the next pass create it again.
    std::filesystem::remove("sub");
  }
}

}  // namespace
