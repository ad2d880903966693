// Appending to a log variable: decimation, wrapping, growth, frames, complex parts, type
// conversion, segments, and the end of the process when a buffer cannot grow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/logging/log_test_support.h"
#include "logging/log_append.h"

namespace {

using logtest::ElementAt;
using logtest::EscapeForRegex;
using logtest::LoggingTest;
using logtest::LogVarSettings;

// Feeds samples to log variables made by the fixture and then reads the row counters and the raw
// buffers directly. Most tests make a variable, append a known pattern and compare nextRow,
// wrapCount and stored elements with values worked out by hand. Two parameterized suites widen
// this: one compares each specialised append with the general one, the other checks scaling and
// type conversion from a table. The last tests arm an allocation failure and expect the process to
// exit with a memory report.
TEST_F(LoggingTest, DecimationThreeKeepsCallsOneFourSeven) {
  LogVar* var = NewScalar(70.0, 0.2, 1000, 3);
  ASSERT_NE(var, nullptr);
  for (int call = 1; call <= 7; ++call) {
    const double value = call;
    rt_AppendLogVarSample(var, &value);
  }
  // The first call is kept and then each third one after it, so seven calls leave three rows.
  EXPECT_EQ(var->nextRow, 3);
  EXPECT_EQ(ElementAt<double>(var->realData, 0), 1.0);
  EXPECT_EQ(ElementAt<double>(var->realData, 1), 4.0);
  EXPECT_EQ(ElementAt<double>(var->realData, 2), 7.0);
}

TEST_F(LoggingTest, OneRowBufferCountsEveryKeptSampleAsAWrap) {
  LogVar* var = NewScalar(70.0, 0.2, 1, 2);
  ASSERT_NE(var, nullptr);
  ASSERT_EQ(var->nRows, 1);
  for (int call = 1; call <= 5; ++call) {
    const double value = call;
    rt_AppendLogVarSample(var, &value);
  }
  // Decimation 2 keeps calls 1, 3 and 5. Each of them fills the only row, so each counts as a wrap
  // and nextRow returns to 0, leaving the last kept value, 5.
  EXPECT_EQ(var->wrapCount, 3);
  EXPECT_EQ(var->nextRow, 0);
  EXPECT_EQ(ElementAt<double>(var->realData, 0), 5.0);
}

TEST_F(LoggingTest, FullBufferWrapsToTheOldestRow) {
  LogVar* var = NewScalar(70.0, 0.2, 1000, 1);
  // 70.0 / 0.2 gives 350 steps, and one more row holds the starting point. The limit of 1000 does
  // not come into play.
  ASSERT_EQ(var->nRows, 351);
  for (int n = 0; n <= 350; ++n) {
    const double t = n * 0.2;
    rt_AppendLogVarSample(var, &t);
  }
  // The 351 appends fill the buffer exactly. The wrap is counted as the last row is filled, before
  // anything is overwritten; the next append is the one that replaces row 0.
  EXPECT_EQ(var->nextRow, 0);
  EXPECT_EQ(var->wrapCount, 1);
  EXPECT_EQ(ElementAt<double>(var->realData, 350), 350 * 0.2);
  const double late = -1.0;
  rt_AppendLogVarSample(var, &late);
  EXPECT_EQ(ElementAt<double>(var->realData, 0), -1.0);
  EXPECT_EQ(var->nextRow, 1);
}

TEST_F(LoggingTest, GrowableBufferGrowsBy1024AndKeepsItsRows) {
  LogVar* var = NewScalar(70.0, 0.0, 0, 1);
  ASSERT_EQ(var->nRows, 1);
  ASSERT_EQ(var->mayGrow, 1);
  // Taken after the variable exists, so that the final comparison sees only what the appends do.
  // Growth must replace the old block, not add one.
  const int64_t live = rt_AllocLiveCount();
  const double first = 3.5;
  const double second = 4.5;
  rt_AppendLogVarSample(var, &first);
  // The first append fills the only row and the buffer grows within that same call, from 1 row to
  // 1 + 1024. There is already room when the second sample arrives, and no wrap is counted.
  EXPECT_EQ(var->nRows, 1025);
  EXPECT_EQ(var->nextRow, 1);
  EXPECT_EQ(var->wrapCount, 0);
  rt_AppendLogVarSample(var, &second);
  EXPECT_EQ(var->nextRow, 2);
  EXPECT_EQ(ElementAt<double>(var->realData, 0), 3.5);
  EXPECT_EQ(ElementAt<double>(var->realData, 1), 4.5);
  EXPECT_EQ(rt_AllocLiveCount(), live);
}

TEST_F(LoggingTest, AppendingWithoutGrowthAllocatesNothing) {
  LogVar* var = NewScalar(70.0, 0.2, 4, 1);
  ASSERT_NE(var, nullptr);
  // Armed only after the variable is made, because making it would otherwise spend the failure.
  // The loop then does 40 appends, two per pass, and passes the end of the 4-row buffer many
  // times.
  rt_AllocFailNth(1);
  for (int n = 0; n < 20; ++n) {
    const double t = n;
    rt_AppendLogVarSample(var, &t);
    const void* segment = &t;
    const int32_t count = 1;
    rt_AppendLogVarSegments(var, &segment, &count, 1);
  }
  // The armed failure is still waiting: no append reached the seam.
  void* probe = rt_Alloc(1);
  EXPECT_EQ(probe, nullptr);
  // The probe is null when the test passes; if an append had spent the failure, this releases the
  // block that the probe then got.
  rt_Release(probe);
}

TEST_F(LoggingTest, FrameBringsOneRowPerSampleFromColumnOrderedBlock) {
  // Four samples by two columns. A block holds the four samples of the first column and then the
  // four of the second, so sample i is made of elements i and i + 4.
  const int32_t frame[2] = {4, 2};
  LogVarSettings frames;
  frames.name = "f";
  frames.dataTypeId = kTypeInt32;
  frames.isFramed = 1;
  frames.nCols = 2;
  frames.dimCount = 2;
  frames.dimensions = frame;
  frames.decimation = 3;
  LogVar* var = NewVar(frames);
  ASSERT_NE(var, nullptr);
  // Columns of two frames: decimation 3 counts frame samples across calls.
  const int32_t block1[8] = {10, 11, 12, 13, 20, 21, 22, 23};
  const int32_t block2[8] = {14, 15, 16, 17, 24, 25, 26, 27};
  rt_AppendLogVarSample(var, block1);
  rt_AppendLogVarSample(var, block2);
  ASSERT_EQ(var->nextRow, 3);
  // The two blocks count as samples 1 to 8, of which 1, 4 and 7 are kept. Sample 7 is index 2 of
  // the second block, giving 16 and 26. A counter restarted at each call would keep 14 and 24 as
  // the third row instead. The buffer itself is in row order, with both columns of a sample side
  // by side.
  const int32_t expected[6] = {10, 20, 13, 23, 16, 26};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(ElementAt<int32_t>(var->realData, k), expected[k]) << k;
  }

