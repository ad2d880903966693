// Creating a log variable: its row count for every kind of run, the size limit, the record it
// fills, its name, refused arguments, and every allocation failure with its messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/logging/log_test_support.h"

namespace {

using logtest::LoggingTest;
using logtest::LogVarSettings;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// One run and the record expected from it. A rowLimit of 0 sets no limit. A sampleTime above 0 is
// a period in seconds; the markers -1 and 0 take the step size as the period, and -2 takes the
// final time. The expected values are literals, not computed here, so a changed rounding rule in
// the code under test shows up as a failing row.
struct RowCase {
  const char* name;
  double finalTime;
  double stepSize;
  double sampleTime;
  int32_t rowLimit;
  int32_t decimation;
  int32_t frameLength;  // 0: not framed
  int32_t rows;
  // 1 only where a period of 0 meets no row limit: the run then gives no row count, so the buffer
  // starts at one row and has to grow. The same run with a limit of 50 gets 50 rows at once and 0
  // here.
  int32_t mayGrow;
  // 1 where a run without a finite end has no row limit either, so that 1024 rows stand in for a
  // count; the notice on stdout is expected in just these cases.
  int32_t defaultBuffer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in RowCase's namespace.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// Each row of the table runs on a fresh fixture, so its variable starts an empty chain and is
// released by LoggingTest's TearDown before the live count is compared.
class RowCountTest : public LoggingTest, public testing::WithParamInterface<RowCase> {};

TEST_P(RowCountTest, SizesTheBufferForTheRun) {
  const RowCase& c = GetParam();
  const int32_t plain[1] = {1};
  // A framed sample is described as [frame length, columns]. The two columns are fixed because
  // only the frame length multiplies the rows.
  const int32_t frame[2] = {c.frameLength, 2};
  const bool framed = c.frameLength != 0;
  CaptureStdout();
  LogVarSettings s;
  s.finalTime = c.finalTime;
  s.stepSize = c.stepSize;
  s.name = "v";
  s.isFramed = framed;
  s.nCols = framed ? 2 : 1;
  s.dimCount = framed ? 2 : 1;
  s.dimensions = framed ? frame : plain;
  s.rowLimit = c.rowLimit;
  s.decimation = c.decimation;
  s.sampleTime = c.sampleTime;
  LogVar* var = NewVar(s);
  // The capture ends before the first ASSERT, which leaves the test early when it fails. A capture
  // still open at that point would make the next CaptureStdout abort the whole test program.
  const std::string out = GetCapturedStdout();
  ASSERT_NE(var, nullptr) << c.name;
  EXPECT_EQ(var->nRows, c.rows) << c.name;
  EXPECT_EQ(var->mayGrow, c.mayGrow) << c.name;
  EXPECT_EQ(var->defaultBuffer, c.defaultBuffer) << c.name;
  // The unprefixed name v is expected in the notice. Comparing against an empty text in the other
  // cases shows that ordinary sizing prints nothing.
  EXPECT_EQ(out, c.defaultBuffer ? "*** Using a default buffer of size 1024 for logging variable v\n"
                                 : "")
      << c.name;
}

const double kInf = HUGE_VAL;

// The count is the number of periods plus one for time 0, divided by the decimation and rounded
// up: 70 / 0.2 = 350, so 351 rows, 176 at decimation 2 and 88 at 4 (87.75). Off the grid the
// periods round up first: 1.0 / 0.3 = 3.33 gives 4 + 1 = 5. A frame multiplies the result: 1.0 /
// 0.5 gives 3 samples of 4 rows, so 12. The row limit cuts last and counts rows, not frames, which
// is why a limit of 3 cuts a frame of 4.
INSTANTIATE_TEST_SUITE_P(
    Table, RowCountTest,
    testing::Values(RowCase{"EveryStepOf70s", 70.0, 0.2, 0.2, 1000, 1, 0, 351, 0, 0},
                    RowCase{"Decimation2", 70.0, 0.2, 0.2, 1000, 2, 0, 176, 0, 0},
                    RowCase{"Decimation4RoundsUp", 70.0, 0.2, 0.2, 1000, 4, 0, 88, 0, 0},
                    RowCase{"RowLimitBelowTheNeed", 70.0, 0.2, 0.2, 100, 1, 0, 100, 0, 0},
                    RowCase{"InheritedMarker", 70.0, 0.2, -1.0, 0, 1, 0, 351, 0, 0},
                    RowCase{"ContinuousMarker", 70.0, 0.2, 0.0, 0, 1, 0, 351, 0, 0},
                    RowCase{"FinalTimeAsPeriod", 70.0, 0.2, -2.0, 0, 1, 0, 2, 0, 0},
                    RowCase{"FinalTimeOffTheGrid", 1.0, 0.2, 0.3, 0, 1, 0, 5, 0, 0},
                    RowCase{"FramedRun", 1.0, 0.5, 0.5, 0, 1, 4, 12, 0, 0},
                    RowCase{"FinalTime0", 0.0, 0.2, 0.2, 1000, 1, 0, 1, 0, 0},
                    RowCase{"FinalTime0Framed", 0.0, 0.2, 0.2, 1000, 1, 4, 4, 0, 0},
                    RowCase{"FinalTime0FramedLimited", 0.0, 0.2, 0.2, 3, 1, 4, 3, 0, 0},
                    RowCase{"RunForeverLimited", -1.0, 0.2, 0.2, 1000, 1, 0, 1000, 0, 0},
                    RowCase{"InfiniteLimited", kInf, 0.2, 0.2, 1000, 1, 0, 1000, 0, 0},
                    RowCase{"NaNFinalTime", NAN, 0.2, 0.2, 7, 1, 0, 7, 0, 0},
                    RowCase{"RunForeverUnlimited", -1.0, 0.2, 0.2, 0, 1, 0, 1024, 0, 1},
                    RowCase{"InfiniteUnlimited", kInf, 0.2, 0.2, 0, 1, 0, 1024, 0, 1},
                    RowCase{"Period0Unlimited", 70.0, 0.0, -1.0, 0, 1, 0, 1, 1, 0},
                    RowCase{"Period0Limited", 70.0, 0.0, -1.0, 50, 1, 0, 50, 0, 0}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// 1.0e10 s at 1.0e-3 s needs about 1.0e13 rows, far more than an int32_t holds. The count has to
// be cut to 2147483647 before it is converted and multiplied; at 8 bytes a row that is still
// 17179869176 bytes, so the variable is refused for its size and the message shows the capped
// count.
TEST_F(LoggingTest, RowCountAboveTheIntRangeIsCappedBeforeTheSizeTest) {
  CaptureStderr();
  LogVar* var = NewScalar(1.0e10, 1.0e-3, 0, 1);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(var, nullptr);
  EXPECT_NE(err.find("       nRows           = 2147483647\n"), std::string::npos) << err;
  EXPECT_STREQ(error_, "Memory allocation error");
}

// 4294967295 = 65535 * 65537: the first size that cannot be logged.
TEST_F(LoggingTest, SizeLimitIsExclusive) {
  const int32_t dims[1] = {65537};
  LogVarSettings big;
  // A run without an end takes its row count straight from the row limit, which lets the test
  // choose the exact number of rows.
  big.finalTime = -1.0;
  big.name = "big";
  // One byte per element makes the byte count equal to rows times columns, so the product can land
  // exactly on the limit.
  big.dataTypeId = kTypeUint8;
  big.nCols = 65537;
  big.dimensions = dims;
  big.rowLimit = 65535;
  CaptureStderr();
  LogVar* var = NewVar(big);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(GetCapturedStderr(),
            "\n*** Memory required to log variable 'big' is too\n"
            "    big. Use the 'Limit rows to last:' and (or)\n"
            "    'Decimation:' options to reduce the required\n"
            "    memory size.\n"
            "*** Details:\n"
            "       varName         = big\n"
            "       nRows           = 65535\n"
            "       nCols           = 65537\n"
            "       elementSize     = 1\n"
            "       Bytes Required  = 4294967295\n\n");
  EXPECT_STREQ(error_, "Memory allocation error");
  // A refused variable must not have joined the chain, or the fixture would later release a record
  // that was never completed.
  EXPECT_EQ(set_.logVarList, nullptr);

  // One byte less goes on to allocate; the seam refuses the buffer so nothing is taken.
  const int32_t two[1] = {2};
  // The first allocation is the record and the second the buffer of real parts. Failing the second
  // proves that the size passed the limit without asking the machine for 4 GB. The record already
  // made has to be given back, which the count in TearDown checks.
  rt_AllocFailNth(2);
  CaptureStderr();
  big.nCols = 2;
  big.dimensions = two;
  // 2147483647 rows of 2 one-byte columns are 4294967294 bytes.
  big.rowLimit = 2147483647;
  var = NewVar(big);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(GetCapturedStderr(),
            "*** Error allocating memory for the circular buffer\n"
            "*** Details:\n"
            "       varName         = big\n"
            "       nRows           = 2147483647\n"
            "       nCols           = 2\n"
            "       elementSize     = 1\n"
            "       Bytes Requested = 4294967294\n\n");
}

using LoggingSweep = logtest::AllocationSweep<LoggingTest>;

// A complex variable takes three allocations: the record, the real parts and the imaginary parts.
// Failing each in turn shows that whatever came before it is released. The sweep's second mode
// keeps failing afterwards, so the clean-up cannot depend on a further allocation.
TEST_P(LoggingSweep, EachAllocationFailureHasItsMessagesAndLeavesNothing) {
  // The default run of 70 s at 0.2 s gives 351 rows; 351 * 3 columns * 2 bytes = 2106. This is the
  // size of one buffer, not of both parts together, so the same details serve the second and the
  // third failure.
  const std::string details =
      "*** Details:\n"
      "       varName         = cplx\n"
      "       nRows           = 351\n"
      "       nCols           = 3\n"
      "       elementSize     = 2\n"
      "       Bytes Requested = 2106\n\n";
  // Indexed by n - 1, so the order here is the order of allocation. The record's message has no
  // details.
  const std::string expected[] = {
      "*** Error allocating memory for logging cplx\n",
      "*** Error allocating memory for the circular buffer\n" + details,
      "*** Error allocating memory for the circular buffer for logging the imaginary part of "
      "cplx\n" +
          details,
  };
  const int32_t dims[1] = {3};
  LogVarSettings cplx;
  cplx.name = "cplx";
  cplx.dataTypeId = kTypeInt16;
  cplx.isComplex = 1;
  cplx.nCols = 3;
  cplx.dimensions = dims;
  for (int n = 1; n <= 3; ++n) {
    // Cleared so that the text left by the previous pass cannot satisfy the check below.
    error_ = nullptr;
    // n counts from this call, not from the start of the test, so arming again in each pass is
    // what keeps n in step with expected.
    ArmFailure(n);
    CaptureStderr();
    LogVar* var = NewVar(cplx);
    EXPECT_EQ(GetCapturedStderr(), expected[n - 1]) << n;
    EXPECT_EQ(var, nullptr);
    EXPECT_STREQ(error_, "Memory allocation error");
    EXPECT_EQ(set_.logVarList, nullptr);
    // Checked in each pass as well as in TearDown, so that a leak is pinned to the allocation
    // whose failure caused it.
    EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
  }
  rt_AllocFailNth(0);
}

INSTANTIATE_TEST_SUITE_P(Failures, LoggingSweep, testing::Values(false, true), logtest::SweepName);

// Two variables cover the two shapes of a record: a complex boolean matrix without a conversion,
// and a framed real variable. Both are registered, so their chain can be checked at the end.
TEST_F(LoggingTest, CreationFillsTheRecord) {
  const int32_t matrix[2] = {3, 4};
  LogVarSettings flags;
  flags.name = "flags";
  flags.dataTypeId = kTypeBoolean;
  flags.isComplex = 1;
  flags.nCols = 12;
  flags.dimCount = 2;
  flags.dimensions = matrix;
  flags.decimation = 3;
  LogVar* var = NewVar(flags);
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(error_, nullptr);
  EXPECT_STREQ(var->name, "rt_flags");
  // 351 steps at decimation 3 divide evenly into 117 rows.
  EXPECT_EQ(var->nRows, 117);
  EXPECT_EQ(var->nCols, 12);
  EXPECT_EQ(var->dimCount, 2);
  EXPECT_EQ(var->dimensions[0], 3);
  EXPECT_EQ(var->dimensions[1], 4);
  EXPECT_NE(var->realData, nullptr);
  EXPECT_NE(var->imagData, nullptr);
  EXPECT_EQ(var->dataTypeId, kTypeBoolean);
  EXPECT_EQ(var->elementSize, 1u);
  // With no conversion given, the record still holds a complete one that changes nothing: the same
  // type on both sides, slope 1, exponent 0 and bias 0.
  EXPECT_EQ(var->typeConvert.conversionNeeded, 0);
  EXPECT_EQ(var->typeConvert.loggedType, kTypeBoolean);
  EXPECT_EQ(var->typeConvert.sourceType, kTypeBoolean);
  EXPECT_EQ(var->typeConvert.slope, 1.0);
  EXPECT_EQ(var->typeConvert.exponent, 0);
  EXPECT_EQ(var->typeConvert.bias, 0.0);
  // Class 9 belongs to two type ids in the table tested below, so it does not identify a boolean
  // by itself; the logical flag of 512 does.
  EXPECT_EQ(var->arrayClass, 9);
  EXPECT_EQ(var->logicalFlag, 512u);
  EXPECT_EQ(var->complexFlag, 2048u);
  EXPECT_EQ(var->framed, 0);
  // An unframed sample counts as a frame of one row.
  EXPECT_EQ(var->frameLength, 1);
  EXPECT_EQ(var->nextRow, 0);
  EXPECT_EQ(var->wrapCount, 0);
  EXPECT_EQ(var->pointCount, 0);
  EXPECT_EQ(var->decimation, 3);
  // The counter starts at -1 and not at 0, before any sample has been counted.
  EXPECT_EQ(var->decimationCounter, -1);
  EXPECT_EQ(var->next, nullptr);

  const int32_t frame[2] = {4, 2};
  LogVarSettings frames;
  frames.finalTime = 0.0;
  frames.name = "frames";
  frames.dataTypeId = kTypeSingle;
  frames.isFramed = 1;
  // Wrong on purpose: for framed data the column count has to come from the second dimension, so 2
  // is expected and 99 must not appear.
  frames.nCols = 99;
  frames.dimCount = 2;
  frames.dimensions = frame;
  LogVar* framed = NewVar(frames);
  ASSERT_NE(framed, nullptr);
  EXPECT_EQ(framed->nCols, 2);
  // The frame length moves out of the dimensions into its own field, which leaves one dimension,
  // the columns.
  EXPECT_EQ(framed->dimCount, 1);
  EXPECT_EQ(framed->dimensions[0], 2);
  EXPECT_EQ(framed->frameLength, 4);
  EXPECT_EQ(framed->framed, 1);
  EXPECT_EQ(framed->imagData, nullptr);
  EXPECT_EQ(framed->logicalFlag, 0u);
  EXPECT_EQ(framed->complexFlag, 0u);
  EXPECT_EQ(framed->arrayClass, 7);

  // Registered variables chain up in the order of creation.
  EXPECT_EQ(set_.logVarList, var);
  EXPECT_EQ(var->next, framed);
  EXPECT_EQ(framed->next, nullptr);
}

// Without registration the name modifier is not applied, but the name is still cut: 70 characters
// become 63, leaving room for the terminator.
TEST_F(LoggingTest, UnregisteredVariableKeepsItsNameAndStaysOffTheChain) {
  const std::string longName(70, 'n');
  LogVarSettings unregistered;
  unregistered.name = longName.c_str();
  unregistered.registerVar = 0;
  LogVar* var = NewVar(unregistered);
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(std::string(var->name), std::string(63, 'n'));
  EXPECT_EQ(set_.logVarList, nullptr);
  // The fixture releases only what hangs on the chain, so the test has to release this variable
  // itself.
  rt_ReleaseLogVars(var);
}

TEST_F(LoggingTest, ConversionRecordIsCopiedWhole) {
  DataTypeConvert given{1, kTypeInt16, kTypeDouble, 0.5, 3, -2.0};
  LogVar* var = NewScalar(70.0, 0.2, 1000, 1, kTypeInt16, &given);
  ASSERT_NE(var, nullptr);
  // Changed after creation: a record that only pointed at the caller's struct would now show 9.0
  // instead of 0.5.
  given.slope = 9.0;
  EXPECT_EQ(var->typeConvert.conversionNeeded, 1);
  EXPECT_EQ(var->typeConvert.loggedType, kTypeInt16);
  EXPECT_EQ(var->typeConvert.sourceType, kTypeDouble);
  EXPECT_EQ(var->typeConvert.slope, 0.5);
  EXPECT_EQ(var->typeConvert.exponent, 3);
  EXPECT_EQ(var->typeConvert.bias, -2.0);
}

// The position in both lists is the type id, so a new or reordered type has to change them
// together.
TEST(LogVarTypes, TableOfSizesAndClasses) {
  const uint32_t sizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
  const int32_t classes[] = {6, 7, 8, 9, 10, 11, 12, 13, 9};
  for (int32_t id = 0; id < 9; ++id) {
    EXPECT_EQ(rt_TypeElementSize(id), sizes[id]) << id;
    EXPECT_EQ(rt_TypeArrayClass(id), classes[id]) << id;
  }
  // An id below 0 or past the end gives 0 for size and class instead of reading outside the table.
  for (int32_t id : {-1, 9, 1000}) {
    EXPECT_EQ(rt_TypeElementSize(id), 0u) << id;
    EXPECT_EQ(rt_TypeArrayClass(id), 0) << id;
  }
}

// A modifier that starts with an underscore goes behind the name, another one in front; none and a
// null pointer leave the name alone. The 63 characters are filled from the left, so the tail is
// lost: 60 characters plus _suffix keep only _su, while rt_ before 70 characters keeps 60 of them.
TEST(LogVarNames, ModifierIsPrefixOrSuffixWithin63Characters) {
  struct Case {
    const char* modifier;
    std::string name;
    std::string expected;
  };
  const std::string long70(70, 'a');
  const std::string long60(60, 'p');
  const std::vector<Case> cases = {
      {"rt_", "tout", "rt_tout"},
      {"_x", "tout", "tout_x"},
      {"none", "tout", "tout"},
      {nullptr, "tout", "tout"},
      {"", "tout", "tout"},
      {"none", long70, std::string(63, 'a')},
      {"rt_", long70, "rt_" + std::string(60, 'a')},
      {"_suffix", long70, std::string(63, 'a')},
      {"_suffix", long60, long60 + "_su"},
      {long70.c_str(), "tout", std::string(63, 'a')},
  };
  for (const Case& c : cases) {
    LogInfo info{};
    info.nameModifier = c.modifier;
    char result[kNameSize];
    // Filled with a visible letter, so that a missing terminator spoils the comparison instead of
    // being hidden by zeros already there.
    std::memset(result, 'Z', sizeof result);
    rt_ModifyLogVarName(&info, c.name.c_str(), result);
    EXPECT_EQ(std::string(result), c.expected) << (c.modifier ? c.modifier : "(null)");
  }
}

// Arguments no buffer can be sized from are refused before anything is printed on stdout
// or allocated.
TEST_F(LoggingTest, UnsupportedArgumentsAreRefused) {
  // Each row spoils one argument of an otherwise valid call, so that the reason printed belongs to
  // that argument alone.
  struct Case {
    const char* why;
    double stepSize;
    double sampleTime;
    int32_t rowLimit;
    int32_t decimation;
    int32_t dimCount;
    int32_t framed;
    int32_t frameLength;
    const DataTypeConvert* convert;
    const char* reason;
  };
  // Stores int8, while the settings ask for the default double: the two have to agree.
  const DataTypeConvert otherType{1, kTypeInt8, kTypeDouble, 1.0, 0, 0.0};
  const Case cases[] = {
      {"decimation 0", 0.2, 0.2, 0, 0, 1, 0, 0, nullptr, "the decimation must be at least 1"},
      {"decimation -3", 0.2, 0.2, 0, -3, 1, 0, 0, nullptr, "the decimation must be at least 1"},
      {"sample time -3", 0.2, -3.0, 0, 1, 1, 0, 0, nullptr,
       "the sample time is neither a positive period nor -2, -1 or 0"},
      {"sample time NaN", 0.2, NAN, 0, 1, 1, 0, 0, nullptr,
       "the sample time is neither a positive period nor -2, -1 or 0"},
      {"sample time inf", 0.2, HUGE_VAL, 0, 1, 1, 0, 0, nullptr,
       "the sample time is neither a positive period nor -2, -1 or 0"},
      {"three dimensions", 0.2, 0.2, 0, 1, 3, 0, 0, nullptr,
       "a sample must have 1 or 2 dimensions"},
      {"no dimension", 0.2, 0.2, 0, 1, 0, 0, 0, nullptr, "a sample must have 1 or 2 dimensions"},
      {"frame without its pair", 0.2, 0.2, 0, 1, 1, 1, 4, nullptr,
       "framed data needs the dimensions [frame length, columns]"},
      {"empty frame", 0.2, 0.2, 0, 1, 2, 1, 0, nullptr,
       "the frame length must be at least 1 and the columns not negative"},
      {"negative limit, period 0", 0.0, -1.0, -5, 1, 1, 0, 0, nullptr,
       "a negative row limit leaves no row for a sample period of 0"},
      {"negative step as period", -0.2, -1.0, 0, 1, 1, 0, 0, nullptr,
       "the sample period is negative or not finite"},
      {"conversion to another type", 0.2, 0.2, 0, 1, 1, 0, 0, &otherType,
       "the conversion must store the variable's own data type"},
  };
  for (const Case& c : cases) {
    // Three entries, because one case passes a dimCount of 3 and the array has to be as long as it
    // claims. For a framed case the first entry is the frame length, so the empty frame is
    // described as [0, 1].
    const int32_t dims[3] = {c.framed ? c.frameLength : 1, 1, 1};
    error_ = nullptr;
    CaptureStdout();
    CaptureStderr();
    LogVarSettings s;
    s.stepSize = c.stepSize;
    s.name = "odd";
    s.convert = c.convert;
    s.isFramed = c.framed;
    s.dimCount = c.dimCount;
    s.dimensions = dims;
    s.rowLimit = c.rowLimit;
    s.decimation = c.decimation;
    s.sampleTime = c.sampleTime;
    LogVar* var = NewVar(s);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "") << c.why;
    EXPECT_EQ(var, nullptr) << c.why;
    // The message names the variable as the caller gave it, without the prefix that a created
    // record carries.
    EXPECT_EQ(err, std::string("*** Cannot log variable odd: ") + c.reason + ".\n") << c.why;
    // A refused argument reports a different error from a failed allocation, so a caller can tell
    // the two apart.
    EXPECT_STREQ(error_, kInvalidLoggingConfig) << c.why;
    EXPECT_EQ(set_.logVarList, nullptr) << c.why;
  }
}

TEST_F(LoggingTest, ReleaseFreesTheWholeChainAndANullOneNothing) {
  const int32_t dims[1] = {2};
  ASSERT_NE(NewScalar(70.0, 0.2, 1000, 1), nullptr);
  LogVarSettings complexRow;
  complexRow.name = "z";
  complexRow.isComplex = 1;
  complexRow.nCols = 2;
  complexRow.dimensions = dims;
  ASSERT_NE(NewVar(complexRow), nullptr);
  // Two records, two buffers of real parts and one of imaginary parts.
  EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_ + 5);
  rt_ReleaseLogVars(nullptr);
  EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_ + 5);
  rt_ReleaseLogVars(set_.logVarList);
  // Without this the fixture's TearDown would release the same chain a second time.
  set_.logVarList = nullptr;
  EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
}

}  // namespace
