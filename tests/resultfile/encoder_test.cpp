// The results-file encoder: the header, every element form and class against bytes built apart
// from it, structure variables, the size pass's refusals and every refused write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "logging/struct_log_var.h"
#include "resultfile/kav_encoder.h"
#include "tests/resultfile/hand_records.h"
#include "tests/resultfile/limited_stream.h"
#include "tests/support/kav_test_writer.h"

namespace {

// Encodes hand-built records into a stream that accepts a limited number of bytes, then compares
// the accepted bytes with ones assembled without the encoder. Encode runs the whole element writer
// and returns its result code, the computed byte count and the bytes that got through; SizePass
// runs only the size computation, with no stream. Refusals are tested on both routes: an element
// that cannot be sized must write nothing, while a write refused partway must leave an exact
// prefix.
struct Encoded {
  int rc;
  int32_t nBytes;
  std::vector<uint8_t> bytes;
};

Encoded Encode(void* record, int32_t kind, size_t limit = SIZE_MAX) {
  LimitedSink sink;
  sink.limit = limit;
  std::FILE* fp = OpenLimitedStream(&sink);
  FileItem item{kElemMatrix, 0, record};
  const int rc = rt_WriteKavItem(fp, &item, kind);
  // Closing flushes what stdio still holds, so the accepted bytes are read only afterwards.
  std::fclose(fp);
  return {rc, item.nBytes, sink.accepted};
}

Encoded EncodeVar(LogVar& var, size_t limit = SIZE_MAX) {
  // The record travels as a void pointer, so the conversion to the header type has to be made
  // here, while the compiler still knows the real type.
  return Encode(static_cast<LogVarHeader*>(&var), LOG_VAR_ITEM, limit);
}

int32_t SizePass(void* record, int32_t kind, int* rc) {
  FileItem item{kElemMatrix, 0, record};
  *rc = rt_ProcessKavItem(nullptr, &item, kind, 0);
  return item.nBytes;
}

TEST(KavHeader, IsTheTextPaddedWithSpacesThenVersionAndEndianMarks) {
  LimitedSink sink;
  std::FILE* fp = OpenLimitedStream(&sink);
  EXPECT_EQ(rt_WriteKavFileHeader(fp), 0);
  std::fclose(fp);
  EXPECT_EQ(sink.accepted, kavtest::Header());
}

TEST(KavHeader, FailsWhenAnyOfItsBytesIsRefused) {
  // The header is 128 bytes, so each limit from 0 to 127 cuts it short by at least one byte.
  for (size_t limit = 0; limit < 128; ++limit) {
    LimitedSink sink;
    sink.limit = limit;
    std::FILE* fp = OpenLimitedStream(&sink);
    EXPECT_EQ(rt_WriteKavFileHeader(fp), 1) << limit;
    std::fclose(fp);
  }
}

TEST(KavEncoder, DefaultTimeVariableMatchesTheFileTable) {
  std::vector<double> times(351);
  for (size_t i = 0; i < times.size(); ++i) times[i] = 0.2 * static_cast<double>(i);
  LogVar var = HandVar("rt_tout", kHandDouble, 351, 1, times.data());
  const Encoded out = EncodeVar(var);
  ASSERT_EQ(out.rc, 0);
  // The data takes 351 x 8 = 2808 bytes. Flags, dimensions and name take 16 each and the data's
  // tag 8, which makes 2864; the element's own 8-byte tag is not counted, hence 2872 bytes in all.
  EXPECT_EQ(out.nBytes, 2864);
  ASSERT_EQ(out.bytes.size(), 2872u);

  // The element starts at offset 128 of the file.
  for (const auto& [offset, value] : kavtest::kDefaultRunWords) {
    uint32_t word;
    std::memcpy(&word, &out.bytes[offset - 128], sizeof word);
    EXPECT_EQ(word, value) << offset;
  }
  // The explicit length of 8 keeps the padding zero in the comparison; without it the string would
  // end after seven characters.
  EXPECT_EQ(std::string(out.bytes.begin() + 48, out.bytes.begin() + 56),
            std::string("rt_tout\0", 8));
  EXPECT_EQ(std::memcmp(&out.bytes[64], times.data(), 2808), 0);
}

// Each case: the record, and the bytes an independent builder expects for it.
struct FormCase {
  const char* what;
  LogVar var;
  std::vector<uint8_t> expected;
};

// A numeric or character matrix element as the test writer builds it.
std::vector<uint8_t> Matrix(uint32_t flags, std::vector<int32_t> dims, const std::string& name,
                            int32_t type, const void* real, uint32_t size,
                            const void* imag = nullptr) {
  kavtest::TestMatrix m;
  m.flags = flags;
  m.dims = std::move(dims);
  m.name = name;
  m.dataType = type;
  m.width = 1;  // the bytes as given: the file is in this machine's order
  m.real = kavtest::Bytes(real, size);
  if (imag != nullptr) m.imag = kavtest::Bytes(imag, size);
  return kavtest::Matrix(m);
}

TEST(KavEncoder, ChoosesSmallOrNormalFormBySizeAlone) {
  static const float single = 1.5f;
  static const int16_t pair[2] = {-3, 7};
  static const int32_t i32 = -42;
  static const uint32_t u32 = 4000000000u;
  static const uint8_t flags[3] = {1, 0, 1};
  static const double re[2] = {1.0, 2.0};
  static const double im[2] = {-1.0, -2.0};
  static const uint16_t label[2] = {'a', 'b'};
  static const double one = 3.0;

  // Up to 4 bytes, the data shares an 8-byte unit with its tag; beyond that it follows the tag and
  // is padded to a multiple of 8. Names obey the same rule: 8 characters need no padding and 9
  // need 7 bytes. The class does not matter, so one int32, two int16 and two 16-bit characters all
  // come out small.
  std::vector<FormCase> cases = {
      {"1x1 single", HandVar("s", kHandSingle, 1, 1, &single),
       Matrix(7, {1, 1}, "s", 7, &single, 4)},
      {"1x2 int16", HandVar("pair", kHandInt16, 1, 2, pair), Matrix(10, {1, 2}, "pair", 3, pair, 4)},
      {"1x1 int32", HandVar("i", kHandInt32, 1, 1, &i32), Matrix(12, {1, 1}, "i", 5, &i32, 4)},
      {"1x1 uint32", HandVar("u", kHandUint32, 1, 1, &u32), Matrix(13, {1, 1}, "u", 6, &u32, 4)},
      {"2-char label", HandVar("label", kHandChar, 1, 2, label),
       Matrix(4, {1, 2}, "label", 4, label, 4)},
      {"empty label", HandVar("label", kHandChar, 0, 0, nullptr),
       Matrix(4, {0, 0}, "label", 4, nullptr, 0)},
      {"boolean", HandVar("flags", kHandBoolean, 3, 1, flags),
       Matrix(521, {3, 1}, "flags", 2, flags, 3)},
      {"complex", HandVar("z", kHandDouble, 2, 1, re, im),
       Matrix(2054, {2, 1}, "z", 9, re, 16, im)},
      {"name of 8", HandVar("eightchr", kHandDouble, 1, 1, &one),
       Matrix(6, {1, 1}, "eightchr", 9, &one, 8)},
      {"name of 9", HandVar("ninechars", kHandDouble, 1, 1, &one),
       Matrix(6, {1, 1}, "ninechars", 9, &one, 8)},
      {"name of 16", HandVar("sixteen_chars_xx", kHandDouble, 1, 1, &one),
       Matrix(6, {1, 1}, "sixteen_chars_xx", 9, &one, 8)},
  };
  for (FormCase& c : cases) {
    const Encoded out = EncodeVar(c.var);
    EXPECT_EQ(out.rc, 0) << c.what;
    EXPECT_EQ(out.bytes, c.expected) << c.what;
    EXPECT_EQ(static_cast<size_t>(out.nBytes) + 8, out.bytes.size()) << c.what;
  }
}

TEST(KavEncoder, MatrixValuedSamplesGetThreeDimensions) {
  std::vector<double> pages(2 * 3 * 4);
  for (size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<double>(i);
  LogVar var = HandVar("m", kHandDouble, 4, 6, pages.data());
  // Each of the 4 rows is one 2 x 3 sample, hence 6 columns. In the file the sample dimensions
  // come first and the sample count last, 2 x 3 x 4, and the 24 doubles keep their order.
  var.dimCount = 2;
  var.dimensions[0] = 2;
  var.dimensions[1] = 3;
  const Encoded out = EncodeVar(var);
  ASSERT_EQ(out.rc, 0);
  EXPECT_EQ(out.bytes, Matrix(6, {2, 3, 4}, "m", 9, pages.data(), 192));
}

TEST(KavEncoder, ClassesMapToTheirElementTypes) {
  // The position is the class number: class 6, the doubles above, gives element type 9, and class
  // 10, the int16 pair, gives 3.
  const int32_t expected[] = {0, -1, -1, 0, 4, 0, 9, 7, 1, 2, 3, 4, 5, 6, 12, 13, 0, 0, -1, 0};
  for (int32_t cls = 0; cls < 20; ++cls) EXPECT_EQ(rt_ClassToElementType(cls), expected[cls]) << cls;
  EXPECT_EQ(rt_ClassToElementType(-5), 0);
}

TEST(KavEncoder, RefusesInvalidItemKindsWithTheirMessages) {
  static const double one = 1.0;
  LogVar var = HandVar("x", kHandDouble, 1, 1, &one);
  struct Case {
    int32_t kind;
    const char* message;
  };
  const Case cases[] = {{0, "Unexpected itemKind = DATA_ITEM in rt_ProcessKavItem @A\n"},
                        {4, "Unexpected itemKind=4 in rt_ProcessKavItem @B\n"},
                        {-1, "Unexpected itemKind=-1 in rt_ProcessKavItem @B\n"}};
  for (const Case& c : cases) {
    FileItem item{kElemMatrix, 0, static_cast<LogVarHeader*>(&var)};
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt_ProcessKavItem(nullptr, &item, c.kind, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);

    testing::internal::CaptureStderr();
    // The writer must print the message once and write nothing, so the kind is refused before the
    // first byte goes out.
    const Encoded out = Encode(static_cast<LogVarHeader*>(&var), c.kind);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(out.rc, 1);
    EXPECT_TRUE(out.bytes.empty());
  }
}

// The buffers of these records are null: only the size pass may look at them.
TEST(KavEncoder, SizePassRefusesCountsThatDoNotFitTheirFields) {
  // A 1-character name leaves 48 bytes of content besides the data: 268435449 x 8 + 48 =
  // 2147483640 fits, and one more double gives 2147483648, one too many for a signed 32-bit count.
  // Two complex parts of 134217728 doubles take 2^30 bytes each, so only their sum is too large.
  struct Case {
    int32_t nRows;
    int32_t nCols;
    uint32_t elementSize;
    bool complex;
    int expectedRc;
  };
  // 268435449 doubles are the most whose element content still fits 2^31 - 1 bytes.
  const Case cases[] = {
      {268435449, 1, 8, false, 0},  {268435450, 1, 8, false, 1},
      {536870912, 1, 8, false, 1},  // 2^32 bytes: the 32-bit product would be 0
      {65536, 65536, 1, false, 1},  {2147483647, 2, 8, false, 1},
      {134217728, 1, 8, true, 1},   {100000000, 1, 8, true, 0},
      {-1, 1, 8, false, 1},
  };
  for (const Case& c : cases) {
    LogVar var = HandVar("x", kHandDouble, c.nRows, c.nCols, nullptr);
    // The element size is set apart from the class, so 65536 x 65536 can be tried with one byte
    // each: 2^32 bytes, which is 0 in 32 bits.
    var.elementSize = c.elementSize;
    if (c.complex) var.complexFlag = 2048;
    int rc = 0;
    const int32_t nBytes = SizePass(static_cast<LogVarHeader*>(&var), LOG_VAR_ITEM, &rc);
    EXPECT_EQ(rc, c.expectedRc) << c.nRows << " x " << c.nCols;
    if (rc == 0) {
      EXPECT_GT(nBytes, 0);
    }

    // Through the element writer a refusal writes nothing at all.
    if (rc != 0) {
      const Encoded out = EncodeVar(var);
      EXPECT_EQ(out.rc, 1);
      EXPECT_TRUE(out.bytes.empty());
    }
  }
}

// A structure variable with time and one signal of width 2 (values, dimensions, label).
struct HandStruct {
  double times[3] = {0.0, 0.5, 1.0};
  // Columns lie one after another, so 1, 2, 3 is the first column of the width-2 signal and 4, 5,
  // 6 the second.
  double values[6] = {1, 2, 3, 4, 5, 6};
  double dims[1] = {2};
  uint16_t label[3] = {'s', 'i', 'g'};
  LogVar time = HandVar("time", kHandDouble, 3, 1, times);
  LogVar value = HandVar("values", kHandDouble, 3, 2, values);
  LogVarHeader items[2] = {HandVar("dimensions", kHandDouble, 1, 1, dims),
                           HandVar("label", kHandChar, 1, 3, label)};
  StructLogVar var{};

  static constexpr char kSignalNames[3][kNameSize] = {"values", "dimensions", "label"};

  // The variable points at this object's own members, so a copy would still refer to the original;
  // use the object where it was built.
  HandStruct() {
    std::strcpy(var.name, "rt_sigs");
    var.nFields = 2;
    var.logTime = 1;
    var.timeItem = &time;
    var.signalsStruct.nFields = 3;
    var.signalsStruct.fieldNames = kSignalNames;
    var.signalsStruct.numSignals = 1;
    var.signalsStruct.valueVars = &value;
    var.signalsStruct.dimensionItems = &items[0];
    var.signalsStruct.labelItems = &items[1];
  }
};

TEST(KavEncoder, StructureVariableNestsItsFieldsInOrder) {
  HandStruct hand;
  const std::vector<uint8_t> expected = kavtest::Matrix(kavtest::Struct(
      "rt_sigs", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {3, 1}, {0.0, 0.5, 1.0}),
       kavtest::Struct("signals", {1, 1}, {"values", "dimensions", "label"},
                       {kavtest::Doubles("values", {3, 2}, {1, 2, 3, 4, 5, 6}),
                        kavtest::Doubles("dimensions", {1, 1}, {2}),
                        kavtest::Chars("label", "sig")})}));
  const Encoded out = Encode(&hand.var, STRUCT_VAR_ITEM);
  ASSERT_EQ(out.rc, 0);
  EXPECT_EQ(out.bytes, expected);
}