  // Without decimation one call fills four rows, row i from elements i and i + 4.
  frames.name = "g";
  frames.decimation = 1;
  LogVar* all = NewVar(frames);
  ASSERT_NE(all, nullptr);
  rt_AppendLogVarSample(all, block1);
  EXPECT_EQ(all->nextRow, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ElementAt<int32_t>(all->realData, 2 * i), block1[i]);
    EXPECT_EQ(ElementAt<int32_t>(all->realData, 2 * i + 1), block1[i + 4]);
  }
}

TEST_F(LoggingTest, ComplexPairsAreSplitIntoRealAndImaginaryBuffers) {
  const int32_t dims[1] = {2};
  LogVarSettings complexRow;
  complexRow.name = "c";
  complexRow.dataTypeId = kTypeInt16;
  complexRow.isComplex = 1;
  complexRow.nCols = 2;
  complexRow.dimensions = dims;
  LogVar* var = NewVar(complexRow);
  ASSERT_NE(var, nullptr);
  const int16_t row0[4] = {1, -1, 2, -2};
  const int16_t row1[4] = {3, -3, 4, -4};
  rt_AppendLogVarSample(var, row0);
  rt_AppendLogVarSample(var, row1);
  // Each input row interleaves real and imaginary values: {1, -1, 2, -2} puts 1 and 2 in one
  // buffer and -1 and -2 in the other, at the same indexes.
  const int16_t real[4] = {1, 2, 3, 4};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ElementAt<int16_t>(var->realData, k), real[k]);
    EXPECT_EQ(ElementAt<int16_t>(var->imagData, k), -real[k]);
  }

  // Converted complex values are read in the source width, both parts alike.
  const DataTypeConvert toDouble{1, kTypeDouble, kTypeInt8, 2.0, 0, 0.5};
  complexRow.name = "cc";
  complexRow.dataTypeId = kTypeDouble;
  complexRow.convert = &toDouble;
  LogVar* conv = NewVar(complexRow);
  ASSERT_NE(conv, nullptr);
  const int8_t pairs[4] = {1, 2, 3, 4};
  rt_AppendLogVarSample(conv, pairs);
  // Each part is scaled on its own as 2.0 * value + 0.5, bias included, so the pair (1, 2) becomes
  // 2.5 and 4.5. Reading the int8 input in the 8-byte width of the logged type would run past the
  // four bytes given.
  EXPECT_EQ(ElementAt<double>(conv->realData, 0), 2.5);
  EXPECT_EQ(ElementAt<double>(conv->imagData, 0), 4.5);
  EXPECT_EQ(ElementAt<double>(conv->realData, 1), 6.5);
  EXPECT_EQ(ElementAt<double>(conv->imagData, 1), 8.5);
}

