// Corrupt results files: each must end in a clean error that points at the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/kav_test_writer.h"
#include "tools/kavreader/kav_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

KavError Read(const Bytes& bytes) {
  KavFile file;
  return kav_ReadBuffer(bytes.data(), bytes.size(), &file);
}

// A 1 x 1 struct "s" with one field "a", a 1 x 1 double. Offsets: field name length value 180,
// field names 184 (slots 192..256), field matrix "a" at 256 (its tag count at 260), end 320.
Bytes StructFile() {
  return kavtest::File({kavtest::Struct("s", {1, 1}, {"a"}, {kavtest::Doubles("a", {1, 1}, {1})})});
}

Bytes DefaultWith(const std::function<void(Bytes*)>& change) {
  Bytes b = kavtest::DefaultRunFile();
  change(&b);
  return b;
}

Bytes StructWith(const std::function<void(Bytes*)>& change) {
  Bytes b = StructFile();
  change(&b);
  return b;
}

Bytes OneMatrix(const kavtest::Spec& spec) { return kavtest::File({spec}); }

// A double matrix "x" with the given dimensions and data.
Bytes DoublesFile(std::vector<int32_t> dims, std::vector<double> values) {
  return OneMatrix(kavtest::Doubles("x", std::move(dims), values));
}

Bytes Nested(int depth) {
  kavtest::Spec spec = kavtest::Doubles("leaf", {1, 1}, {1});
  for (int i = 0; i < depth; ++i) spec = kavtest::Struct("n", {1, 1}, {"f"}, {spec});
  return OneMatrix(spec);
}

struct Case {
  const char* what;
  Bytes bytes;
  size_t offset;
  const char* message;
};

