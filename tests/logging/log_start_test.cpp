// Starting and feeding the log: what each configuration creates in every format, every failing
// allocation of a start undone, refused configurations, and what each step feeds where.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logging/log_start.h"
#include "logging/log_step.h"
#include "logging/struct_log_var.h"
#include "tests/logging/log_test_support.h"

namespace {

// A format value outside the named ones, which acts as the structure format.
constexpr int32_t kFormatOther = 3;

using logtest::ElementAt;
using logtest::EscapeForRegex;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// With a step of 0.2 the run covers 70 / 0.2 = 350 steps, so a log of the whole run needs 351
// rows, counting the one at time 0.
constexpr double kFinalTime = 70.0;
constexpr double kStep = 0.2;
// Closes the stderr text of a start that fails or is refused. The tests compare it character by
// character, so it must match the logging code exactly, spelling included.
const std::string kStartFailed = "*** Errors occured when starting data logging.\n";

// Each test starts the log of its own configuration in info_, which is released after it.
class LogStartTest : public logtest::LeakCheckedTest {
 protected:
  // The log goes before the base class finishes, so that its blocks are already returned by then.
  // Tests that released their log themselves, or whose start failed, still pass through here.
  void TearDown() override {
    Release(&info_);
    LeakCheckedTest::TearDown();
  }
  // Must accept a configuration whose logVarSet is null, because TearDown calls it after refused
  // starts and after tests that have already released.
  static void Release(LogInfo* info) { rt_ReleaseLogVarSet(info); }

  // Every quantity, every optional member of a signal description, a conversion, a complex
  // signal, and outputs a, b, c of which b is not logged.
  LogInfo RichInfo(int32_t format) {
    // The time settings come from TimeOnlyLogInfo and the rest is laid over them. The result
    // points into this fixture's members, so it is usable only while the fixture lives.
    LogInfo info = TimeOnlyLogInfo();
    info.format = format;
    // With decimation 2, the 351 steps of the run leave 176 rows, which this limit cuts to 100.
    // Buffers in the failure sweep therefore have 100 rows, except those of the final states.
    info.rowLimit = 100;
    info.decimation = 2;
    info.statesName = "xs";
    info.finalStatesName = "xf";
    // Three names go with three entries in outputPtrs_ but only two descriptions in outputs_:
    // descriptions are counted over the outputs that are logged, so the second one belongs to c
    // and not to b.
    info.outputNames = "a,b,c";
    info.extraName = "ext";
    info.stateInfo = &states_;
    info.outputInfo = outputs_;
    info.extraInfo = &extra_;
    info.statePtrs = statePtrs_;
    info.outputPtrs = outputPtrs_;
    info.extraPtrs = extraPtrs_;
    return info;
  }

  // After rt_AllocFailNth(1): the armed failure is still waiting only if nothing allocated.
  static void ExpectNoAllocationSinceArmed() {
    // If a step had allocated, it would have used up the armed failure and this request would
    // succeed. A null result therefore proves that the steps made no request.
    void* probe = rt_Alloc(1);
    EXPECT_EQ(probe, nullptr) << "a step allocated";
    // Gives the block back when the expectation above failed, so that one fault is not reported as
    // a leak as well. In the passing case the pointer is null.
    rt_Release(probe);
    rt_AllocFailNth(0);
  }

  // What a step logged is what each test then finds in the variables.
  void Step(double t) {
    const double time = t;
    // One step takes two calls with the same time: the extra group has its own call, and leaving
    // it out would let that group fall behind the other variables.
    static_cast<void>(rt_LogStep(&info_, &time));
    rt_LogExtraStep(&info_, &time);
  }

  // Current signal values; each step of a test writes new ones.
  double s0_[2] = {};
  // The second state signal is three wide. Together with the two values of s0_ it makes the five
  // columns that the states have in the matrix format.
  double s1_[3] = {};
  double p_[2] = {};  // one complex value
  double q_[2] = {};
  uint8_t e0_ = 0;
  int32_t e1_ = 0;
  // Gives the elements different values so that a sample sent to the wrong place shows up. For
  // base 2 the states are 2.1 to 2.5, the complex value is 9.9 and -2, q_ is 20 and 200, e0_ is 0
  // and e1_ is 6.
  void SetValues(double base) {
    s0_[0] = base + 0.1;
    s0_[1] = base + 0.2;
    s1_[0] = base + 0.3;
    s1_[1] = base + 0.4;
    s1_[2] = base + 0.5;
    p_[0] = base + 7.9;
    p_[1] = -base;
    q_[0] = base * 10;
    q_[1] = base * 100;
    e0_ = static_cast<uint8_t>(static_cast<int>(base) % 2);
    e1_ = static_cast<int32_t>(base) * 3;
  }

  // The states are one vector of two and one 3 by 1 matrix. The dimensions lie end to end in
  // stateDims_, where the first signal takes one entry and the second takes two, so the dimension
  // counts must add up to its length.
  const int32_t stateWidths_[2] = {2, 3};
  const int32_t stateDimCounts_[2] = {1, 2};
  const int32_t stateDims_[3] = {2, 3, 1};
  const int32_t stateTypes_[2] = {kTypeDouble, kTypeDouble};
  const int32_t stateComplexity_[2] = {0, 0};
  const char* const stateLabels_[2] = {"x1", ""};
  // Splits the joined titles "posvel" into "pos" and "vel". The lengths must add up to the length
  // of that text.
  const int32_t stateTitleLengths_[2] = {3, 3};
  // One style for each element rather than for each signal: 2 + 3 = 5 entries.
  const int32_t statePlotStyles_[5] = {1, 2, 3, 4, 5};
  // The members are filled by position, so a member added to or moved within SignalInfo shifts the
  // values in this and the other descriptions of the file.
  const SignalInfo states_{2,
                           stateWidths_,
                           stateDimCounts_,
                           stateDims_,
                           stateTypes_,
                           stateComplexity_,
                           nullptr,
                           stateLabels_,
                           "posvel",
                           stateTitleLengths_,
                           statePlotStyles_,
                           nullptr,
                           nullptr,
                           nullptr};

  const int32_t one_[1] = {1};
  const int32_t two_[1] = {2};
  const int32_t int16Type_[1] = {kTypeInt16};
  const int32_t doubleType_[1] = {kTypeDouble};
  const int32_t isComplex_[1] = {1};
  const int32_t isReal_[1] = {0};
  const char* const aLabel_[1] = {"a"};
  const char* const cLabel_[1] = {"c"};
  const char* const cBlock_[1] = {"blk/c"};
  const uint8_t cFlag_[1] = {1};
  // The source values are doubles while the rows hold int16. A buffer element is therefore 2 bytes
  // wide, and 7.9 is stored as 7.
  const DataTypeConvert toInt16_[1] = {{1, kTypeInt16, kTypeDouble, 1.0, 0, 0.0}};
  // The two descriptions differ in their optional members: the first has a title without title
  // lengths and a conversion, the second has a block name and a flag. Together they take the start
  // through both sets of item arrays.
  const SignalInfo outputs_[2] = {
      {1, one_, one_, one_, int16Type_, isComplex_, nullptr, aLabel_, "out a", nullptr, nullptr,
       nullptr, nullptr, toInt16_},
      {1, two_, one_, two_, doubleType_, isReal_, nullptr, cLabel_, nullptr, nullptr, nullptr,
       cBlock_, cFlag_, nullptr}};