// A variable's append kind is fixed when it is made. Whatever the kind, the rows, the wrap and
// the bytes stored are those of the element-by-element append, which serves every variable.
struct KindCase {
  const char* name;
  int32_t typeId;
  int32_t isComplex;
  int32_t frameLength;  // 0: not framed
  int32_t nCols;
  int32_t decimation;
  bool converts;
  // The append kind the variable is expected to get when it is made, before the test overrides it
  // on the second copy.
  uint8_t kind;
};

// Builds variables from a table row, so that a test can make two that differ in nothing but their
// name.
class AppendKindTest : public LoggingTest, public testing::WithParamInterface<KindCase> {
 protected:
  LogVar* Make(const KindCase& c, const char* name) {
    const int32_t plain[1] = {c.nCols};
    const int32_t frame[2] = {c.frameLength, c.nCols};
    // Used only by rows that convert. The scale 0.5 * 2^1 is 1, so an int8 input v is stored as v
    // + 2.
    const DataTypeConvert convert{1, c.typeId, kTypeInt8, 0.5, 1, 2.0};
    LogVarSettings s;
    s.name = name;
    s.dataTypeId = c.typeId;
    s.convert = c.converts ? &convert : nullptr;
    s.isComplex = c.isComplex;
    s.isFramed = c.frameLength != 0;
    s.nCols = c.nCols;
    s.dimCount = c.frameLength != 0 ? 2 : 1;
    s.dimensions = c.frameLength != 0 ? frame : plain;
    s.rowLimit = 4;
    s.decimation = c.decimation;
    return NewVar(s);
  }
};