TEST(KavEncoder, SignalsWithoutSignalsWriteDimensionsOneByZero) {
  // The signals part is left at zero: no field names and no signals, which is written as a 1 x 0
  // structure.
  StructLogVar var{};
  std::strcpy(var.name, "none");
  var.nFields = 2;
  LogVarHeader placeholder = HandVar("time", kHandDouble, 0, 0, nullptr);
  // No dimensions at all: the time field is still written, as an empty 0 x 0 matrix.
  placeholder.dimCount = 0;
  var.timeItem = &placeholder;

  const std::vector<uint8_t> expected = kavtest::Matrix(kavtest::Struct(
      "none", {1, 1}, {"time", "signals"},
      {kavtest::Doubles("time", {0, 0}, {}), kavtest::Struct("signals", {1, 0}, {}, {})}));
  const Encoded out = Encode(&var, STRUCT_VAR_ITEM);
  ASSERT_EQ(out.rc, 0);
  EXPECT_EQ(out.bytes, expected);
}

TEST(KavEncoder, NestedSizeOverflowIsRefusedBeforeAnythingIsWritten) {
  HandStruct hand;
  hand.value.nRows = 200000000;  // 1.6e9 bytes of values: each part fits, the struct does not
  hand.value.nCols = 1;
  // Another 8e8 bytes of time bring the total to 2.4e9, past 2^31 - 1. The data pointers are null,
  // so a writer that started before sizing the whole structure would have nothing to read.
  hand.time.nRows = 100000000;
  hand.time.realData = nullptr;
  hand.value.realData = nullptr;
  const Encoded out = Encode(&hand.var, STRUCT_VAR_ITEM);
  EXPECT_EQ(out.rc, 1);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(KavEncoder, EveryRefusedWriteFailsTheElementAndLeavesAPrefix) {
  HandStruct hand;
  const Encoded full = Encode(&hand.var, STRUCT_VAR_ITEM);
  ASSERT_EQ(full.rc, 0);
  for (size_t limit = 0; limit < full.bytes.size(); ++limit) {
    const Encoded cut = Encode(&hand.var, STRUCT_VAR_ITEM, limit);
    EXPECT_EQ(cut.rc, 1) << limit;
    ASSERT_EQ(cut.bytes.size(), limit);
    EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), full.bytes.begin())) << limit;
  }
  // A limit equal to the full size succeeds, which shows that the loop failed for the missing
  // bytes alone.
  EXPECT_EQ(Encode(&hand.var, STRUCT_VAR_ITEM, full.bytes.size()).rc, 0);
}

}  // namespace
