#include "tools/kavreader/kav_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/kav_seed.h"
#include "tests/tools/kav_test_writer.h"

namespace {

using kavtest::Spec;

KavFile Decode(const std::vector<uint8_t>& bytes, const std::string& seedName) {
  kav_SaveSeed(seedName, bytes);
  KavFile file;
  const KavError error = kav_ReadBuffer(bytes.data(), bytes.size(), &file);
  EXPECT_EQ(error.kind, kKavOk) << kav_FormatError(error);
  return file;
}

const KavMatrix* Find(const KavFile& file, const std::string& path) {
  std::string error;
  const KavPathTarget target = kav_FindPath(file, path, &error);
  EXPECT_NE(target.matrix, nullptr) << path << ": " << error;
  return target.matrix;
}

std::vector<double> Values(const KavData& data) {
  std::vector<double> values;
  EXPECT_TRUE(kav_ValuesAsDoubles(data, &values));
  return values;
}

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(KavReader, DefaultRunFileHasTheDocumentedLayout) {
  const std::vector<uint8_t> bytes = kavtest::DefaultRunFile();
  ASSERT_EQ(bytes.size(), 3000u);
  // The writer of these tests must itself match the layout byte for byte.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 19), "KAVREN 5.0 KAV-file");
  EXPECT_EQ(std::string(bytes.begin() + 19, bytes.begin() + 124), std::string(105, ' '));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 124, bytes.begin() + 128),
            (std::vector<uint8_t>{0x00, 0x01, 0x49, 0x4D}));
  const std::vector<std::pair<size_t, uint32_t>> words = {
      {128, 14}, {132, 2864}, {136, 6}, {140, 8}, {144, 6}, {148, 0}, {152, 5}, {156, 8},
      {160, 351}, {164, 1}, {168, 1}, {172, 7}, {184, 9}, {188, 2808}};
  for (const auto& [at, value] : words) EXPECT_EQ(WordAt(bytes, at), value) << "offset " << at;
  EXPECT_EQ(std::string(bytes.begin() + 176, bytes.begin() + 184), std::string("rt_tout\0", 8));

  const KavFile file = Decode(bytes, "reader_default_run");
  EXPECT_EQ(file.header.text, "KAVREN 5.0 KAV-file" + std::string(105, ' '));
  EXPECT_EQ(file.header.version, kKavVersion);
  EXPECT_EQ(file.header.endianIndicator, kKavEndianIndicator);
  EXPECT_FALSE(file.header.bigEndian);
  ASSERT_EQ(file.variables.size(), 1u);
  const KavMatrix& tout = file.variables[0];
  EXPECT_EQ(tout.name, "rt_tout");
  EXPECT_EQ(tout.offset, 128u);
  EXPECT_EQ(tout.contentSize, 2864u);
  EXPECT_EQ(tout.flags, 6u);
  EXPECT_EQ(tout.arrayClass, kKavClassDouble);
  EXPECT_FALSE(tout.logical);
  EXPECT_FALSE(tout.complex);
  EXPECT_EQ(tout.dimensions, (std::vector<int32_t>{351, 1}));
  EXPECT_EQ(tout.real.elementType, kKavDouble);
  EXPECT_EQ(tout.real.offset, 184u);
  EXPECT_EQ(tout.real.bytes.size(), 2808u);
  EXPECT_EQ(tout.imag.elementType, 0);
  EXPECT_EQ(Values(tout.real), kavtest::DefaultTimes());
  EXPECT_EQ(kav_DataBytes(tout), 2808u);
}

TEST(KavReader, EveryClassDecodesToItsValues) {
  const KavFile file = Decode(kavtest::File(kavtest::RichVariables()), "reader_rich");
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t type;
    std::vector<int32_t> dims;
    std::vector<double> values;
    bool smallForm;
  };
  const std::vector<Case> cases = {
      {"v_single", 7, kKavSingle, {1, 1}, {1.5}, true},
      {"v_int8", 8, kKavInt8, {1, 5}, {-128, -1, 0, 1, 127}, false},
      {"v_uint8", 9, kKavUint8, {1, 3}, {0, 7, 255}, true},
      {"v_int16", 10, kKavInt16, {3, 1}, {-32768, 2, 32767}, false},
      {"v_uint16", 11, kKavUint16, {1, 2}, {1, 65535}, true},
      {"v_int32", 12, kKavInt32, {1, 1}, {-2147483648.0}, true},
      {"v_uint32", 13, kKavUint32, {2, 1}, {4294967295.0, 3}, false},
      {"v_int64", 14, kKavInt64, {2, 1}, {-9223372036854775808.0, 9223372036854775807.0}, false},
      {"v_uint64", 15, kKavUint64, {1, 1}, {18446744073709551615.0}, false},
      {"v_bool", 521, kKavUint8, {3, 1}, {1, 0, 1}, true},
      {"v_empty", 6, kKavDouble, {0, 0}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KavMatrix* m = Find(file, c.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, c.flags);
    EXPECT_EQ(m->logical, (c.flags & kKavLogicalBit) != 0);
    EXPECT_EQ(m->real.elementType, c.type);
    EXPECT_EQ(m->real.smallForm, c.smallForm);
    EXPECT_EQ(m->dimensions, c.dims);
    EXPECT_EQ(Values(m->real), c.values);
  }
  int64_t extremes[2];
  const KavMatrix* i64 = Find(file, "v_int64");
  ASSERT_EQ(i64->real.bytes.size(), sizeof extremes);
  std::memcpy(extremes, i64->real.bytes.data(), sizeof extremes);
  EXPECT_EQ(extremes[0], INT64_MIN);
  EXPECT_EQ(extremes[1], INT64_MAX);
}