  const int32_t extraWidths_[2] = {1, 1};
  const int32_t extraDims_[2] = {1, 1};
  const int32_t extraTypes_[2] = {kTypeBoolean, kTypeInt32};
  const char* const extraLabels_[2] = {"e1", "e2"};
  const char* const extraBlocks_[2] = {"B1", "B2"};
  // Dimension counts and complexity are left null here. That works because the extra group is
  // logged as a structure even in the matrix format, which would refuse such a description for
  // states or outputs.
  const SignalInfo extra_{2,       extraWidths_, nullptr, extraDims_, extraTypes_,
                          nullptr, nullptr,      extraLabels_, nullptr, nullptr,
                          nullptr, extraBlocks_, nullptr, nullptr};

  // These arrays hold the addresses of the value members, so SetValues changes what the next step
  // logs without touching the configuration.
  const void* statePtrs_[2] = {s0_, s1_};
  // The null entry is what keeps b out of the log. It has no variable, and c moves up to the
  // second output slot.
  const void* outputPtrs_[3] = {p_, nullptr, q_};
  const void* extraPtrs_[2] = {&e0_, &e1_};

  // A test that sets nothing else runs with the time alone. Tests with other needs overwrite the
  // whole structure before they start the log.
  LogInfo info_ = TimeOnlyLogInfo();
  const char* error_ = nullptr;
};

TEST_F(LogStartTest, ModelConfigurationLogsOnlyTheTime) {
  // Stdout is captured around the start so that an unexpected message fails the test instead of
  // passing unseen.
  CaptureStdout();
  ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(error_, nullptr);
  const LogVarSet* set = info_.logVarSet;
  ASSERT_NE(set, nullptr);
  LogVar* tout = set->timeVar;
  ASSERT_NE(tout, nullptr);
  // The time variable is both the named member and the head of the list, with nothing behind it,
  // so nothing else was registered.
  EXPECT_EQ(set->logVarList, tout);
  EXPECT_EQ(tout->next, nullptr);
  EXPECT_EQ(set->structLogVarList, nullptr);
  EXPECT_EQ(set->outputCount, 0);
  EXPECT_EQ(set->outputVars, nullptr);
  EXPECT_EQ(set->statesVar.matrix, nullptr);
  EXPECT_EQ(set->finalStatesVar.matrix, nullptr);
  EXPECT_EQ(set->extraVar, nullptr);
  EXPECT_STREQ(tout->name, "rt_tout");
  // 70 / 0.2 gives 350 steps, plus one row for time 0.
  EXPECT_EQ(tout->nRows, 351);
  EXPECT_EQ(tout->nCols, 1);
  EXPECT_EQ(tout->dataTypeId, kTypeDouble);

  // Taken after the start, so that the comparison after the loop covers the steps alone.
  const int64_t live = rt_AllocLiveCount();
  // The 351 steps fill the buffer exactly. The last one brings nextRow back to 0 and counts one
  // wrap, yet nothing has been overwritten, so row n still holds the time of step n.
  for (int n = 0; n <= 350; ++n) {
    Step(n * kStep);
  }
  EXPECT_EQ(rt_AllocLiveCount(), live);
  EXPECT_EQ(tout->nextRow, 0);
  EXPECT_EQ(tout->wrapCount, 1);
  for (int n = 0; n <= 350; ++n) {
    // The expected time is computed by the same expression as the logged one, which makes exact
    // comparison of doubles correct here.
    ASSERT_EQ(ElementAt<double>(tout->realData, n), n * kStep) << n;
  }
}

TEST_F(LogStartTest, RunWithoutStopTimeKeepsTheLast1000Times) {
  CaptureStdout();
  // A final time of -1 stands for a run without a stop time. No row count can be derived from it,
  // so the buffer gets a fixed 1000 rows and wraps instead of growing.
  ASSERT_EQ(rt_BeginLogging(&info_, -1.0, kStep, &error_), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "");
  const LogVar* tout = info_.logVarSet->timeVar;
  EXPECT_EQ(tout->nRows, 1000);
  EXPECT_EQ(tout->defaultBuffer, 0);
  EXPECT_EQ(tout->mayGrow, 0);
}

// --- The failure sweep -------------------------------------------------------------------

std::string Details(const std::string& name, int rows, int cols, int elementSize) {
  // Builds the block of text that follows a failed buffer allocation. For tout with 100 rows, 1
  // column and 8 bytes an element, the last line asks for 800 bytes.
  return "*** Details:\n       varName         = " + name + "\n       nRows           = " +
         std::to_string(rows) + "\n       nCols           = " + std::to_string(cols) +
         "\n       elementSize     = " + std::to_string(elementSize) +
         "\n       Bytes Requested = " + std::to_string(rows * cols * elementSize) + "\n\n";
}

// The stderr text expected when the n-th allocation of a start fails is entry n - 1, followed
// by the start's own message.
struct Plan {
  // The index is the position of the allocation in the start, so the calls that fill this list
  // must follow the order in which the start allocates.
  std::vector<std::string> steps;

  // Stands for an allocation whose failure prints nothing of its own, leaving only the closing
  // message of the start.
  void Bare() { steps.push_back(""); }

  // A variable takes one allocation for itself and one for its buffer, and a complex one takes a
  // third for the imaginary part. The text in after holds the messages of the enclosing structure,
  // which are printed once the inner one is out.
  void Matrix(const std::string& name, int rows, int cols, int elementSize, bool isComplex,
              const std::string& after = "") {
    const std::string details = Details(name, rows, cols, elementSize);
    steps.push_back("*** Error allocating memory for logging " + name + "\n" + after);
    steps.push_back("*** Error allocating memory for the circular buffer\n" + details + after);
    if (isComplex) {
      steps.push_back(
          "*** Error allocating memory for the circular buffer for logging the imaginary part "
          "of " +
          name + "\n" + details + after);
    }
  }

  // The shape of one signal's buffer. The element size is that of the logged type: 2 for the
  // converted int16 output, although its source is a double.
  struct Signal {
    int cols;
    int elementSize;
    bool isComplex;
  };

