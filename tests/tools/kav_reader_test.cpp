// The results-file reader on sound files: layout, every class, structs, byte order, paths.
#include "tools/kavreader/kav_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/kav_decoded.h"
#include "tests/support/kav_seed.h"
#include "tests/support/kav_test_writer.h"
#include "tests/support/test_files.h"

namespace {

using kavtest::TestMatrix;

// A file's bytes and the open view of them, which points into the bytes.
struct Opened {
  // The views in file point into this storage, so the vector may be edited in place but must not
  // grow or be reassigned while they are in use.
  std::vector<uint8_t> bytes;
  KavFileView file;
};

// Opens bytes built by a test and hands back the owner of both bytes and view. The bytes move into
// their heap object before the open, so the pointers in the view stay good when the owner is
// returned. A failed open is a non-fatal failure: the caller still gets the object and goes on.
std::unique_ptr<Opened> Decode(std::vector<uint8_t> bytes, const std::string& seedName) {
  // Saved before the move below, which leaves the parameter without its contents.
  kav_SaveSeed(seedName, bytes);
  auto opened = std::make_unique<Opened>();
  opened->bytes = std::move(bytes);
  const KavError error = kav_OpenBuffer(opened->bytes.data(), opened->bytes.size(), &opened->file);
  EXPECT_EQ(error.kind, kKavOk) << kav_FormatError(error);
  return opened;
}

// Looks a path up and fails the test, without ending it, when nothing is found. The matrix
// returned points into the file's bytes, so the Opened must outlive it. For a path that ends in an
// index the element number is dropped: "rt_sigs.signals[1]" would give the whole struct array.
KavMatrixView Find(const KavFileView& file, const std::string& path) {
  KavError error;
  const KavViewTarget target = kav_FindPath(file, path, &error);
  EXPECT_TRUE(target.found) << path << ": " << error.message;
  return target.matrix;
}

// Walks the top-level matrices from the end of the header, each one's end being the start of the
// next, until kav_MatrixAt refuses. In the default run file that is one step, from 128 to 3000,
// the file's size.
std::vector<KavMatrixView> Variables(const KavFileView& file) {
  std::vector<KavMatrixView> variables;
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) variables.push_back(m);
  return variables;
}

// The same walk inside one struct. It must stop at s.end, as the bytes after it may hold the next
// matrix of the file. Fields come element by element: a 1 x 2 struct array with 5 field names
// gives 10 matrices.
std::vector<KavMatrixView> Fields(const KavFileView& file, const KavMatrixView& s) {
  std::vector<KavMatrixView> fields;
  KavMatrixView m;
  for (size_t at = s.firstField; at < s.end && kav_MatrixAt(file, at, &m); at = m.end) fields.push_back(m);
  return fields;
}

// The names in the order of their slots, copied out of the file. An array of structs holds them
// once, however many elements it has.
std::vector<std::string> FieldNames(const KavMatrixView& s) {
  std::vector<std::string> names;
  for (size_t f = 0; f < s.fieldCount; ++f) names.emplace_back(kav_FieldName(s, f));
  return names;
}

// Reads values of whatever stored type as doubles, which is convenient to compare but rounds
// 64-bit integers beyond 2^53.
std::vector<double> Values(const KavDataView& data) {
  std::vector<double> values;
  for (uint64_t i = 0; i < kav_ValueCount(data); ++i) values.push_back(kav_DoubleAt(data, i));
  return values;
}