TEST(KavReader, ComplexCharactersAndMatrixSamples) {
  const KavFile file = Decode(kavtest::File(kavtest::RichVariables()), "reader_rich_again");
  const KavMatrix* cplx = Find(file, "v_cplx");
  EXPECT_TRUE(cplx->complex);
  EXPECT_EQ(cplx->flags, 6u | kKavComplexBit);
  EXPECT_EQ(Values(cplx->real), (std::vector<double>{1.0, -2.5}));
  EXPECT_EQ(cplx->imag.elementType, kKavDouble);
  const std::vector<double> imag = Values(cplx->imag);
  ASSERT_EQ(imag.size(), 2u);
  EXPECT_EQ(imag[0], 0.5);
  EXPECT_TRUE(std::signbit(imag[1]));
  EXPECT_EQ(kav_DataBytes(*cplx), 32u);

  const KavMatrix* samples = Find(file, "rt_sigs.signals[1].values");
  EXPECT_EQ(samples->dimensions, (std::vector<int32_t>{2, 2, 4}));
  EXPECT_EQ(samples->real.bytes.size(), 128u);
  const KavMatrix* style = Find(file, "rt_sigs.signals[1].plotStyle");
  EXPECT_EQ(style->dimensions, (std::vector<int32_t>{2, 2, 1}));

  const KavMatrix* label = Find(file, "rt_sigs.signals[0].label");
  EXPECT_EQ(label->arrayClass, kKavClassChar);
  EXPECT_EQ(label->dimensions, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(kav_CharText(*label), "x1");
  EXPECT_TRUE(label->real.smallForm);
  const KavMatrix* empty = Find(file, "rt_sigs.signals[1].label");
  EXPECT_EQ(empty->dimensions, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(empty->real.bytes.empty());
  EXPECT_EQ(kav_CharText(*Find(file, "rt_sigs.blockName")), "tavrin/Scope");
}

TEST(KavReader, CharactersAboveAsciiComeBackAsTheirBytes) {
  const std::string text = "a\xE9z";
  const Spec spec = kavtest::Chars("label", text);
  uint16_t codes[3];
  std::memcpy(codes, spec.real.data(), sizeof codes);
  EXPECT_EQ(codes[1], 0xFFE9);
  const KavFile file = Decode(kavtest::File({spec}), "reader_high_chars");
  EXPECT_EQ(kav_CharText(file.variables[0]), text);
}

TEST(KavReader, StructsWithEveryOptionalField) {
  const KavFile file = Decode(kavtest::File(kavtest::RichVariables()), "reader_structs");
  const KavMatrix* sigs = Find(file, "rt_sigs");
  EXPECT_EQ(sigs->flags, 2u);
  EXPECT_EQ(sigs->fieldNameLength, 64);
  EXPECT_EQ(sigs->fieldNames, (std::vector<std::string>{"time", "signals", "blockName"}));
  ASSERT_EQ(sigs->fieldValues.size(), 3u);
  const KavMatrix* signals = Find(file, "rt_sigs.signals");
  EXPECT_EQ(signals->dimensions, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(signals->fieldNames,
            (std::vector<std::string>{"values", "dimensions", "label", "title", "plotStyle"}));
  ASSERT_EQ(signals->fieldValues.size(), 10u);
  EXPECT_EQ(kav_CharText(*Find(file, "rt_sigs.signals[1].title")), "B");
  EXPECT_EQ(Values(Find(file, "rt_sigs.signals[1].dimensions")->real), (std::vector<double>{2, 2}));
  EXPECT_EQ(kav_FieldValue(*signals, 1, "title"), Find(file, "rt_sigs.signals[1].title"));
  EXPECT_EQ(kav_FieldValue(*signals, 2, "title"), nullptr);
  EXPECT_EQ(kav_FieldValue(*signals, 0, "blockName"), nullptr);

  const KavMatrix* inRef = Find(file, "rt_xout.signals.inReferencedModel");
  EXPECT_EQ(inRef->flags, 6u | kKavLogicalBit);
  EXPECT_EQ(Values(inRef->real), (std::vector<double>{1}));
  EXPECT_EQ(kav_CharText(*Find(file, "rt_xout.signals[0].blockName")), "tavrin/Sub");
  const KavMatrix* noTime = Find(file, "rt_xout.time");
  EXPECT_EQ(noTime->dimensions, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(noTime->real.elementType, kKavDouble);

  const KavMatrix* none = Find(file, "rt_none.signals");
  EXPECT_EQ(none->dimensions, (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(none->fieldNames.empty());
  EXPECT_TRUE(none->fieldValues.empty());

  std::string error;
  const KavPathTarget element = kav_FindPath(file, "rt_sigs.signals[1]", &error);
  EXPECT_EQ(element.matrix, signals);
  EXPECT_EQ(element.element, 1);
}

TEST(KavReader, ByteSwappedFileReadsTheSame) {
  const std::vector<Spec> variables = kavtest::RichVariables();
  const KavFile native = Decode(kavtest::File(variables, false), "reader_little");
  const KavFile swapped = Decode(kavtest::File(variables, true), "reader_big");
  EXPECT_TRUE(swapped.header.bigEndian);
  EXPECT_EQ(swapped.header.endianIndicator, kKavEndianIndicator);
  EXPECT_EQ(swapped.header.version, kKavVersion);
  EXPECT_NE(swapped.header.byteSwapped, native.header.byteSwapped);
  ASSERT_EQ(swapped.variables.size(), native.variables.size());
  // Compare every matrix, nested ones included.
  std::vector<std::pair<const KavMatrix*, const KavMatrix*>> pending;
  for (size_t i = 0; i < native.variables.size(); ++i) {
    pending.emplace_back(&native.variables[i], &swapped.variables[i]);
  }
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    SCOPED_TRACE(a->name);
    EXPECT_EQ(a->name, b->name);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->dimensions, b->dimensions);
    EXPECT_EQ(a->real.bytes, b->real.bytes);
    EXPECT_EQ(a->imag.bytes, b->imag.bytes);
    EXPECT_EQ(a->fieldNameLength, b->fieldNameLength);
    EXPECT_EQ(a->fieldNames, b->fieldNames);
    ASSERT_EQ(a->fieldValues.size(), b->fieldValues.size());
    for (size_t i = 0; i < a->fieldValues.size(); ++i) {
      pending.emplace_back(&a->fieldValues[i], &b->fieldValues[i]);
    }
  }
  EXPECT_EQ(Values(swapped.variables[0].real), (std::vector<double>{1.5}));
}

TEST(KavReader, FieldNameSlotsOfAnotherLength) {
  Spec s = kavtest::Struct("s", {1, 1}, {"a", "bb"}, {kavtest::Doubles("a", {1, 1}, {1}),
                                                    kavtest::Doubles("bb", {1, 1}, {2})});
  s.fieldNameLength = 8;
  const KavFile file = Decode(kavtest::File({s}), "reader_slot8");
  EXPECT_EQ(file.variables[0].fieldNameLength, 8);
  EXPECT_EQ(Values(Find(file, "s.bb")->real), (std::vector<double>{2}));
}

TEST(KavReader, HeaderOnlyFileHoldsNoVariables) {
  const KavFile file = Decode(kavtest::Header(), "reader_header_only");
  EXPECT_TRUE(file.variables.empty());
}

TEST(KavReader, PathLookupExplainsFailures) {
  const KavFile file = Decode(kavtest::File(kavtest::RichVariables()), "reader_paths");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nothing", "no variable named nothing"},
      {"rt_sigs.nothing", "rt_sigs has no field nothing"},
      {"rt_sigs.signals.values", "rt_sigs.signals is a struct array of 2 elements"},
      {"rt_sigs.signals[2].values", "index 2 is out of range for rt_sigs.signals (2 elements)"},
      {"rt_sigs.time.x", "rt_sigs.time is not a struct"},
      {"rt_sigs.time[0]", "rt_sigs.time is not a struct array"},
      {"rt_none.signals[0]", "index 0 is out of range"},
      {"", "expected a name at character 1"},
      {"rt_sigs.", "expected a name at character 9"},
      {"rt_sigs.signals[", "expected digits and ']'"},
      {"rt_sigs.signals[x]", "expected digits and ']'"},
      {"rt_sigs.signals[1]x", "expected '.' at character 19"},
      {"rt_sigs.signals[99999999999999999999]", "index too large"},
      {"rt_sigs]", "expected '.' at character 8"},
  };
  for (const auto& [path, message] : cases) {
    std::string error;
    const KavPathTarget target = kav_FindPath(file, path, &error);
    EXPECT_EQ(target.matrix, nullptr) << path;
    EXPECT_NE(error.find(message), std::string::npos) << path << ": " << error;
  }
}

TEST(KavReader, UnreadablePathsAreIoErrors) {
  KavFile file;
  KavError error = kav_ReadPath("/nonexistent/dir/tavrin.kav", &file);
  EXPECT_EQ(error.kind, kKavIoError);
  EXPECT_NE(error.message.find("/nonexistent/dir/tavrin.kav"), std::string::npos);
  error = kav_ReadPath("/", &file);
  EXPECT_EQ(error.kind, kKavIoError);
  EXPECT_NE(error.message.find("not a regular file"), std::string::npos);
}

}  // namespace