  // Lists the allocations of one structure variable: the variable, its time item, the variables of
  // its signals, then the item arrays. The states in format 2 take 1 + 2 + 4 + 4 = 11 and, without
  // time, 1 + 1 + 4 + 4 = 10.
  void Struct(const std::string& name, bool withTime, int rows, const std::vector<Signal>& signals,
              int itemArrays) {
    // A failure inside the signals part is reported from the inside out: the buffer, the signals
    // structure, then the variable. The middle message uses the prefixed name and the last one the
    // plain name.
    const std::string created = "*** Error creating log variable " + name + "\n";
    const std::string inSignals =
        "*** Error creating signals structure in the struct log variable rt_" + name + "\n" +
        created;
    steps.push_back(created);
    if (withTime) {
      Matrix("time", rows, 1, 8, false, created);
    } else {
      // Without time the time item is still allocated, but it has no rows and so no buffer. One
      // entry replaces the two of the other branch.
      steps.push_back(created);
    }
    for (const Signal& s : signals) {
      Matrix("values", rows, s.cols, s.elementSize, s.isComplex, inSignals);
    }
    // In the groups used here, itemArrays is one more than the number of members given among
    // labels, titles, plot styles, block names and flags. The states have labels, titles and plot
    // styles, which makes 4.
    for (int i = 0; i < itemArrays; ++i) {
      steps.push_back(inSignals);
    }
  }
};

constexpr int kRows = 100;  // 176 rows after decimation 2, limited to 100

// Lists the allocations of a start with RichInfo in their order. The matrix format takes 23, the
// structure format 50, and the structure format with time 55, one more for each of its five
// structures. A new allocation in the start needs its entry at the same position here.
Plan RichPlan(int32_t format) {
  Plan plan;
  plan.Bare();  // the set
  plan.Matrix("tout", kRows, 1, 8, false);
  if (format == kFormatMatrix) {
    plan.Matrix("xs", kRows, 5, 8, false);
    // The final states have a single row whatever the row limit is, because they keep just the
    // last sample.
    plan.Matrix("xf", 1, 5, 8, false);
    // The extra group is a structure in this format too, without time. It comes before the output
    // slots because the outputs are started last.
    plan.Struct("ext", false, kRows, {{1, 1, false}, {1, 4, false}}, 3);
    plan.Bare();  // the output slots
    plan.Matrix("a", kRows, 1, 2, true);
    plan.Matrix("c", kRows, 2, 8, false);
  } else {
    // The value outside the named formats gives false here, so it is planned like the plain
    // structure format.
    const bool withTime = format == kFormatStructureWithTime;
    plan.Struct("xs", withTime, kRows, {{2, 8, false}, {3, 8, false}}, 4);
    plan.Struct("xf", withTime, 1, {{2, 8, false}, {3, 8, false}}, 4);
    plan.Struct("ext", withTime, kRows, {{1, 1, false}, {1, 4, false}}, 3);
    plan.Bare();
    plan.Struct("a", withTime, kRows, {{1, 2, true}}, 3);
    plan.Struct("c", withTime, kRows, {{2, 8, false}}, 4);
  }
  plan.Bare();  // the per-step plan, once every variable exists
  return plan;
}

// A sweep for each format, with the n-th allocation failing alone and with every one after it
// failing too.
class StartSweepTest : public LogStartTest,
                       public testing::WithParamInterface<std::tuple<int32_t, bool>> {};

TEST_P(StartSweepTest, EveryFailingAllocationUndoesTheWholeStart) {
  const auto [format, fromThenOn] = GetParam();
  const Plan plan = RichPlan(format);
  info_ = RichInfo(format);
  const size_t allocations = plan.steps.size();
  // The loop goes one past the planned count. There the failure is armed behind the last
  // allocation and the start must succeed, which proves that the plan is neither too short nor too
  // long.
  for (size_t n = 1; n <= allocations + 1; ++n) {
    // When the later allocations fail as well, the undoing and the error messages must manage
    // without a new allocation. The other mode shows that a start stops at a single failure
    // although later requests would succeed.
    if (fromThenOn) {
      rt_AllocFailFrom(static_cast<int64_t>(n));
    } else {
      rt_AllocFailNth(static_cast<int64_t>(n));
    }
    CaptureStdout();
    CaptureStderr();
    const char* result = rt_BeginLogging(&info_, kFinalTime, kStep, &error_);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "") << n;
    // Disarms the failure before the checks. In the last pass it is still waiting, and it would
    // otherwise hit the next allocation made outside the start.
    rt_AllocFailNth(0);
    if (n == allocations + 1) {
      EXPECT_EQ(result, nullptr) << "the start takes more allocations than planned";
      EXPECT_EQ(err, "");
      // The log of the successful pass is left in place for TearDown to release.
      ASSERT_NE(info_.logVarSet, nullptr);
      break;
    }
    // Stops the test here, because once the start succeeds earlier than planned, the later entries
    // no longer belong to any allocation.
    ASSERT_NE(result, nullptr) << "the start took only " << n - 1 << " allocations";
    EXPECT_EQ(err, plan.steps[n - 1] + kStartFailed) << "allocation " << n;
    EXPECT_STREQ(result, "Memory allocation error") << n;
    // Compares addresses, not text: the start must hand out the same message through the parameter
    // and the return value.
    EXPECT_EQ(error_, result) << n;
    EXPECT_EQ(info_.logVarSet, nullptr) << n;
    // The count must be back at its value from the beginning of the test after every failing pass,
    // so a block lost in one pass cannot hide behind the next.
    EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_) << n;
  }
}

// Four formats with two ways of failing make eight sweeps.
INSTANTIATE_TEST_SUITE_P(Formats, StartSweepTest,
                         testing::Combine(testing::Values(kFormatMatrix, kFormatStructure,
                                                          kFormatStructureWithTime, kFormatOther),
                                          testing::Bool()));

// --- Feeding the log ---------------------------------------------------------------------