// Puts a word together from its low byte up, so the result does not depend on this machine's byte
// order: 00 01 49 4D gives 0x4D490100. Widening to uint32_t before the shift keeps a high byte of
// 0x80 or more out of the sign bit of an int. The caller must see that at + 3 lies within b.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Pins the raw bytes first and the reader's view of them second, so that the test writer and the
// reader cannot agree on a wrong layout.
TEST(KavReader, DefaultRunFileHasTheDocumentedLayout) {
  const std::vector<uint8_t> bytes = kavtest::DefaultRunFile();
  // Fatal, because the fixed offsets below index the bytes unchecked. The size is 128 bytes of
  // header, 8 of matrix tag and 2864 of content.
  ASSERT_EQ(bytes.size(), 3000u);
  // The writer of these tests must itself match the layout byte for byte.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 19), "KAVREN 5.0 KAV-file");
  // Spaces pad the 19 characters of text to 124 bytes, and the version and the byte-order mark
  // fill the last four of the header.
  EXPECT_EQ(std::string(bytes.begin() + 19, bytes.begin() + 124), std::string(105, ' '));
  // Low byte first: the version 0x0100, then the indicator 0x4D49.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 124, bytes.begin() + 128),
            (std::vector<uint8_t>{0x00, 0x01, 0x49, 0x4D}));
  for (const auto& [at, value] : kavtest::kDefaultRunWords) {
    EXPECT_EQ(WordAt(bytes, at), value) << "offset " << at;
  }
  // The explicit length keeps the final zero in the comparison. It pads the 7 characters of the
  // name to 8, so that the data tag falls on offset 184.
  EXPECT_EQ(std::string(bytes.begin() + 176, bytes.begin() + 184), std::string("rt_tout\0", 8));

  const auto opened = Decode(bytes, "reader_default_run");
  const KavFileView& file = opened->file;
  EXPECT_EQ(file.header.text, "KAVREN 5.0 KAV-file" + std::string(105, ' '));
  EXPECT_EQ(file.header.version, kKavVersion);
  EXPECT_EQ(file.header.endianIndicator, kKavEndianIndicator);
  EXPECT_FALSE(file.header.bigEndian);
  EXPECT_EQ(file.variableCount, 1u);
  const std::vector<KavMatrixView> variables = Variables(file);
  ASSERT_EQ(variables.size(), 1u);
  const KavMatrixView& tout = variables[0];
  EXPECT_EQ(tout.name, "rt_tout");
  EXPECT_EQ(tout.offset, 128u);
  EXPECT_EQ(tout.contentSize, 2864u);
  // The end counts the tag as well as the content: 128 + 8 + 2864 = 3000.
  EXPECT_EQ(tout.end, 3000u);
  EXPECT_EQ(tout.flags, 6u);
  EXPECT_EQ(tout.arrayClass, kKavClassDouble);
  EXPECT_FALSE(tout.logical);
  EXPECT_FALSE(tout.complex);
  EXPECT_EQ(kav_Dimensions(tout), (std::vector<int32_t>{351, 1}));
  EXPECT_EQ(tout.real.elementType, kKavDouble);
  EXPECT_EQ(tout.real.offset, 184u);
  // 351 doubles of 8 bytes are 2808 bytes; from 192 they run exactly to the end of the file at
  // 3000.
  EXPECT_EQ(tout.real.size, 2808u);
  // Comparing addresses shows that the view refers to the file's own bytes and holds no copy. The
  // values start 8 bytes after their tag at 184.
  EXPECT_EQ(tout.real.bytes, file.bytes + 192);
  // A matrix without an imaginary part leaves this view with element type 0, which is how a caller
  // can tell that it is absent.
  EXPECT_EQ(tout.imag.elementType, 0);
  EXPECT_EQ(Values(tout.real), kavtest::DefaultTimes());
  EXPECT_EQ(kav_DataBytes(file, tout), 2808u);
}

// Runs one table over numeric classes, with extremes of their ranges, a logical array and an empty
// one.
TEST(KavReader, EveryClassDecodesToItsValues) {
  const auto opened = Decode(kavtest::File(kavtest::RichVariables()), "reader_rich");
  const KavFileView& file = opened->file;
  struct Case {
    const char* name;
    // The whole flags word: 521 is 9, the class of v_uint8, with the logical bit of 512 added.
    uint32_t flags;
    int32_t type;
    std::vector<int32_t> dims;
    std::vector<double> values;
    // Whether the values take four bytes or fewer. Three uint8 or two uint16 do, five int8 do not,
    // and no values at all count as small.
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
    const KavMatrixView m = Find(file, c.name);
    EXPECT_EQ(m.flags, c.flags);
    EXPECT_EQ(m.logical, (c.flags & kKavLogicalBit) != 0);
    EXPECT_EQ(m.real.elementType, c.type);
    EXPECT_EQ(m.real.smallForm, c.smallForm);
    EXPECT_EQ(kav_Dimensions(m), c.dims);
    // This comparison is exact except for the 64-bit classes: 9223372036854775807.0 is itself
    // rounded to 2^63, so a reader that lost the low bits would still pass here.
    EXPECT_EQ(Values(m.real), c.values);
  }
  // 64-bit integers come back whole, not through a double.
  const KavMatrixView i64 = Find(file, "v_int64");
  // The kind tells a caller which member to read: s for signed values and u for unsigned ones.
  EXPECT_EQ(kav_ValueAt(i64.real, 0).kind, KavValue::kSigned);
  EXPECT_EQ(kav_ValueAt(i64.real, 0).s, INT64_MIN);
  EXPECT_EQ(kav_ValueAt(i64.real, 1).s, INT64_MAX);
  const KavMatrixView u64 = Find(file, "v_uint64");
  EXPECT_EQ(kav_ValueAt(u64.real, 0).kind, KavValue::kUnsigned);
  EXPECT_EQ(kav_ValueAt(u64.real, 0).u, UINT64_MAX);
}