// Two equal variables get the same input, but one has its kind overwritten with the general append
// right after creation. Any difference in counters or stored bytes then comes from the specialised
// path. For rows whose own kind is already kAppendByElement, both take the same path and the check
// of the chosen kind is what counts.
TEST_P(AppendKindTest, StoresWhatTheElementByElementAppendStores) {
  const KindCase& c = GetParam();
  LogVar* var = Make(c, "made");
  LogVar* general = Make(c, "general");
  ASSERT_NE(var, nullptr);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(var->appendKind, c.kind);
  general->appendKind = kAppendByElement;

  // Ten calls through rows of 4: the buffers wrap at least once.
  unsigned char block[256];
  // The appends read their input from block, so a table row with larger samples must stop here and
  // not read beyond its 256 bytes.
  ASSERT_LE(rt_LogSampleBytes(var), sizeof block);
  for (int call = 0; call < 10; ++call) {
    // Within a block no byte value repeats, and each call starts 31 higher than the one before, so
    // data put in the wrong column or row shows up as a difference.
    for (size_t k = 0; k < sizeof block; ++k) block[k] = static_cast<unsigned char>(call * 31 + k);
    rt_AppendLogVarSample(var, block);
    rt_AppendLogVarSample(general, block);
  }
  EXPECT_EQ(var->nextRow, general->nextRow);
  EXPECT_EQ(var->wrapCount, general->wrapCount);
  EXPECT_EQ(var->decimationCounter, general->decimationCounter);
  // Makes sure the wrap was exercised. The tightest row is Decimated: ten calls at decimation 3
  // keep calls 1, 4, 7 and 10, which is exactly one filling of 4 rows. Fewer calls would fail
  // here.
  EXPECT_GE(var->wrapCount, 1);
  const size_t bytes = static_cast<size_t>(var->nRows) * var->nCols * var->elementSize;
  // Compares bit patterns, not numbers, so a specialised copy has to match exactly. For NoColumns
  // the length is 0, and that row rests on the counters alone.
  EXPECT_EQ(std::memcmp(var->realData, general->realData, bytes), 0);
  if (c.isComplex) {
    EXPECT_EQ(std::memcmp(var->imagData, general->imagData, bytes), 0);
  }
}