TEST_F(LogStartTest, MatrixFormatFeedsEveryQuantity) {
  info_ = RichInfo(kFormatMatrix);
  ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
  const LogVarSet* set = info_.logVarSet;
  // The count covers the three names, not the logged outputs. With b left out, a and c take slots
  // 0 and 1, and the last slot stays empty.
  ASSERT_EQ(set->outputCount, 3);
  EXPECT_EQ(set->outputVars[2].matrix, nullptr);
  LogVar* xs = set->statesVar.matrix;
  LogVar* xf = set->finalStatesVar.matrix;
  LogVar* a = set->outputVars[0].matrix;
  LogVar* c = set->outputVars[1].matrix;
  StructLogVar* ext = set->extraVar;
  ASSERT_TRUE(xs && xf && a && c && ext);
  EXPECT_STREQ(a->name, "rt_a");
  EXPECT_STREQ(c->name, "rt_c");
  // The matrix format flattens the two state signals into one row of 2 + 3 = 5 columns with a
  // single dimension, whatever dimensions the signals have themselves.
  EXPECT_EQ(xs->nCols, 5);
  EXPECT_EQ(xs->dimCount, 1);
  EXPECT_EQ(xs->dimensions[0], 5);
  EXPECT_EQ(xf->nRows, 1);
  EXPECT_EQ(a->complexFlag, 2048u);
  EXPECT_EQ(ext->logTime, 0);
  // Registration order: time, states, final states, outputs; the extra group is a structure.
  EXPECT_EQ(set->logVarList, set->timeVar);
  EXPECT_EQ(set->timeVar->next, xs);
  EXPECT_EQ(xs->next, xf);
  EXPECT_EQ(xf->next, a);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(set->structLogVarList, ext);

  // Armed after the start and before the first step, so that any allocation made by a step uses up
  // the failure and is found below.
  rt_AllocFailNth(1);
  for (int n = 0; n < 3; ++n) {  // decimation 2 keeps steps 0 and 2
    SetValues(n);
    Step(n * kStep);
  }
  ExpectNoAllocationSinceArmed();
  EXPECT_EQ(xs->nextRow, 2);
  // Step 2 is the second sample kept and so fills row 1. The rows lie one after another, which
  // puts its five values at indexes 5 to 9.
  const double row1[5] = {2.1, 2.2, 2.3, 2.4, 2.5};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(ElementAt<double>(xs->realData, 5 + k), row1[k]) << k;
    EXPECT_EQ(ElementAt<double>(xf->realData, k), row1[k]) << k;
  }
  // Steps 0 and 2 each filled the single row, so it wrapped twice. The final states follow the
  // decimation like the rest: after step 1 they would still hold step 0.
  EXPECT_EQ(xf->wrapCount, 2);
  EXPECT_EQ(ElementAt<int16_t>(a->realData, 0), 7);  // 7.9 stored as int16
  EXPECT_EQ(ElementAt<int16_t>(a->imagData, 0), 0);
  EXPECT_EQ(ElementAt<int16_t>(a->realData, 1), 9);
  EXPECT_EQ(ElementAt<int16_t>(a->imagData, 1), -2);
  // A row of c has two columns, so indexes 2 and 3 are row 1, with 2 * 10 and 2 * 100.
  EXPECT_EQ(ElementAt<double>(c->realData, 2), 20.0);
  EXPECT_EQ(ElementAt<double>(c->realData, 3), 200.0);
  const LogVar* e0 = ext->signalsStruct.valueVars;
  const LogVar* e1 = e0->next;
  EXPECT_EQ(ElementAt<uint8_t>(e0->realData, 1), 0);
  EXPECT_EQ(ElementAt<int32_t>(e1->realData, 1), 6);
  EXPECT_EQ(e1->nextRow, 2);
}

TEST_F(LogStartTest, StructureFormatsLogTimeOnlyInFormat2) {
  for (int32_t format :
       {int32_t{kFormatStructure}, int32_t{kFormatStructureWithTime}, kFormatOther}) {
    info_ = RichInfo(format);
    ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr) << format;
    const LogVarSet* set = info_.logVarSet;
    // Only the time is an ordinary variable in these formats. Everything else stands in the list
    // of structures, in the order in which it was started.
    EXPECT_EQ(set->logVarList, set->timeVar);
    EXPECT_EQ(set->timeVar->next, nullptr);
    StructLogVar* xs = set->statesVar.structure;
    StructLogVar* xf = set->finalStatesVar.structure;
    StructLogVar* a = set->outputVars[0].structure;
    StructLogVar* c = set->outputVars[1].structure;
    EXPECT_EQ(set->outputVars[2].structure, nullptr);
    EXPECT_STREQ(a->name, "rt_a");
    EXPECT_STREQ(c->name, "rt_c");
    EXPECT_EQ(set->structLogVarList, xs);
    EXPECT_EQ(xs->next, xf);
    // The extra group precedes the outputs here, although the matrix test lists no structure but
    // this one. The outputs are started after it in each format.
    EXPECT_EQ(xf->next, set->extraVar);
    EXPECT_EQ(set->extraVar->next, a);
    EXPECT_EQ(a->next, c);
    rt_AllocFailNth(1);
    for (int n = 0; n < 3; ++n) {
      SetValues(n);
      Step(n * kStep);
    }
    ExpectNoAllocationSinceArmed();
    const bool withTime = format == kFormatStructureWithTime;
    for (StructLogVar* var : {xs, xf, a, c, set->extraVar}) {
      EXPECT_EQ(var->logTime, withTime ? 1 : 0) << format;
      if (withTime) {
        const auto* time = static_cast<const LogVar*>(var->timeItem);
        // The final states have one time row, which holds the last kept time. The others hold it
        // in row 1, as steps 0 and 2 were kept: 2 * 0.2.
        EXPECT_EQ(ElementAt<double>(time->realData, time->nRows == 1 ? 0 : 1), 2 * kStep);
      } else {
        // The time item exists without time as well, but it has no rows. Code that reads it must
        // check this first.
        EXPECT_EQ(var->timeItem->nRows, 0);
      }
    }
    // This is the second state signal, three columns wide, so its row 1 covers indexes 3 to 5 with
    // the values 2.3 to 2.5.
    const LogVar* xs1 = xs->signalsStruct.valueVars->next;
    EXPECT_EQ(xs1->nextRow, 2);
    EXPECT_EQ(ElementAt<double>(xs1->realData, 3), 2.3);
    EXPECT_EQ(ElementAt<double>(xs1->realData, 5), 2.5);
    const LogVar* xf0 = xf->signalsStruct.valueVars;
    EXPECT_EQ(ElementAt<double>(xf0->realData, 1), 2.2);
    const LogVar* av = a->signalsStruct.valueVars;
    EXPECT_EQ(ElementAt<int16_t>(av->realData, 1), 9);
    EXPECT_EQ(ElementAt<int16_t>(av->imagData, 1), -2);
    const LogVar* cv = c->signalsStruct.valueVars;
    EXPECT_EQ(ElementAt<double>(cv->realData, 2), 20.0);
    const LogVar* e1 = set->extraVar->signalsStruct.valueVars->next;
    EXPECT_EQ(ElementAt<int32_t>(e1->realData, 1), 6);
    // The next pass overwrites info_ as a whole, which would lose the only pointer to this log. It
    // has to be released first.
    Release(&info_);
  }
}

TEST_F(LogStartTest, SingleOutputNameTakesTheWholeDescription) {
  const int32_t widths[2] = {1, 2};
  const int32_t dims[2] = {1, 2};
  const int32_t dimCounts[2] = {1, 1};
  const int32_t types[2] = {kTypeDouble, kTypeDouble};
  const int32_t real[2] = {0, 0};
  const char* const labels[2] = {"u", "v"};
  // With just one output name, both signals of this description belong to that output: 1 + 2 = 3
  // columns in the matrix format, two value variables in the structure format.
  const SignalInfo out{2,       widths,  dimCounts, dims,    types,   real,    nullptr,
                       labels,  nullptr, nullptr,   nullptr, nullptr, nullptr, nullptr};
  double u = 1.0;
  double v[2] = {2.0, 3.0};
  double all[3] = {1.0, 2.0, 3.0};  // in format 0 the one output is a single block
  const void* matrixPtrs[1] = {all};
  const void* structPtrs[2] = {&u, v};  // one entry per signal
  for (int32_t format : {kFormatMatrix, kFormatStructureWithTime}) {
    info_ = TimeOnlyLogInfo();
    info_.format = format;
    info_.outputNames = "y";
    info_.outputInfo = &out;
    // The pointer arrays are not interchangeable. The matrix format reads three doubles in a row
    // from one entry, while the structure format needs an entry for each of the two signals.
    info_.outputPtrs = format == kFormatMatrix ? matrixPtrs : structPtrs;
    ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
    const LogVarSet* set = info_.logVarSet;
    EXPECT_EQ(set->outputCount, 1);
    Step(0.0);
    if (format == kFormatMatrix) {
      const LogVar* y = set->outputVars[0].matrix;
      EXPECT_EQ(y->nCols, 3);
      EXPECT_EQ(y->dimensions[0], 3);
      EXPECT_EQ(y->nextRow, 1);
      EXPECT_EQ(ElementAt<double>(y->realData, 0), 1.0);
      EXPECT_EQ(ElementAt<double>(y->realData, 2), 3.0);
    } else {
      const LogVar* yu = set->outputVars[0].structure->signalsStruct.valueVars;
      EXPECT_EQ(ElementAt<double>(yu->realData, 0), 1.0);
      EXPECT_EQ(ElementAt<double>(yu->next->realData, 1), 3.0);
    }
    Release(&info_);
  }

  // Not logged at its position, the one output still gets its variable, which stays empty.
  const void* none[1] = {nullptr};
  info_ = TimeOnlyLogInfo();
  info_.outputNames = "y";
  info_.outputInfo = &out;
  info_.outputPtrs = none;
  ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
  Step(0.0);
  ASSERT_NE(info_.logVarSet->outputVars[0].matrix, nullptr);
  EXPECT_EQ(info_.logVarSet->outputVars[0].matrix->nextRow, 0);
}