// Covers what the numeric table leaves out: an imaginary part, more than two dimensions, and text
// both short and empty.
TEST(KavReader, ComplexCharactersAndMatrixSamples) {
  const auto opened = Decode(kavtest::File(kavtest::RichVariables()), "reader_rich_again");
  const KavFileView& file = opened->file;
  const KavMatrixView cplx = Find(file, "v_cplx");
  EXPECT_TRUE(cplx.complex);
  EXPECT_EQ(cplx.flags, 6u | kKavComplexBit);
  EXPECT_EQ(Values(cplx.real), (std::vector<double>{1.0, -2.5}));
  EXPECT_EQ(cplx.imag.elementType, kKavDouble);
  const std::vector<double> imag = Values(cplx.imag);
  ASSERT_EQ(imag.size(), 2u);
  EXPECT_EQ(imag[0], 0.5);
  // The sign is read from its bit, since -0.0 and 0.0 compare equal and a lost sign would go
  // unseen.
  EXPECT_TRUE(std::signbit(imag[1]));
  // Both parts count: two real and two imaginary doubles, 4 x 8 bytes.
  EXPECT_EQ(kav_DataBytes(file, cplx), 32u);

  const KavMatrixView samples = Find(file, "rt_sigs.signals[1].values");
  EXPECT_EQ(kav_Dimensions(samples), (std::vector<int32_t>{2, 2, 4}));
  // 2 x 2 x 4 is 16 doubles, or 128 bytes.
  EXPECT_EQ(samples.real.size, 128u);
  const KavMatrixView style = Find(file, "rt_sigs.signals[1].plotStyle");
  // A last dimension of 1 is kept as it is stored and not dropped.
  EXPECT_EQ(kav_Dimensions(style), (std::vector<int32_t>{2, 2, 1}));

  const KavMatrixView label = Find(file, "rt_sigs.signals[0].label");
  EXPECT_EQ(label.arrayClass, kKavClassChar);
  EXPECT_EQ(kav_Dimensions(label), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(kav_CharText(label), "x1");
  // Characters are stored as 16-bit codes, so "x1" takes four bytes and just fits the small form.
  EXPECT_TRUE(label.real.smallForm);
  const KavMatrixView empty = Find(file, "rt_sigs.signals[1].label");
  EXPECT_EQ(kav_Dimensions(empty), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(empty.real.size, 0u);
  EXPECT_EQ(kav_CharText(Find(file, "rt_sigs.blockName")), "tavrin/Scope");
}

// Text goes out as 16-bit codes and must come back as the bytes it was made of, including bytes
// that a signed char holds as negative numbers.
TEST(KavReader, CharactersAboveAsciiComeBackAsTheirBytes) {
  const std::string text = "a\xE9z";
  const TestMatrix def = kavtest::Chars("label", text);
  uint16_t codes[3];
  std::memcpy(codes, def.real.data(), sizeof codes);
  // The byte 0xE9 is -23 as a signed char, and widening it to 16 bits extends the sign to 0xFFE9.
  // The reader has to undo that.
  EXPECT_EQ(codes[1], 0xFFE9);
  const auto opened = Decode(kavtest::File({def}), "reader_high_chars");
  EXPECT_EQ(kav_CharText(Variables(opened->file)[0]), text);

  // The edges of the widened range, and the codes on either side that no byte gives.
  const std::vector<uint16_t> edges = {0x007F, 0x0080, 0x00FF, 0x0100, 0xFF7F, 0xFF80, 0xFFFF};
  // The codes are written as numbers, because Chars takes text and not codes. 0x007F, 0x0080 and
  // 0x00FF stand for their low byte, and so do 0xFF80 and 0xFFFF; 0x0100 and 0xFF7F, one step
  // outside those ranges, become '?'.
  const auto coded = Decode(kavtest::File({kavtest::Numeric<uint16_t>("c", 4, 4, {1, 7}, edges)}),
                            "reader_char_edges");
  EXPECT_EQ(kav_CharText(Variables(coded->file)[0]), std::string("\x7F\x80\xFF??\x80\xFF"));
}

// Follows nested structs in two ways, by path and by kav_FieldValue, and checks both against the
// order in which the fields lie in the file.
TEST(KavReader, StructsWithEveryOptionalField) {
  const auto opened = Decode(kavtest::File(kavtest::RichVariables()), "reader_structs");
  const KavFileView& file = opened->file;
  const KavMatrixView sigs = Find(file, "rt_sigs");
  EXPECT_EQ(sigs.flags, 2u);
  EXPECT_EQ(sigs.fieldNameLength, 64);
  EXPECT_EQ(FieldNames(sigs), (std::vector<std::string>{"time", "signals", "blockName"}));
  ASSERT_EQ(Fields(file, sigs).size(), 3u);
  const KavMatrixView signals = Find(file, "rt_sigs.signals");
  EXPECT_EQ(kav_Dimensions(signals), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(FieldNames(signals),
            (std::vector<std::string>{"values", "dimensions", "label", "title", "plotStyle"}));
  const std::vector<KavMatrixView> fields = Fields(file, signals);
  // Two elements of five fields each. The count is fatal, as fields[8] is read below.
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(kav_CharText(Find(file, "rt_sigs.signals[1].title")), "B");
  EXPECT_EQ(Values(Find(file, "rt_sigs.signals[1].dimensions").real), (std::vector<double>{2, 2}));
  KavMatrixView title;
  ASSERT_TRUE(kav_FieldValue(file, signals, 1, "title", &title));
  // Element 1, field 3: 1 x 5 + 3 = 8 in the order of the walk.
  EXPECT_EQ(title.offset, fields[8].offset);
  EXPECT_EQ(title.offset, Find(file, "rt_sigs.signals[1].title").offset);
  // The elements are 0 and 1, so 2 is one past the last. The next line asks for a name that
  // belongs to the enclosing struct, which must not be found either.
  EXPECT_FALSE(kav_FieldValue(file, signals, 2, "title", &title));
  EXPECT_FALSE(kav_FieldValue(file, signals, 0, "blockName", &title));
  EXPECT_EQ(kav_FieldIndex(signals, "plotStyle"), 4);
  // Names are matched with regard to case, and -1 says that there is no such field.
  EXPECT_EQ(kav_FieldIndex(signals, "plotstyle"), -1);

  // A struct array of one element may be passed through without an index; [0], used below for
  // blockName, leads to the same place.
  const KavMatrixView inRef = Find(file, "rt_xout.signals.inReferencedModel");
  EXPECT_EQ(inRef.flags, 6u | kKavLogicalBit);
  EXPECT_EQ(Values(inRef.real), (std::vector<double>{1}));
  EXPECT_EQ(kav_CharText(Find(file, "rt_xout.signals[0].blockName")), "tavrin/Sub");
  const KavMatrixView noTime = Find(file, "rt_xout.time");
  EXPECT_EQ(kav_Dimensions(noTime), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(noTime.real.elementType, kKavDouble);

  // A struct may have no elements and no field names at once; the walk over its fields must then
  // end before it takes the matrix that follows.
  const KavMatrixView none = Find(file, "rt_none.signals");
  EXPECT_EQ(kav_Dimensions(none), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(none.fieldCount, 0u);
  EXPECT_TRUE(Fields(file, none).empty());

  KavError error;
  // A path that ends in an index yields the matrix of the whole array together with the element
  // number, as one element has no matrix of its own.
  const KavViewTarget element = kav_FindPath(file, "rt_sigs.signals[1]", &error);
  EXPECT_EQ(element.matrix.offset, signals.offset);
  EXPECT_EQ(element.element, 1);
}

// Writes the same variables in both byte orders and expects equal results all the way down,
// offsets included.
TEST(KavReader, ByteSwappedFileReadsTheSame) {
  const std::vector<TestMatrix> variables = kavtest::RichVariables();
  const auto nativeOpened = Decode(kavtest::File(variables, false), "reader_little");
  const auto swappedOpened = Decode(kavtest::File(variables, true), "reader_big");
  const KavFileView& native = nativeOpened->file;
  const KavFileView& swapped = swappedOpened->file;
  EXPECT_TRUE(swapped.header.bigEndian);
  // The indicator is compared after it was put in order, so it reads alike in both files.
  EXPECT_EQ(swapped.header.endianIndicator, kKavEndianIndicator);
  EXPECT_EQ(swapped.header.version, kKavVersion);
  // bigEndian describes the file and byteSwapped relates it to this machine, so exactly one of the
  // two files is swapped, whichever order the machine has.
  EXPECT_NE(swapped.header.byteSwapped, native.header.byteSwapped);
  const std::vector<KavMatrixView> a0 = Variables(native), b0 = Variables(swapped);
  ASSERT_EQ(a0.size(), b0.size());
  // Compare every matrix, nested ones included, value by value in this machine's order.
  std::vector<std::pair<KavMatrixView, KavMatrixView>> pending;
  // A list of pairs still to compare takes the place of recursion; the order in which they are
  // visited does not matter.
  for (size_t i = 0; i < a0.size(); ++i) pending.emplace_back(a0[i], b0[i]);
  while (!pending.empty()) {
    // This copies the pair. A reference into the vector would dangle after pop_back.
    const auto [a, b] = pending.back();
    pending.pop_back();
    SCOPED_TRACE(std::string(a.name));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(kav_Dimensions(a), kav_Dimensions(b));
    EXPECT_EQ(a.offset, b.offset);
    // Fatal, as the loop indexes both views with one count.
    ASSERT_EQ(kav_ValueCount(a.real), kav_ValueCount(b.real));
    for (uint64_t i = 0; i < kav_ValueCount(a.real); ++i) {
      const KavValue va = kav_ValueAt(a.real, i), vb = kav_ValueAt(b.real, i);
      // Comparing the bits tells -0.0 from 0.0 and lets equal NaNs pass, which == would not. All
      // three members are compared, whatever the kind.
      EXPECT_EQ(std::memcmp(&va.f, &vb.f, sizeof va.f), 0) << i;
      EXPECT_EQ(va.s, vb.s) << i;
      EXPECT_EQ(va.u, vb.u) << i;
    }
    EXPECT_EQ(Values(a.imag), Values(b.imag));
    EXPECT_EQ(a.fieldNameLength, b.fieldNameLength);
    EXPECT_EQ(FieldNames(a), FieldNames(b));
    const std::vector<KavMatrixView> fa = Fields(native, a), fb = Fields(swapped, b);
    // Fatal as well: the loop below reads fb by the size of fa.
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); ++i) pending.emplace_back(fa[i], fb[i]);
  }
  // Two readings that were wrong in the same way would pass the comparison above, so a few values
  // of the swapped file are checked against known ones.
  EXPECT_EQ(Values(b0[0].real), (std::vector<double>{1.5}));
  EXPECT_EQ(kav_CharText(Find(swapped, "rt_sigs.blockName")), "tavrin/Scope");
}

// The smallest matrix elements, an empty name and no values, take kKavMinMatrixSize bytes; a
// struct without fields takes more.
TEST(KavReader, TheSmallestMatricesTakeTheLeastSize) {
  // The names of no byte and of four bytes must come to the same size, as both fit in the small
  // form. The struct has to stay last, because the loop below picks it out by its position.
  const std::vector<TestMatrix> smallest = {kavtest::Doubles("", {0, 0}, {}), kavtest::Chars("", ""),
                                            kavtest::Numeric<uint8_t>("", 9 | kKavLogicalBit, 2, {0, 0}, {}),
                                            kavtest::Doubles("abcd", {0, 1}, {}),
                                            kavtest::Struct("", {0, 0}, {}, {})};
  const auto opened = Decode(kavtest::File(smallest), "reader_smallest");
  const std::vector<KavMatrixView> variables = Variables(opened->file);
  ASSERT_EQ(variables.size(), smallest.size());
  for (size_t i = 0; i < variables.size(); ++i) {
    // All but the last must match the constant exactly; the struct takes 64 bytes.
    const size_t least = i + 1 < variables.size() ? kKavMinMatrixSize : 64;
    EXPECT_EQ(variables[i].end - variables[i].offset, least) << i;
  }
}

// A matrix's name and end by its tags alone are those of its view, for variables and fields of
// every class, in both byte orders, with names of no byte, of the small form and longer.
TEST(KavReader, NameByTheTagsAloneIsTheViewsName) {
  // Names of 0, 4 and 70 characters are added to the variables: none, the longest that the small
  // form holds, and one that needs bytes of its own.
  std::vector<TestMatrix> variables = kavtest::RichVariables();
  variables.push_back(kavtest::Doubles("", {1, 1}, {1}));
  variables.push_back(kavtest::Doubles("abcd", {1, 1}, {2}));
  variables.push_back(kavtest::Doubles(std::string(70, 'n'), {1, 1}, {3}));
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const auto opened =
        Decode(kavtest::File(variables, bigEndian), bigEndian ? "reader_names_big" : "reader_names");
    const KavFileView& file = opened->file;
    std::vector<KavMatrixView> pending = Variables(file);
    ASSERT_EQ(pending.size(), variables.size());
    size_t seen = 0;
    while (!pending.empty()) {
      const KavMatrixView m = pending.back();
      pending.pop_back();
      std::string_view name;
      size_t end = 0;
      // Fatal, since name and end mean nothing after a refusal.
      ASSERT_TRUE(kav_MatrixNameAt(file, m.offset, &name, &end)) << m.offset;
      // The address is compared too, so an equal text found elsewhere, or an empty name placed
      // elsewhere, would fail.
      EXPECT_EQ(name.data(), m.name.data()) << m.offset;
      EXPECT_EQ(name.size(), m.name.size()) << m.offset;
      EXPECT_EQ(end, m.end) << m.offset;
      for (const KavMatrixView& field : Fields(file, m)) pending.push_back(field);
      ++seen;
    }
    // Without the three variables added here that leaves 37, the number of matrices that the
    // memory test counts in the same file.
    EXPECT_EQ(seen, 40u);  // the 18 variables and their fields, nested ones included
    std::string_view name;
    size_t end = 0;
    // No matrix starts at the end of the file, so the call must refuse without reading there.
    EXPECT_FALSE(kav_MatrixNameAt(file, file.size, &name, &end));
  }
}

// Bytes changed under an open view (a mapped file written since its check) never lead the
// name's walk outside them: whatever a byte becomes, the name and end lie within the file.
TEST(KavReader, NameByTheTagsAloneStaysWithinBytesChangedSince) {
  const std::vector<TestMatrix> variables = {kavtest::Doubles("ab", {1, 1}, {1}),
                                             kavtest::Doubles("longer_name", {2, 1}, {1, 2}),
                                             kavtest::Chars("", "t")};
  const auto opened = Decode(kavtest::File(variables), "reader_names_changed");
  // A reference to the very bytes the view points at, so that a change made through it is seen by
  // the open file.
  std::vector<uint8_t>& bytes = opened->bytes;
  const KavFileView& file = opened->file;
  // Collected while the bytes are still sound: once a tag is changed, the walk in Variables could
  // no longer be relied on to find the matrices.
  std::vector<size_t> offsets;
  for (const KavMatrixView& m : Variables(file)) offsets.push_back(m.offset);
  for (size_t at = kKavHeaderSize; at < bytes.size(); ++at) {
    const uint8_t kept = bytes[at];
    // 0xFF in the high byte of a 32-bit count claims 0xFF000000 bytes or more, far beyond this
    // small file; 0x07 gives sizes that are not multiples of 8.
    for (const uint8_t changed : {uint8_t{0x00}, uint8_t{0x07}, uint8_t{0xFF}}) {
      bytes[at] = changed;
      for (const size_t offset : offsets) {
        std::string_view name;
        size_t end = 0;
        // A refusal is a good answer here. Just the results that are reported as found must stay
        // within bounds.
        if (!kav_MatrixNameAt(file, offset, &name, &end)) continue;
        const auto* data = reinterpret_cast<const uint8_t*>(name.data());
        EXPECT_TRUE(data >= file.bytes && data + name.size() <= file.bytes + file.size) << at;
        EXPECT_LE(end, file.size) << at;
      }
    }
    // Put back before the next offset, so that one byte at a time differs from the sound file.
    bytes[at] = kept;
  }
}

// The reader must take the slot length from the file and not assume the 64 seen in rt_sigs: with
// slots of 8 the name "bb" starts 8 bytes into the table.
TEST(KavReader, FieldNameSlotsOfAnotherLength) {
  TestMatrix s = kavtest::Struct("s", {1, 1}, {"a", "bb"}, {kavtest::Doubles("a", {1, 1}, {1}),
                                                    kavtest::Doubles("bb", {1, 1}, {2})});
  // Changed before File lays out the bytes, which then use this length for the slots.
  s.fieldNameLength = 8;
  const auto opened = Decode(kavtest::File({s}), "reader_slot8");
  EXPECT_EQ(Variables(opened->file)[0].fieldNameLength, 8);
  EXPECT_EQ(Values(Find(opened->file, "s.bb").real), (std::vector<double>{2}));
}

// A header with nothing after it is a sound file: the walk begins at its end and stops at once.
TEST(KavReader, HeaderOnlyFileHoldsNoVariables) {
  const auto opened = Decode(kavtest::Header(), "reader_header_only");
  EXPECT_EQ(opened->file.variableCount, 0u);
  EXPECT_TRUE(Variables(opened->file).empty());
}

// Each path fails in its own way, from a missing name to bad syntax. Characters are counted from
// 1: in "rt_sigs.signals[1]x" the x is the 19th. The index of twenty nines is larger than 64 bits
// can hold, so it must be refused and not wrapped.
TEST(KavReader, PathLookupExplainsFailures) {
  const auto opened = Decode(kavtest::File(kavtest::RichVariables()), "reader_paths");
  const KavFileView& file = opened->file;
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
    KavError error;
    const KavViewTarget target = kav_FindPath(file, path, &error);
    EXPECT_FALSE(target.found) << path;
    // The expected text may be part of a longer message, so it is searched for.
    EXPECT_NE(error.message.find(message), std::string::npos) << path << ": " << error.message;
  }
}

// A missing file and a directory are both I/O errors, though the directory exists. The view is
// closed after each failed open, which must be allowed, and is then used again.
TEST(KavReader, UnreadablePathsAreIoErrors) {
  KavFileView file;
  KavError error = kav_OpenPath("/nonexistent/dir/tavrin.kav", &file);
  EXPECT_EQ(error.kind, kKavIoError);
  EXPECT_EQ(error.message, "cannot open /nonexistent/dir/tavrin.kav: No such file or directory");
  kav_Close(&file);
  error = kav_OpenPath("/", &file);
  EXPECT_EQ(error.kind, kKavIoError);
  EXPECT_EQ(error.message, "cannot read /: not a regular file");
  kav_Close(&file);
}

// Files opened by path that change while they are open. The file is "x", 1 x 8192 doubles
// 0.5, 1, 1.5, ..., then "y", whose tags the check reads; the cut leaves the first two pages.
class KavReaderChangeTest : public ::testing::Test {
 protected:
  // 65536 bytes of values, well beyond the cut: with pages of 4096 bytes the cut falls at 8192.
  static constexpr size_t kValues = 8192;

  void SetUp() override {
    const std::string dir = MakeTempDirectory("kav-reader");
    ASSERT_FALSE(dir.empty());
    dir_ = dir;
    path_ = (dir_ / "x.kav").string();
    std::vector<double> values(kValues);
    // None of the values is 0, so a zero read back can come from nowhere but a page that was cut
    // off.
    for (size_t i = 0; i < kValues; ++i) values[i] = 0.5 * static_cast<double>(i + 1);
    WriteFile(path_, kavtest::File({kavtest::Doubles("x", {1, static_cast<int32_t>(kValues)}, values),
                                    kavtest::Doubles("y", {1, 1}, {2})}));
    // Must follow the write, which sets the modification time to now.
    MakeOld(path_);
    // A whole number of pages, as the kernel reports a fault just for pages wholly past the end of
    // a file; the rest of a partly filled page reads as zeros anyway.
    cut_ = 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Dates the file an hour back, so that a write in the test shows in its modification time.
  static void MakeOld(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }

  std::filesystem::path dir_;
  std::string path_;
  size_t cut_ = 0;
};

// Touching a mapped page past the end of its file raises SIGBUS, which would end the process; the
// reader must supply zeros instead and own up to the change afterwards.
TEST_F(KavReaderChangeTest, PagesCutOffWhileReadReadAsZerosAndTheFileIsChanged) {
  KavFileView file;
  ASSERT_EQ(kav_OpenPath(path_, &file).kind, kKavOk);
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavOk);
  KavMatrixView x;
  ASSERT_TRUE(kav_MatrixAt(file, kKavHeaderSize, &x));
  // Cut after the open, so the view still spans the old size.
  std::filesystem::resize_file(path_, cut_);
  const auto dataOffset = static_cast<size_t>(x.real.bytes - file.bytes);
  for (size_t i = 0; i < kValues; ++i) {
    // A value survives if it starts before the cut. With data from byte 184 and a cut at 8192,
    // values 0 to 1000 do, the last at 8184, and value 1001 reads as 0.
    const double expected = dataOffset + 8 * i < cut_ ? 0.5 * static_cast<double>(i + 1) : 0.0;
    ASSERT_EQ(kav_DoubleAt(x.real, i), expected) << i;
  }
  // The reads themselves gave no sign of trouble, so a caller has to ask this after reading before
  // it relies on what it got.
  const KavError change = kav_CheckUnchanged(file, path_);
  EXPECT_EQ(change.kind, kKavIoError);
  EXPECT_EQ(change.message, path_ + ": the file changed while it was read");
  kav_Close(&file);
}

// What the process holds of a mapping in memory, from the kernel's account of its mappings.
size_t ResidentBytes(const void* inMapping) {
  std::ifstream maps("/proc/self/smaps");
  const auto address = reinterpret_cast<uintptr_t>(inMapping);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    uintptr_t begin = 0, end = 0;
    // A line that opens a mapping has two hexadecimal numbers joined by a dash. Both must match,
    // since a line such as "AnonHugePages:" also begins with a hexadecimal digit.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2) {
      // The end address belongs to the next mapping, so it is excluded.
      inside = begin <= address && address < end;
    } else if (size_t kb = 0; inside && std::sscanf(line.c_str(), "Rss: %zu kB", &kb) == 1) {
      return kb * 1024;
    }
  }
  // With no mapping found, the largest value makes a check for an upper bound fail and not pass by
  // accident.
  return SIZE_MAX;
}