TEST(KavCorrupt, EachFaultIsNamedAtItsOffset) {
  kavtest::Spec cplx = kavtest::Doubles("x", {2, 1}, {1, 2});
  cplx.flags |= kKavComplexBit;
  cplx.imag = kavtest::Bytes(std::vector<double>{3});
  Bytes extra = DoublesFile({1, 1}, {1});
  {
    const Bytes more = kavtest::Element(kKavDouble, kavtest::Bytes(std::vector<double>{2}), false);
    extra.insert(extra.end(), more.begin(), more.end());
    Put32(&extra, 132, static_cast<uint32_t>(extra.size() - 136));
  }
  kavtest::Spec single = kavtest::Doubles("x", {1, 1}, {1});
  single.flags = kKavClassSingle;

  const std::vector<Case> cases = {
      {"header text", DefaultWith([](Bytes* b) { (*b)[0] = 'X'; }), 0, "begin with \"KAVREN\""},
      {"header control byte", DefaultWith([](Bytes* b) { (*b)[50] = '\n'; }), 50, "printable header text"},
      {"version", DefaultWith([](Bytes* b) { (*b)[124] = 2; }), 124, "expected version 0x0100"},
      {"endian indicator", DefaultWith([](Bytes* b) { (*b)[126] = 'X'; }), 126, "endian indicator"},
      {"matrix count past the file", DefaultWith([](Bytes* b) { Put32(b, 132, 2872); }), 132,
       "expected at most 2864 bytes"},
      {"matrix count short of its contents", DefaultWith([](Bytes* b) { Put32(b, 132, 2856); }), 188,
       "expected at most 2800 bytes"},
      {"matrix count not a multiple of 8", DefaultWith([](Bytes* b) { Put32(b, 132, 2863); }), 132,
       "multiple of 8"},
      {"flags of the wrong type", DefaultWith([](Bytes* b) { Put32(b, 136, 5); }), 136,
       "expected the array flags (type 6, 8 bytes), found type 5 with 8 bytes"},
      {"flags count 4 in normal form", DefaultWith([](Bytes* b) { Put32(b, 140, 4); }), 136,
       "expected the small form"},
      {"second flags word", DefaultWith([](Bytes* b) { Put32(b, 148, 1); }), 148, "second array flags word"},
      {"unknown flag bit", DefaultWith([](Bytes* b) { Put32(b, 144, 6 | 0x10000); }), 144,
       "only class, logical and complex bits"},
      {"class 0", DefaultWith([](Bytes* b) { Put32(b, 144, 0); }), 144, "known array class, found 0"},
      {"class 1", DefaultWith([](Bytes* b) { Put32(b, 144, 1); }), 144, "known array class, found 1"},
      {"class 3", DefaultWith([](Bytes* b) { Put32(b, 144, 3); }), 144, "known array class, found 3"},
      {"class 5", DefaultWith([](Bytes* b) { Put32(b, 144, 5); }), 144, "known array class, found 5"},
      {"class 16", DefaultWith([](Bytes* b) { Put32(b, 144, 16); }), 144, "known array class, found 16"},
      {"class 18", DefaultWith([](Bytes* b) { Put32(b, 144, 18); }), 144, "known array class, found 18"},
      {"class 255", DefaultWith([](Bytes* b) { Put32(b, 144, 255); }), 144, "known array class, found 255"},
      {"dimension count past its slot", DefaultWith([](Bytes* b) { Put32(b, 156, 12); }), 172,
       "expected zero padding"},
      {"negative dimension", DefaultWith([](Bytes* b) { Put32(b, 160, 0xFFFFFFFF); }), 160,
       "dimension of 0 or more, found -1"},
      {"dimensions against data size", DefaultWith([](Bytes* b) { Put32(b, 160, 350); }), 184,
       "the real part holds 2808 bytes, but 350 x 1 values of class double need 2800"},
      {"name padding", DefaultWith([](Bytes* b) { (*b)[183] = 1; }), 183, "expected zero padding"},
      {"zero byte in a name", DefaultWith([](Bytes* b) { (*b)[178] = 0; }), 178, "found a zero byte"},
      {"element type against class", DefaultWith([](Bytes* b) { Put32(b, 184, kKavSingle); }), 184,
       "expected the real part (type 9), found type 7"},
      {"real part count 4 in normal form", DefaultWith([](Bytes* b) { Put32(b, 188, 4); }), 184,
       "expected the small form"},
      {"trailing partial tag", DefaultWith([](Bytes* b) { b->resize(b->size() + 3); }), 3000,
       "only 3 bytes remain"},
      {"trailing element that is no matrix", DefaultWith([](Bytes* b) { b->resize(b->size() + 8); }), 3000,
       "expected a matrix element (type 14), found type 0 with 0 bytes"},
      {"missing imaginary part", DefaultWith([](Bytes* b) { Put32(b, 144, 6 | kKavComplexBit); }), 3000,
       "expected the imaginary part, but the matrix ends here"},
      {"imaginary part of another size", OneMatrix(cplx), 200, "the imaginary part holds 8 bytes"},
      {"extra element after the data", extra, 192, "expected the end of matrix x, found 16 more bytes"},
      {"data of another class", OneMatrix(single), 176, "expected the real part (type 7), found type 9"},
      {"one dimension", DoublesFile({1}, {1}), 152, "expected 2 to 32 dimensions"},
      {"thirty-three dimensions", DoublesFile(std::vector<int32_t>(33, 1), {1}), 152,
       "expected 2 to 32 dimensions"},
      {"dimension product overflows 64 bits", DoublesFile({INT_MAX, INT_MAX, INT_MAX}, {1}), 128,
       "dimension product within 64 bits"},
      {"data size overflows 32 bits", DoublesFile({65536, 65536}, {1}), 176, "need 34359738368"},
      {"small-form count above 4", StructWith([](Bytes* b) { Put32(b, 168, 1 | (5u << 16)); }), 168,
       "small-form byte count of 0 to 4, found 5"},
      {"small-form padding", StructWith([](Bytes* b) { (*b)[174] = 'x'; }), 174, "small-form padding"},
      {"matrix in the small form", StructWith([](Bytes* b) { Put32(b, 256, 14 | (1u << 16)); }), 256,
       "matrix element in normal form"},
      {"field of another type", StructWith([](Bytes* b) { Put32(b, 256, kKavDouble); }), 256,
       "expected a matrix element (type 14)"},
      {"struct with a logical bit", StructWith([](Bytes* b) { Put32(b, 144, 2 | kKavLogicalBit); }), 144,
       "no logical or complex bit on a struct"},
      {"field name length 0", StructWith([](Bytes* b) { Put32(b, 180, 0); }), 180,
       "field name length of 1 to 4096, found 0"},
      {"field name length too long", StructWith([](Bytes* b) { Put32(b, 180, 5000); }), 180,
       "found 5000"},
      {"field names not in whole slots", StructWith([](Bytes* b) { Put32(b, 180, 48); }), 184,
       "whole slots of 48 bytes, found 64 bytes"},
      {"field name without terminator",
       StructWith([](Bytes* b) { std::fill(b->begin() + 192, b->begin() + 256, 'x'); }), 192,
       "end with a zero byte within its 64-byte slot"},
      {"field name slot filling", StructWith([](Bytes* b) { (*b)[200] = 'q'; }), 200,
       "expected zero field name slot filling"},
      {"empty field name", StructWith([](Bytes* b) { (*b)[192] = 0; }), 192, "empty slot"},
      {"struct elements without fields", StructWith([](Bytes* b) { Put32(b, 164, 2); }), 320,
       "expected 2 field matrices for 1 x 2 struct elements of 1 fields, found 1"},
      {"fields beyond the struct elements", StructWith([](Bytes* b) { Put32(b, 164, 0); }), 256,
       "expected the end of struct s after its 0 field matrices, found 64 more bytes"},
      {"struct array larger than the file",
       StructWith([](Bytes* b) { Put32(b, 160, INT_MAX); Put32(b, 164, INT_MAX); }), 256,
       "expected room for 2147483647 x 2147483647 struct elements"},
      {"nested matrix deeper than its parent", StructWith([](Bytes* b) { Put32(b, 260, 64); }), 260,
       "expected at most 56 bytes"},
      {"struct deeper than the file", StructWith([](Bytes* b) { Put32(b, 132, 192); }), 132,
       "expected at most 184 bytes"},
      {"nesting too deep", Nested(40), 128 + 33 * 128, "nested at most 32 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KavError error = Read(c.bytes);
    EXPECT_EQ(error.kind, kKavFormatError);
    EXPECT_EQ(error.offset, c.offset) << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

TEST(KavCorrupt, DuplicateFieldNamesAreRefused) {
  const Bytes b = kavtest::File({kavtest::Struct(
      "s", {1, 1}, {"a", "a"}, {kavtest::Doubles("a", {1, 1}, {1}), kavtest::Doubles("a", {1, 1}, {2})})});
  const KavError error = Read(b);
  EXPECT_EQ(error.offset, 256u);
  EXPECT_NE(error.message.find("\"a\" twice"), std::string::npos) << error.message;
}

TEST(KavCorrupt, NestingUpToTheLimitIsAccepted) {
  EXPECT_EQ(Read(Nested(kKavMaxNestingDepth)).kind, kKavOk);
  EXPECT_EQ(Read(Nested(kKavMaxNestingDepth + 1)).kind, kKavFormatError);
}

// Cutting a sound file anywhere but between two variables must give an error at or before the
// cut, never a read past it.
TEST(KavCorrupt, TruncatedAtEveryLength) {
  for (bool bigEndian : {false, true}) {
    const Bytes whole = kavtest::File(kavtest::RichVariables(), bigEndian);
    KavFile file;
    ASSERT_EQ(kav_ReadBuffer(whole.data(), whole.size(), &file).kind, kKavOk);
    std::vector<size_t> boundaries = {kKavHeaderSize};
    for (const KavMatrix& m : file.variables) boundaries.push_back(m.offset + 8 + m.contentSize);
    ASSERT_EQ(boundaries.back(), whole.size());
    for (size_t length = 0; length < whole.size(); ++length) {
      // A copy of exactly the cut length, so that the sanitizer sees any read past it.
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      KavFile partial;
      const KavError error = kav_ReadBuffer(cut.data(), cut.size(), &partial);
      const auto at = std::find(boundaries.begin(), boundaries.end(), length);
      if (at != boundaries.end()) {
        EXPECT_EQ(error.kind, kKavOk) << length;
        EXPECT_EQ(partial.variables.size(), static_cast<size_t>(at - boundaries.begin())) << length;
      } else {
        ASSERT_EQ(error.kind, kKavFormatError) << length;
        EXPECT_LE(error.offset, length);
      }
    }
  }
}

// Every single-byte change of a sound file is either read or refused; neither crashes.
TEST(KavCorrupt, EveryByteFlippedEndsCleanly) {
  const Bytes whole = kavtest::File(kavtest::RichVariables());
  for (size_t at = 0; at < whole.size(); ++at) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      Bytes b = whole;
      b[at] ^= mask;
      const KavError error = Read(b);
      if (error.kind != kKavOk) {
        EXPECT_LE(error.offset, b.size());
        EXPECT_FALSE(error.message.empty());
      }
    }
  }
}

TEST(KavCorrupt, NullBufferIsRefused) {
  KavFile file;
  EXPECT_EQ(kav_ReadBuffer(nullptr, 0, &file).kind, kKavFormatError);
  EXPECT_EQ(kav_ReadBuffer(nullptr, 10, &file).kind, kKavFormatError);
}

}  // namespace