TEST_F(LogStartTest, OnlyFinalStatesHoldTheLastStep) {
  info_ = RichInfo(kFormatMatrix);
  // An empty name turns its quantity off, even though the descriptions and pointers from RichInfo
  // are still set.
  info_.timeName = "";
  info_.statesName = "";
  info_.outputNames = "";
  info_.extraName = "";
  ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
  const LogVarSet* set = info_.logVarSet;
  EXPECT_EQ(set->timeVar, nullptr);
  ASSERT_EQ(set->logVarList, set->finalStatesVar.matrix);
  EXPECT_EQ(set->logVarList->next, nullptr);
  // Five steps with decimation 2 keep 0, 2 and 4, so the run ends on a kept step. The last column
  // then holds 4 + 0.5 = 4.5.
  for (int n = 0; n <= 4; ++n) {
    SetValues(n);
    Step(n * kStep);
  }
  EXPECT_EQ(ElementAt<double>(set->finalStatesVar.matrix->realData, 4), 4.5);
}

TEST_F(LogStartTest, LongOutputNameKeepsItsFirst63Characters) {
  const std::string longName(70, 'o');
  const std::string names = longName + ",b";
  // One description is enough for two names, because the null entry in ptrs leaves the second name
  // out.
  const SignalInfo out[1] = {{1, one_, one_, one_, doubleType_, isReal_, nullptr, aLabel_,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  const void* ptrs[2] = {q_, nullptr};
  for (int32_t format : {kFormatMatrix, kFormatStructure}) {
    info_ = TimeOnlyLogInfo();
    info_.format = format;
    info_.outputNames = names.c_str();
    info_.outputInfo = out;
    info_.outputPtrs = ptrs;
    // This modifier goes behind the name. The 70 characters already exceed the limit of 63, so
    // nothing of the modifier is left in the result.
    info_.nameModifier = "_m";
    ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
    const char* name = format == kFormatMatrix ? info_.logVarSet->outputVars[0].matrix->name
                                   : info_.logVarSet->outputVars[0].structure->name;
    EXPECT_EQ(std::string(name), std::string(63, 'o'));
    info_.nameModifier = "rt_";
    Release(&info_);
    info_.outputNames = names.c_str();
    ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
    const char* prefixed = format == kFormatMatrix ? info_.logVarSet->outputVars[0].matrix->name
                                       : info_.logVarSet->outputVars[0].structure->name;
    // As a prefix the modifier counts towards the limit: 3 characters of "rt_" leave room for 60
    // of the name.
    EXPECT_EQ(std::string(prefixed), "rt_" + std::string(60, 'o'));
    Release(&info_);
  }
}

TEST_F(LogStartTest, RefusedConfigurationFailsTheStartOnce) {
  const SignalInfo out[2] = {{1, one_, one_, one_, doubleType_, isReal_, nullptr, aLabel_,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                             {1, one_, one_, one_, doubleType_, isReal_, nullptr, aLabel_,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  // None of the entries is null, so the refusal can only come from the empty name and not from an
  // output that is left out.
  const void* ptrs[3] = {q_, q_, q_};
  // The empty name stands first, last, in the middle and on both sides of a lone comma.
  for (const char* names : {",a", "a,", "a,,b", ","}) {
    // Overwriting info_ without a release is correct in this loop, since a refused start leaves no
    // set behind, as the checks at its end confirm.
    info_ = TimeOnlyLogInfo();
    info_.outputNames = names;
    info_.outputInfo = out;
    info_.outputPtrs = ptrs;
    CaptureStderr();
    const char* result = rt_BeginLogging(&info_, kFinalTime, kStep, &error_);
    // The whole text is compared, so a second report of the same refusal or a repeated closing
    // message would fail the test.
    EXPECT_EQ(GetCapturedStderr(), std::string("*** Cannot log outputs '") + names +
                                       "': the list holds an empty name.\n" + kStartFailed)
        << names;
    EXPECT_STREQ(result, kInvalidLoggingConfig);
    EXPECT_EQ(info_.logVarSet, nullptr);
    EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
  }

  info_ = TimeOnlyLogInfo();
  // A decimation of 0 would keep no definable sample. The message names tout because the time is
  // the first variable to be made.
  info_.decimation = 0;
  CaptureStderr();
  EXPECT_STREQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), kInvalidLoggingConfig);
  EXPECT_EQ(GetCapturedStderr(),
            "*** Cannot log variable tout: the decimation must be at least 1.\n" + kStartFailed);
  EXPECT_EQ(info_.logVarSet, nullptr);
}

TEST_F(LogStartTest, StepWithoutAStartedLogDoesNothing) {
  // Armed so that the check below also covers requests that a step would make and give back again.
  rt_AllocFailNth(1);
  CaptureStdout();
  CaptureStderr();
  Step(0.0);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(err, "");
  ExpectNoAllocationSinceArmed();
  EXPECT_EQ(info_.logVarSet, nullptr);
}

// --- Every kind of append, in every kind of buffer ---------------------------------------

// A configuration with every kind of variable a step feeds: the time; the states as one signal
// of three doubles or as two signals (one double, then two), which the matrix format gathers
// from segments; the final states; a double, a pair of int32 and a double logged as int16
// outputs; an extra group of a double and a uint8. Its buffers wrap after three rows, or
// start with one row and grow; every sample is kept, or every second one.
struct KindsCase {
  int32_t format;
  // When set, the test passes row limit 0 and step 0, which gives buffers that start with one row.
  // Otherwise it sets a limit of 3 rows.
  bool growing;
  int32_t decimation;
  bool twoStateSignals;
};

// GoogleTest finds this function by its name and parameters and uses it to print the case in its
// messages.
void PrintTo(const KindsCase& c, std::ostream* os) {
  *os << "format " << c.format << (c.growing ? ", growing" : ", 3 rows") << ", decimation "
      << c.decimation << (c.twoStateSignals ? ", two state signals" : ", one state signal");
}

class FeedKindsTest : public LogStartTest, public testing::WithParamInterface<KindsCase> {
 protected:
  // What each variable's rows hold after its kept samples, from its first element: the row
  // count it must have reached and the value of the last sample kept.
  template <typename T>
  void ExpectRows(const LogVar* var, const char* what, T last) {
    SCOPED_TRACE(what);
    ASSERT_NE(var, nullptr);
    const KindsCase& c = GetParam();
    const int kept = (kSteps + c.decimation - 1) / c.decimation;
    const bool grows = var->mayGrow == 1;
    // In a growing case, a variable that still has one row after seven steps can only be the final
    // states, which overwrite their row and never grow.
    EXPECT_EQ(grows, c.growing && var->nRows != 1) << "rows " << var->nRows;
    const int rows = grows ? kept : var->nRows;  // a buffer that grows has never wrapped
    EXPECT_EQ(var->nextRow, kept % var->nRows);
    EXPECT_EQ(var->wrapCount, grows ? 0 : kept / rows);
    EXPECT_EQ(var->decimationCounter, (kSteps - 1) % c.decimation);
    // The last row written is the one before nextRow. Adding nRows before the modulo keeps the
    // result from going negative when nextRow is 0.
    const int lastRow = (var->nextRow + var->nRows - 1) % var->nRows;
    // Rows lie one after another, so the row number times the column count is the index of the
    // row's first element.
    EXPECT_EQ(ElementAt<T>(var->realData, static_cast<size_t>(lastRow) * var->nCols), last);
  }

  static constexpr int kSteps = 7;
};

TEST_P(FeedKindsTest, EachVariableKeepsItsOwnRowsWrapsAndDecimation) {
  const KindsCase& c = GetParam();
  const int32_t oneWidth[1] = {3};
  const int32_t twoWidths[2] = {1, 2};
  const int32_t ones[2] = {1, 1};
  const int32_t doubles[2] = {kTypeDouble, kTypeDouble};
  const int32_t reals[2] = {0, 0};
  const char* const labels[2] = {"a", "b"};
  // Both forms share the arrays. With a signal count of 1 only the first entry of each describes a
  // signal, so the arrays of length two serve both cases.
  const SignalInfo states{c.twoStateSignals ? 2 : 1,
                          c.twoStateSignals ? twoWidths : oneWidth,
                          ones,
                          c.twoStateSignals ? twoWidths : oneWidth,
                          doubles,
                          reals,
                          nullptr,
                          labels,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};
  const int32_t int32s[1] = {kTypeInt32};
  const int32_t int16s[1] = {kTypeInt16};
  const DataTypeConvert toInt16[1] = {{1, kTypeInt16, kTypeDouble, 1.0, 0, 0.0}};
  const SignalInfo outputs[3] = {
      {1, one_, one_, one_, doubleType_, isReal_, nullptr, aLabel_, nullptr, nullptr, nullptr,
       nullptr, nullptr, nullptr},
      {1, two_, one_, two_, int32s, isReal_, nullptr, aLabel_, nullptr, nullptr, nullptr,
       nullptr, nullptr, nullptr},
      {1, one_, one_, one_, int16s, isReal_, nullptr, aLabel_, nullptr, nullptr, nullptr,
       nullptr, nullptr, toInt16}};
  const int32_t extraTypes[2] = {kTypeDouble, kTypeUint8};
  // The array of ones serves as widths and as dimensions, since both signals are single values.
  const SignalInfo extra{2,       ones,    nullptr, ones,    extraTypes, nullptr, nullptr,
                         labels,  nullptr, nullptr, nullptr, nullptr,    nullptr, nullptr};

  double x[3] = {};
  double d = 0.0;
  int32_t pair[2] = {};
  double toConvert = 0.0;
  double e0 = 0.0;
  uint8_t e1 = 0;
  // The second entry points into the same array, so two signals of 1 and 2 elements cover the same
  // three doubles as the single signal. The expected values of the first element are therefore the
  // same in both forms.
  const void* statePtrs[2] = {x, x + 1};
  const void* outputPtrs[3] = {&d, pair, &toConvert};
  const void* extraPtrs[2] = {&e0, &e1};

  info_ = TimeOnlyLogInfo();
  info_.format = c.format;
  info_.rowLimit = c.growing ? 0 : 3;
  info_.decimation = c.decimation;
  info_.statesName = "xs";
  info_.finalStatesName = "xf";
  info_.outputNames = "d,i,c";
  info_.extraName = "e";
  info_.stateInfo = &states;
  info_.outputInfo = outputs;
  info_.extraInfo = &extra;
  info_.statePtrs = statePtrs;
  info_.outputPtrs = outputPtrs;
  info_.extraPtrs = extraPtrs;
  // A step of 0 leaves a buffer without a row limit to grow.
  const double step = c.growing ? 0.0 : kStep;
  // The step given here affects the size of the buffers only. The loop below still advances the
  // time by kStep.
  ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, step, &error_), nullptr);

  int lastKept = 0;
  for (int n = 0; n < kSteps; ++n) {
    // Each source has its own range, so a sample in the wrong variable is noticed. At step 6 the
    // states are 106, 206 and 306, the first output is 1006 and the value to convert is 15.
    for (int j = 0; j < 3; ++j) x[j] = 100.0 * (j + 1) + n;
    d = 1000.0 + n;
    pair[0] = n;
    pair[1] = -n;
    toConvert = 2.5 * n;
    e0 = 5000.0 + n;
    // Stays within uint8: the largest value is 200 + 6 = 206.
    e1 = static_cast<uint8_t>(200 + n);
    Step(n * kStep);
    // With seven steps the last kept one is step 6 for decimation 1 and for decimation 2.
    if (n % c.decimation == 0) lastKept = n;
  }

  const LogVarSet* set = info_.logVarSet;
  const int n = lastKept;
  ExpectRows<double>(set->timeVar, "tout", n * kStep);
  if (c.format == kFormatMatrix) {
    ExpectRows<double>(set->statesVar.matrix, "xs", 100.0 + n);
    ExpectRows<double>(set->finalStatesVar.matrix, "xf", 100.0 + n);
    ExpectRows<double>(set->outputVars[0].matrix, "d", 1000.0 + n);
    ExpectRows<int32_t>(set->outputVars[1].matrix, "i", n);
    ExpectRows<int16_t>(set->outputVars[2].matrix, "c", static_cast<int16_t>(2.5 * n));
  } else {
    for (const StructLogVar* var : {set->statesVar.structure, set->finalStatesVar.structure}) {
      // The cases of this branch all use the structure format with time. A case without time would
      // bring a time item of zero rows here, and ExpectRows divides by the row count.
      ExpectRows<double>(static_cast<const LogVar*>(var->timeItem), var->name, n * kStep);
      const LogVar* values = var->signalsStruct.valueVars;
      ExpectRows<double>(values, var->name, 100.0 + n);
      // The second signal starts at x[1], so its first element is 200 + n.
      if (c.twoStateSignals) ExpectRows<double>(values->next, var->name, 200.0 + n);
    }
    ExpectRows<double>(set->outputVars[0].structure->signalsStruct.valueVars, "d", 1000.0 + n);
    ExpectRows<int32_t>(set->outputVars[1].structure->signalsStruct.valueVars, "i", n);
    ExpectRows<int16_t>(set->outputVars[2].structure->signalsStruct.valueVars, "c",
                        static_cast<int16_t>(2.5 * n));
  }
  // Checked outside the branches because the extra group is a structure in both formats. Only its
  // time depends on the format.
  const LogVar* e = set->extraVar->signalsStruct.valueVars;
  ExpectRows<double>(e, "e0", 5000.0 + n);
  ExpectRows<uint8_t>(e->next, "e1", static_cast<uint8_t>(200 + n));
  if (c.format == kFormatStructureWithTime) {
    ExpectRows<double>(static_cast<const LogVar*>(set->extraVar->timeItem), "e time", n * kStep);
  }
}

// In each of the two formats, both decimations occur with wrapping and with growing buffers. The
// one and two signal forms are spread over these cases rather than fully combined.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FeedKindsTest,
    testing::Values(KindsCase{kFormatMatrix, false, 1, false}, KindsCase{kFormatMatrix, false, 1, true},
                    KindsCase{kFormatMatrix, true, 1, false}, KindsCase{kFormatMatrix, true, 1, true},
                    KindsCase{kFormatMatrix, false, 2, true}, KindsCase{kFormatMatrix, true, 2, false},
                    KindsCase{kFormatStructureWithTime, false, 1, false},
                    KindsCase{kFormatStructureWithTime, false, 1, true},
                    KindsCase{kFormatStructureWithTime, true, 1, true},
                    KindsCase{kFormatStructureWithTime, false, 2, false},
                    KindsCase{kFormatStructureWithTime, true, 2, true}));