// Pages handed back leave the process's memory and are read again from the file: the same
// values, or zeros and a changed file where the file was cut since. A buffer stays as it is.
TEST_F(KavReaderChangeTest, PagesHandedBackLeaveMemoryAndAreReadAgain) {
  KavFileView file;
  ASSERT_EQ(kav_OpenPath(path_, &file).kind, kKavOk);
  KavMatrixView x;
  ASSERT_TRUE(kav_MatrixAt(file, kKavHeaderSize, &x));
  // Reads all the values and expects those past cut to be 0; SIZE_MAX stands for no cut. The
  // assertion inside ends this lambda and not the test.
  const auto expect = [&](size_t cut) {
    const auto dataOffset = static_cast<size_t>(x.real.bytes - file.bytes);
    for (size_t i = 0; i < kValues; ++i) {
      const double expected = dataOffset + 8 * i < cut ? 0.5 * static_cast<double>(i + 1) : 0.0;
      ASSERT_EQ(kav_DoubleAt(x.real, i), expected) << i;
    }
  };
  expect(SIZE_MAX);
  // Having read it all, the process should hold at least half the file, rounded down to whole
  // cuts: for a file slightly above 65536 bytes and a cut of 8192, 8 x 8192 / 2 = 32768.
  ASSERT_GE(ResidentBytes(file.bytes), file.size / cut_ * cut_ / 2);
  kav_ReleasePages(file, 0, file.size);
  EXPECT_LE(ResidentBytes(file.bytes), cut_ / 2);  // the last page, which the file fills in part
  expect(SIZE_MAX);
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavOk);
  // Handed back before the cut, so that the pages that remain have to come from the shortened file
  // again.
  kav_ReleasePages(file, 0, file.size);
  std::filesystem::resize_file(path_, cut_);
  expect(cut_);
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavIoError);
  kav_Close(&file);

  const std::vector<uint8_t> bytes = kavtest::File({kavtest::Doubles("y", {1, 1}, {2})});
  ASSERT_EQ(kav_OpenBuffer(bytes.data(), bytes.size(), &file).kind, kKavOk);
  // The buffer is the caller's memory, and dropping its pages would lose the contents, so the
  // value must still be 2 below.
  kav_ReleasePages(file, 0, file.size);
  ASSERT_TRUE(kav_MatrixAt(file, kKavHeaderSize, &x));
  EXPECT_EQ(kav_DoubleAt(x.real, 0), 2.0);
}