// The faster kinds go to real, unconverted variables without decimation whose frame, if they have
// one, is a single sample. A frame of one double is therefore treated like a plain double, while a
// single int16 or a row with no columns takes the row append.
INSTANTIATE_TEST_SUITE_P(
    Table, AppendKindTest,
    testing::Values(KindCase{"OneDouble", kTypeDouble, 0, 0, 1, 1, false, kAppendOneDouble},
                    KindCase{"RowOfDoubles", kTypeDouble, 0, 0, 5, 1, false, kAppendRow},
                    KindCase{"NoColumns", kTypeDouble, 0, 0, 0, 1, false, kAppendRow},
                    KindCase{"OneInt16", kTypeInt16, 0, 0, 1, 1, false, kAppendRow},
                    KindCase{"FrameOfOne", kTypeDouble, 0, 1, 1, 1, false, kAppendOneDouble},
                    KindCase{"Decimated", kTypeDouble, 0, 0, 1, 3, false, kAppendByElement},
                    KindCase{"DecimatedRow", kTypeUint8, 0, 0, 3, 2, false, kAppendByElement},
                    KindCase{"Complex", kTypeDouble, 1, 0, 1, 1, false, kAppendByElement},
                    KindCase{"Framed", kTypeSingle, 0, 2, 3, 1, false, kAppendByElement},
                    KindCase{"Converted", kTypeDouble, 0, 0, 1, 1, true, kAppendByElement}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// One input element and the bytes expected for it. The value is slope * 2^exponent * source + bias
// before it is cast to loggedType: Int16Scaled gives 0.5 * 4 * -3 + 1 = -5. Both ends are kept as
// bytes so that one table can mix types of different widths.
struct ConversionCase {
  const char* name;
  int32_t sourceType;
  std::vector<unsigned char> source;
  double slope;
  int32_t exponent;
  double bias;
  int32_t loggedType;
  std::vector<unsigned char> stored;
};

// Copies the object's own bytes in the machine's order, so the result compares directly with a log
// buffer. The argument type sets the length: 0.1f gives 4 bytes and 0.1 gives 8, which is why
// integer rows name T.
template <typename T>
std::vector<unsigned char> Bytes(T value) {
  std::vector<unsigned char> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// GoogleTest finds this by the parameter's type and prints the case name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public LoggingTest, public testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, StoresTheScaledValueInTheLoggedType) {
  const ConversionCase& c = GetParam();
  const DataTypeConvert convert{1, c.loggedType, c.sourceType, c.slope, c.exponent, c.bias};
  LogVar* var = NewScalar(70.0, 0.2, 1000, 1, c.loggedType, &convert);
  ASSERT_NE(var, nullptr);
  // Fills the element with a value other than zero first, so that cases expecting 0, such as
  // NaNToInt32, pass only if the append really wrote it.
  std::memset(var->realData, 0xA5, var->elementSize);
  rt_AppendLogVarSample(var, c.source.data());
  const std::vector<unsigned char> stored(static_cast<unsigned char*>(var->realData),
                                          static_cast<unsigned char*>(var->realData) +
                                              var->elementSize);
  EXPECT_EQ(stored, c.stored) << c.name;
  EXPECT_EQ(var->nextRow, 1) << c.name;
}

const double kNaN = std::nan("");

// Narrow integers keep the low bits after truncation toward zero: 300 - 256 = 44 and 70000 - 65536
// = 4464. For booleans anything unequal to 0 is 1, including -0.5 and NaN. Out of range,
// Minus1e300ToUint32 expects 2147483648, the bits of the lowest int32, and not 0; Big1e300ToUint8
// expects 255, the low byte of a saturated value. A source type that is not known stores a fixed
// number whatever the input.
INSTANTIATE_TEST_SUITE_P(
    Examples, ConversionTest,
    testing::Values(
        ConversionCase{"Int16Scaled", kTypeInt16, Bytes<int16_t>(-3), 0.5, 2, 1.0, kTypeDouble,
                       Bytes(-5.0)},
        ConversionCase{"ToInt8TruncatesUp", kTypeDouble, Bytes(3.9), 1, 0, 0, kTypeInt8,
                       Bytes<int8_t>(3)},
        ConversionCase{"ToInt8TruncatesDown", kTypeDouble, Bytes(-3.9), 1, 0, 0, kTypeInt8,
                       Bytes<int8_t>(-3)},
        ConversionCase{"ToInt8KeepsLowBits", kTypeDouble, Bytes(300.0), 1, 0, 0, kTypeInt8,
                       Bytes<int8_t>(44)},
        ConversionCase{"ToUint8FromMinus1", kTypeDouble, Bytes(-1.0), 1, 0, 0, kTypeUint8,
                       Bytes<uint8_t>(255)},
        ConversionCase{"ToUint32At2Pow31", kTypeDouble, Bytes(2147483648.0), 1, 0, 0,
                       kTypeUint32, Bytes<uint32_t>(2147483648u)},
        ConversionCase{"ToUint32AtItsTop", kTypeDouble, Bytes(4294967295.0), 1, 0, 0,
                       kTypeUint32, Bytes<uint32_t>(4294967295u)},
        ConversionCase{"ToBooleanFrom0", kTypeDouble, Bytes(0.0), 1, 0, 0, kTypeBoolean,
                       Bytes<uint8_t>(0)},
        ConversionCase{"ToBooleanFromMinusHalf", kTypeDouble, Bytes(-0.5), 1, 0, 0, kTypeBoolean,
                       Bytes<uint8_t>(1)},
        ConversionCase{"ToBooleanFromNaN", kTypeDouble, Bytes(kNaN), 1, 0, 0, kTypeBoolean,
                       Bytes<uint8_t>(1)},
        ConversionCase{"ToSingleRounds", kTypeDouble, Bytes(0.1), 1, 0, 0, kTypeSingle,
                       Bytes(0.1f)},
        ConversionCase{"ToInt16LowBits", kTypeInt32, Bytes<int32_t>(70000), 1, 0, 0,
                       kTypeInt16, Bytes<int16_t>(4464)},
        ConversionCase{"ToUint16FromNegative", kTypeInt32, Bytes<int32_t>(-2), 1, 0, 0,
                       kTypeUint16, Bytes<uint16_t>(65534)},
        ConversionCase{"FromSingle", kTypeSingle, Bytes(1.5f), 2, -1, 0, kTypeInt32,
                       Bytes<int32_t>(1)},
        ConversionCase{"FromUint8", kTypeUint8, Bytes<uint8_t>(200), 1, 0, 0, kTypeInt32,
                       Bytes<int32_t>(200)},
        ConversionCase{"FromInt8", kTypeInt8, Bytes<int8_t>(-100), 1, 0, 0, kTypeInt32,
                       Bytes<int32_t>(-100)},
        ConversionCase{"FromUint16", kTypeUint16, Bytes<uint16_t>(60000), 1, 0, 0, kTypeInt32,
                       Bytes<int32_t>(60000)},
        ConversionCase{"FromUint32", kTypeUint32, Bytes<uint32_t>(4000000000u), 1, 0, 0,
                       kTypeDouble, Bytes(4000000000.0)},
        ConversionCase{"FromBoolean", kTypeBoolean, Bytes<uint8_t>(1), 1, 0, -1, kTypeDouble,
                       Bytes(0.0)},
        ConversionCase{"FromAnUnknownType", 42, Bytes<uint8_t>(7), 1, 0, 0, kTypeDouble,
                       Bytes(-0.12345678987654)},
        // Values S and U cannot hold: NaN stores 0, the rest saturate.
        ConversionCase{"NaNToInt32", kTypeDouble, Bytes(kNaN), 1, 0, 0, kTypeInt32,
                       Bytes<int32_t>(0)},
        ConversionCase{"NaNToUint32", kTypeDouble, Bytes(kNaN), 1, 0, 0, kTypeUint32,
                       Bytes<uint32_t>(0)},
        ConversionCase{"NaNToInt8", kTypeDouble, Bytes(kNaN), 1, 0, 0, kTypeInt8,
                       Bytes<int8_t>(0)},
        ConversionCase{"Pow2_31ToInt32", kTypeDouble, Bytes(2147483648.0), 1, 0, 0, kTypeInt32,
                       Bytes<int32_t>(2147483647)},
        ConversionCase{"MinusInfToInt32", kTypeDouble, Bytes(-HUGE_VAL), 1, 0, 0, kTypeInt32,
                       Bytes<int32_t>(-2147483647 - 1)},
        ConversionCase{"Pow2_32ToUint32", kTypeDouble, Bytes(4294967296.0), 1, 0, 0, kTypeUint32,
                       Bytes<uint32_t>(4294967295u)},
        ConversionCase{"Big1e300ToUint8", kTypeDouble, Bytes(1e300), 1, 0, 0, kTypeUint8,
                       Bytes<uint8_t>(255)},
        ConversionCase{"Minus1e300ToUint32", kTypeDouble, Bytes(-1e300), 1, 0, 0, kTypeUint32,
                       Bytes<uint32_t>(2147483648u)}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(LoggingTest, UnknownLoggedTypeLeavesTheElementAlone) {
  // An element size of 0 holds nothing; the row still advances.
  const DataTypeConvert convert{1, 12, kTypeDouble, 1.0, 0, 0.0};
  LogVar* var = NewScalar(70.0, 0.2, 1000, 1, 12, &convert);
  ASSERT_NE(var, nullptr);
  const double v = 1.0;
  rt_AppendLogVarSample(var, &v);
  // With no element bytes there is nothing in the buffer to compare, so the row counter is the
  // only evidence that the append ran.
  EXPECT_EQ(var->nextRow, 1);
}

TEST_F(LoggingTest, SegmentsFillOneRowInListOrder) {
  const int32_t dims[1] = {3};
  LogVarSettings row;
  row.name = "s";
  row.nCols = 3;
  row.dimensions = dims;
  row.decimation = 2;
  LogVar* var = NewVar(row);
  ASSERT_NE(var, nullptr);
  double a[2] = {1.0, 2.0};
  double b[1] = {3.0};
  const void* segments[2] = {a, b};
  // Counts are in elements and together make up the 3 columns of one row: two from a, then one
  // from b.
  const int32_t counts[2] = {2, 1};
  rt_AppendLogVarSegments(var, segments, counts, 2);
  // A value that must never appear in the buffer: if the second call were not skipped, 9.0 would
  // show up in the second row.
  a[0] = 9.0;
  rt_AppendLogVarSegments(var, segments, counts, 2);  // skipped by the decimation
  a[0] = 4.0;
  rt_AppendLogVarSegments(var, segments, counts, 2);
  EXPECT_EQ(var->nextRow, 2);
  const double expected[6] = {1.0, 2.0, 3.0, 4.0, 2.0, 3.0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(ElementAt<double>(var->realData, k), expected[k]) << k;
  }

  row.name = "sc";
  row.dataTypeId = kTypeSingle;
  row.isComplex = 1;
  row.decimation = 1;
  LogVar* cplx = NewVar(row);
  ASSERT_NE(cplx, nullptr);
  const float p[4] = {1.0f, -1.0f, 2.0f, -2.0f};
  const float q[2] = {3.0f, -3.0f};
  const void* parts[2] = {p, q};
  // The same counts serve here because a count covers complex elements, not floats: p holds 4
  // floats but 2 pairs, q holds 1 pair.
  rt_AppendLogVarSegments(cplx, parts, counts, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ElementAt<float>(cplx->realData, k), static_cast<float>(k + 1));
    EXPECT_EQ(ElementAt<float>(cplx->imagData, k), -static_cast<float>(k + 1));
  }
}


using LogVarDeathTest = LoggingTest;

TEST_F(LogVarDeathTest, FailedGrowthEndsTheProcess) {
  // In this style GoogleTest starts the test program again for the child, which runs this test
  // from its beginning and so builds its own variable before reaching the statement under test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LogVar* var = NewScalar(70.0, 0.0, 0, 1, kTypeInt16);
  ASSERT_NE(var, nullptr);
  const int16_t value = 1;
  // An int16 row takes 2 bytes, and growth to 1 + 1024 rows asks for 1025 * 2 = 2050. The sizes
  // reported are those before the failed growth. The text has to be escaped before matching
  // because it contains characters such as * and . that mean something in a regular expression.
  const std::string expected =
      "*** Memory allocation error.\n"
      "    varName          = rt_sig\n"
      "    nRows            = 1\n"
      "    nCols            = 1\n"
      "    elementSize      = 2\n"
      "    Current Size     = 2\n"
      "    Failed resize    = 2050\n\n";
  // The failure is armed inside the statement, so it takes effect in the child and leaves the seam
  // of the parent process alone. The anchors ^ and $ demand that the report is the whole of
  // standard error, with nothing before or after it.
  EXPECT_EXIT(
      {
        rt_AllocFailNth(1);
        rt_AppendLogVarSample(var, &value);
      },
      testing::ExitedWithCode(1), "^" + EscapeForRegex(expected) + "$");
}

TEST_F(LogVarDeathTest, FailedGrowthOfAComplexVariableNamesThePart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int32_t dims[1] = {2};
  LogVarSettings growing;
  // Zero step, zero sample time and no row limit give a buffer that starts at one row and grows,
  // so the very first append already needs memory.
  growing.stepSize = 0.0;
  growing.name = "z";
  growing.isComplex = 1;
  growing.nCols = 2;
  growing.dimensions = dims;
  growing.rowLimit = 0;
  growing.sampleTime = 0.0;
  LogVar* var = NewVar(growing);
  ASSERT_NE(var, nullptr);
  const double pairs[4] = {1, 2, 3, 4};
  // The sizes are those of one part, not of both together: 1 * 2 * 8 = 16 bytes now and 1025 * 16
  // = 16400 wanted. Both failures below share this text.
  const std::string block =
      "    nRows            = 1\n"
      "    nCols            = 2\n"
      "    elementSize      = 8\n"
      "    Current Size     = 16\n"
      "    Failed resize    = 16400\n\n";
  EXPECT_EXIT(
      {
        rt_AllocFailNth(1);
        rt_AppendLogVarSample(var, pairs);
      },
      testing::ExitedWithCode(1),
      "^" + EscapeForRegex("*** Memory allocation error.\n    varName          = rt_z (real part)\n" +
                           block) +
          "$");
  // Letting one call through allows the real part to grow and fails the imaginary one, which the
  // report calls the complex part. It still shows 1 row and 16 bytes although the real buffer is
  // already larger, so the row count must not be updated between the two.
  EXPECT_EXIT(
      {
        rt_AllocFailNth(2);
        rt_AppendLogVarSample(var, pairs);
      },
      testing::ExitedWithCode(1),
      "^" + EscapeForRegex("*** Memory allocation error.\n    varName          = rt_z (complex part)\n" +
                           block) +
          "$");
}

}  // namespace