// Appends into buffers that may grow come in the order of the step: when the first growth of
// a run fails, the process ends naming the time variable, which the step serves first.
using LogStartDeathTest = LogStartTest;

TEST_F(LogStartDeathTest, TheFirstGrowthToFailIsThatOfTheFirstVariableTheStepServes) {
  // In this style GoogleTest runs the test program again for the child process, which repeats the
  // start below before it reaches the statement that must exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int32_t widths[1] = {2};
  const SignalInfo states{1,       widths,  one_,    widths,  doubleType_, isReal_, nullptr,
                          aLabel_, nullptr, nullptr, nullptr, nullptr,     nullptr, nullptr};
  const double x[2] = {1.0, 2.0};
  const void* statePtrs[1] = {x};
  info_ = TimeOnlyLogInfo();
  // Without a row limit and with a step of 0, the buffers start with one row and may grow, so the
  // first step already asks for more memory.
  info_.rowLimit = 0;
  info_.statesName = "xs";
  info_.stateInfo = &states;
  info_.statePtrs = statePtrs;
  ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, 0.0, &error_), nullptr);
  // Both variables must be able to grow. If the states could not, a message naming the time would
  // say nothing about the order.
  ASSERT_EQ(info_.logVarSet->timeVar->mayGrow, 1);
  ASSERT_EQ(info_.logVarSet->statesVar.matrix->mayGrow, 1);
  EXPECT_EXIT(
      {
        rt_AllocFailNth(1);
        Step(0.0);
      },
      testing::ExitedWithCode(1),
      "^" + EscapeForRegex("*** Memory allocation error.\n"
                                              "    varName          = rt_tout\n"
                                              "    nRows            = 1\n"
                                              "    nCols            = 1\n"
                                              "    elementSize      = 8\n"
                                              "    Current Size     = 8\n"
                                              "    Failed resize    = 8200\n\n") +
          "$");
}