// Changed while it is checked, the file is reported as changed, not as broken.
TEST_F(KavReaderChangeTest, AFileChangedWhileCheckedIsChangedNotBroken) {
  // A static, so that the lambdas below can use it without a capture. It is set anew on each run
  // because the fixture works out the cut.
  static size_t cut;
  cut = cut_;
  const struct {
    const char* what;
    KavMappedHook change;
  } cases[] = {
      {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, cut); }},
      {"grown",
       [](const std::string& path) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) + 8);
       }},
      // A byte of the matrix tag's count, which the check would refuse.
      {"written",
       [](const std::string& path) {
         // The tag starts at 128 and its count at 132, so this is the count's second byte. Opening
         // for both reading and writing keeps the rest of the file; writing alone would empty it.
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(133).put('\x7F');
       }},
      {"unchanged", nullptr},
  };
  const std::vector<uint8_t> original = ReadFileBytes(path_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have cut, grown or damaged the file, so each one starts from the
    // original bytes and an old modification time.
    WriteFile(path_, original);
    MakeOld(path_);
    // The hook runs within kav_OpenPath and changes the file under it. The previous hook is put
    // back right after the open, ahead of the checks, so that no later open runs this one.
    const KavMappedHook previous = kav_SetMappedHook(c.change);
    KavFileView file;
    const KavError error = kav_OpenPath(path_, &file);
    kav_SetMappedHook(previous);
    kav_Close(&file);
    if (c.change == nullptr) {
      EXPECT_EQ(error.kind, kKavOk) << kav_FormatError(error);
      continue;
    }
    EXPECT_EQ(error.kind, kKavIoError);
    // The same message for all three changes, even where the damaged tag would by itself be a
    // format error.
    EXPECT_EQ(error.message, path_ + ": the file changed while it was read");
  }
}