// --- Feeding the outputs stays inside outputPtrs ------------------------------------------

// outputPtrs arrays of exactly the length the rule gives them, on the heap, so that the
// sanitizer build catches a read past their end.
struct FeedCase {
  // Also becomes part of the test's name, so it must be unique and consist of letters and digits.
  const char* what;
  const char* names;
  int32_t signals;                 // of the one description every output variable uses
  std::vector<int> entries;        // index into the values, or -1 for a null entry
  // Per output slot and signal: the value its first row must hold, or NaN for none logged.
  std::vector<std::vector<double>> expected;
  std::vector<std::vector<double>> expectedMatrix;  // the same in format 0
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.what; }

class FeedTest : public LogStartTest, public testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTest, SignalsTakeTheEntriesThatAreNotNullAndNothingBeyond) {
  const FeedCase& c = GetParam();
  // The three values lie side by side, because in the matrix format a variable of three signals
  // reads its whole row from the address in its first entry: 10, 20 and 30.
  const double values[3] = {10.0, 20.0, 30.0};
  // Each signal is a single double, so this array of ones serves as widths, dimension counts and
  // dimensions alike.
  const std::vector<int32_t> widths(static_cast<size_t>(c.signals), 1);
  const std::vector<int32_t> types(static_cast<size_t>(c.signals), kTypeDouble);
  const std::vector<int32_t> real(static_cast<size_t>(c.signals), 0);
  const std::vector<const char*> labels(static_cast<size_t>(c.signals), "s");
  const SignalInfo description{c.signals, widths.data(), widths.data(), widths.data(),
                               types.data(), real.data(), nullptr, labels.data(), nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr};
  // One copy for each of up to three names, since every logged output takes a description of its
  // own.
  const SignalInfo descriptions[3] = {description, description, description};
  // Allocated at exactly the number of entries. A fixed array with room to spare would hide a read
  // past the last entry.
  std::unique_ptr<const void*[]> ptrs(new const void*[c.entries.size()]);
  for (size_t j = 0; j < c.entries.size(); ++j) {
    ptrs[j] = c.entries[j] < 0 ? nullptr : &values[c.entries[j]];
  }
  for (int32_t format : {int32_t{kFormatMatrix}, int32_t{kFormatStructure},
                         int32_t{kFormatStructureWithTime}, kFormatOther}) {
    SCOPED_TRACE(format);
    info_ = TimeOnlyLogInfo();
    info_.format = format;
    info_.outputNames = c.names;
    info_.outputInfo = descriptions;
    info_.outputPtrs = ptrs.get();
    ASSERT_EQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), nullptr);
    Step(0.0);
    // The second step logs the same values again, so a fed variable has two rows and one that
    // received nothing still has none.
    Step(kStep);
    const LogVarSet* set = info_.logVarSet;
    const auto& expected = format == kFormatMatrix ? c.expectedMatrix : c.expected;
    for (size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE(k);
      if (format == kFormatMatrix) {
        const LogVar* var = set->outputVars[k].matrix;
        ASSERT_NE(var, nullptr);
        for (size_t col = 0; col < expected[k].size(); ++col) {
          // NaN is not equal to itself, so the mark for no value has to be recognised with isnan
          // and not by comparison.
          if (std::isnan(expected[k][col])) {
            EXPECT_EQ(var->nextRow, 0);
          } else {
            EXPECT_EQ(var->nextRow, 2);
            EXPECT_EQ(ElementAt<double>(var->realData, col), expected[k][col]) << col;
          }
        }
        continue;
      }
      const StructLogVar* var = set->outputVars[k].structure;
      ASSERT_NE(var, nullptr);
      if (format == kFormatStructureWithTime) {
        // The time is logged even when no signal of the output receives a value, as with a single
        // name whose only entry is null.
        EXPECT_EQ(static_cast<const LogVar*>(var->timeItem)->nextRow, 2);
      }
      const LogVar* signal = var->signalsStruct.valueVars;
      for (size_t i = 0; i < expected[k].size(); ++i, signal = signal->next) {
        if (std::isnan(expected[k][i])) {
          EXPECT_EQ(signal->nextRow, 0) << "signal " << i;
        } else {
          EXPECT_EQ(signal->nextRow, 2) << "signal " << i;
          // A signal is one column wide, so index 1 is the row of the second step.
          EXPECT_EQ(ElementAt<double>(signal->realData, 1), expected[k][i]) << "signal " << i;
        }
      }
    }
    // Names with a null entry in a list of several leave their slots unused at the end, because
    // the logged outputs move up.
    for (size_t k = expected.size(); k < static_cast<size_t>(set->outputCount); ++k) {
      EXPECT_EQ(set->outputVars[k].matrix, nullptr) << k;
    }
    Release(&info_);
  }
}