// Takes the changes that leave all mapped bytes readable: the size alone gives one away, the
// modification time the other.
TEST_F(KavReaderChangeTest, AFileThatGrowsOrIsWrittenAfterItsCheckIsChanged) {
  const uintmax_t size = std::filesystem::file_size(path_);
  KavFileView file;
  ASSERT_EQ(kav_OpenPath(path_, &file).kind, kKavOk);
  std::ofstream(path_, std::ios::app | std::ios::binary) << '\0';
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavIoError);
  kav_Close(&file);

  // The same size, written again.
  std::filesystem::resize_file(path_, size);
  // After the resize, which itself sets the time.
  MakeOld(path_);
  ASSERT_EQ(kav_OpenPath(path_, &file).kind, kKavOk);
  // Neither size nor contents differ now, so the time has to be enough to report a change.
  std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now());
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavIoError);
  kav_Close(&file);

  // A buffer is the caller's: nothing to compare it with.
  const std::vector<uint8_t> bytes = kavtest::DefaultRunFile();
  ASSERT_EQ(kav_OpenBuffer(bytes.data(), bytes.size(), &file).kind, kKavOk);
  // The file at path_ is quite unlike this buffer, so the result shows that the path is not looked
  // at for a buffer.
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavOk);
}

// The handler takes only faults in the files the reader maps; any other SIGBUS ends the process
// as it would without the reader.
TEST_F(KavReaderChangeTest, OtherBusErrorsStillEndTheProcess) {
  KavFileView file;
  ASSERT_EQ(kav_OpenPath(path_, &file).kind, kKavOk);
  // No access to a mapped file lies behind this signal. The statement runs in a child process, so
  // the test itself carries on; the empty pattern accepts any output.
  EXPECT_DEATH(raise(SIGBUS), "");
  const std::string otherPath = (dir_ / "other").string();
  // Four pages long, so that after the cut to 1 byte in the child the read at the third page lies
  // past the end and faults in a mapping that the reader did not make.
  WriteFile(otherPath, std::string(cut_ * 2, 'a'));
  EXPECT_DEATH(
      {
        const int fd = open(otherPath.c_str(), O_RDONLY);
        const auto* other = static_cast<const volatile uint8_t*>(
            mmap(nullptr, cut_ * 2, PROT_READ, MAP_PRIVATE, fd, 0));
        std::filesystem::resize_file(otherPath, 1);
        std::printf("%d\n", other[cut_]);
      },
      "");
  // The children ended without harm to the parent's view or to the file behind it.
  EXPECT_EQ(kav_CheckUnchanged(file, path_).kind, kKavOk);
  kav_Close(&file);
}

}  // namespace