const double kNone = std::nan("");

// With the entries null and 20 and two signals, the structure formats give the first signal 20 and
// leave the second without an entry. The matrix format looks at the first entry alone, finds it
// null and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FeedTest,
    testing::Values(
        // A single name whose only entry is null: its variable is made and receives nothing.
        FeedCase{"SingleNameNullEntry", "y", 1, {-1}, {{kNone}}, {{kNone}}},
        // A single name with three signals and a null among their entries: the later signals
        // move on to the next entry, and the last one has none left. In format 0 the one
        // variable takes its whole row from the first entry alone.
        FeedCase{"SingleNameNullAmongSignals", "y", 3, {0, -1, 2}, {{10.0, 30.0, kNone}},
                 {{10.0, 20.0, 30.0}}},
        FeedCase{"SingleNameNullFirstOfSeveral", "y", 2, {-1, 1}, {{20.0, kNone}},
                 {{kNone, kNone}}},
        // Several names with the last entry null: that name gets no variable.
        FeedCase{"SeveralNamesLastNull", "a,b,c", 1, {0, 1, -1}, {{10.0}, {20.0}},
                 {{10.0}, {20.0}}},
        FeedCase{"SeveralNamesFirstNull", "a,b", 2, {-1, 2}, {{30.0, kNone}}, {{30.0}}}),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.what); });

// --- Descriptions the matrix format cannot use -------------------------------------------

TEST_F(LogStartTest, MatrixFormatRefusesADescriptionWithoutItsCountsTypesOrComplexity) {
  struct Case {
    const char* refusal;
    SignalInfo description;
  };
  // Each description is complete except for the one thing its refusal names, so no other check can
  // be the one that answers.
  const Case cases[] = {
      {"the signal description has no dimension counts",
       {1, one_, nullptr, one_, doubleType_, isReal_, nullptr, aLabel_, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"the signal description has no type ids",
       {1, one_, one_, one_, nullptr, isReal_, nullptr, aLabel_, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"the signal description has no complexity",
       {1, one_, one_, one_, doubleType_, nullptr, nullptr, aLabel_, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"the signal description has no signals",
       {0, one_, one_, one_, doubleType_, isReal_, nullptr, aLabel_, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
  };
  // The pointers are valid, which leaves the description as the only reason for a refusal.
  const void* ptrs[2] = {q_, q_};
  for (const Case& c : cases) {
    const SignalInfo outputs[2] = {c.description, c.description};
    // The states, the final states alone, a single output and several outputs.
    for (int which = 0; which < 4; ++which) {
      info_ = TimeOnlyLogInfo();
      info_.statePtrs = ptrs;
      info_.outputPtrs = ptrs;
      const char* name = "xs";
      // With both names set the refusal speaks of xs, since the states are made before the final
      // states. The next case leaves the states out to reach the same check through xf.
      if (which == 0) {
        info_.statesName = "xs";
        info_.finalStatesName = "xf";
        info_.stateInfo = &c.description;
      } else if (which == 1) {
        info_.finalStatesName = "xf";
        info_.stateInfo = &c.description;
        name = "xf";
      } else {
        // With two names the first one is refused and the start ends there, so the message names y
        // and never z.
        info_.outputNames = which == 2 ? "y" : "y,z";
        info_.outputInfo = outputs;
        name = "y";
      }
      CaptureStderr();
      const char* result = rt_BeginLogging(&info_, kFinalTime, kStep, &error_);
      EXPECT_EQ(GetCapturedStderr(),
                std::string("*** Cannot log variable ") + name + ": " + c.refusal + ".\n" +
                    kStartFailed)
          << which;
      EXPECT_STREQ(result, kInvalidLoggingConfig) << which;
      EXPECT_EQ(error_, result);
      EXPECT_EQ(info_.logVarSet, nullptr);
      // Whatever the start had made before the refusal must have been given back.
      EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
    }
  }

  // Without any description at all.
  info_ = TimeOnlyLogInfo();
  // A name without a description is refused with a message of its own, different from that of a
  // description with a missing member.
  info_.statesName = "xs";
  CaptureStderr();
  EXPECT_STREQ(rt_BeginLogging(&info_, kFinalTime, kStep, &error_), kInvalidLoggingConfig);
  EXPECT_EQ(GetCapturedStderr(),
            "*** Cannot log variable xs: there is no signal description.\n" + kStartFailed);
}

TEST_F(LogStartTest, OutputStageBeforeTheStartIsRefused) {
  const SignalInfo out[1] = {{1, one_, one_, one_, doubleType_, isReal_, nullptr, aLabel_,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  const void* ptrs[1] = {q_};
  info_ = TimeOnlyLogInfo();
  info_.outputNames = "y";
  info_.outputInfo = out;
  info_.outputPtrs = ptrs;
  CaptureStderr();
  // Calls the output stage directly, without rt_BeginLogging before it. With no set to add
  // variables to, it must refuse rather than create one.
  const char* result = rt_BeginOutputLogging(&info_, kFinalTime, kStep, &error_);
  // The closing message of a failed start is absent here, because the stage was not called from a
  // start. The result is also a text of its own and not the one for an invalid configuration.
  EXPECT_EQ(GetCapturedStderr(),
            "*** Cannot log outputs 'y': logging has not been started.\n");
  EXPECT_STREQ(result, "Data logging has not been started");
  EXPECT_EQ(error_, result);
  EXPECT_EQ(info_.logVarSet, nullptr);
  EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
}

}  // namespace
