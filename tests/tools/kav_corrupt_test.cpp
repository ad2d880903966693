// Corrupt results files: each must end in a clean error that points at the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/kav_decoded.h"
#include "tests/support/kav_test_writer.h"
#include "tools/kavreader/kav_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the value least significant byte first, so it suits files in little-endian order, as the
// default run's file and StructFile are. The count 2872 (0x0B38), for example, becomes the bytes
// 38 0B 00 00. The four bytes from at on must already exist: nothing is appended and no bound is
// checked.
void Put32(Bytes* b, size_t at, uint32_t value) {
  // The shift by 8 * i brings byte i of the value to the bottom, and the cast drops what lies
  // above it.
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Opens the bytes as a whole file and hands back the error alone. The view ends with this call, so
// tests that look at variables or values call kav_OpenBuffer themselves and keep both the view and
// the bytes.
KavError Read(const Bytes& bytes) {
  KavFileView file;
  return kav_OpenBuffer(bytes.data(), bytes.size(), &file);
}

// Whether a change of the byte at offset makes a results file another file: the bytes of the
// header text's "KAVREN", of the version and of the endian indicator.
bool Identifies(size_t offset) { return offset < 6 || (offset >= kKavHeaderTextSize && offset < kKavHeaderSize); }

// A 1 x 1 struct "s" with one field "a", a 1 x 1 double. Offsets: field name length value 180,
// field names 184 (slots 192..256), field matrix "a" at 256 (its tag count at 260), end 320.
Bytes StructFile() {
  return kavtest::File({kavtest::Struct("s", {1, 1}, {"a"}, {kavtest::Doubles("a", {1, 1}, {1})})});
}

// Builds the default run's file anew and lets the caller damage it, so no case sees another's
// change. The offsets in the cases follow from its layout: matrix tag at 128 with its count 2864
// at 132, flags tag 136 and words 144 and 148, dimensions tag 152 and values 160 and 164, name tag
// 168 and characters from 176, padding at 183, data tag 184, and 351 doubles from 192 to the end
// at 3000.
Bytes DefaultWith(const std::function<void(Bytes*)>& change) {
  Bytes b = kavtest::DefaultRunFile();
  change(&b);
  return b;
}

// Does for StructFile what DefaultWith does for the default run. The outer count at 132 is 320 -
// 136 = 184 and the count of field "a" at 260 is 320 - 264 = 56, so the cases that write 192 and
// 64 there each claim 8 bytes more than remain.
Bytes StructWith(const std::function<void(Bytes*)>& change) {
  Bytes b = StructFile();
  change(&b);
  return b;
}

// The one matrix starts right after the 128-byte header, so its tag is at 128, its count at 132
// and its contents from 136 on.
Bytes OneMatrix(const kavtest::TestMatrix& def) { return kavtest::File({def}); }

// A double matrix "x" with the given dimensions and data.
Bytes DoublesFile(std::vector<int32_t> dims, std::vector<double> values) {
  // The dimensions and values need not agree, and several cases rely on that: 65536 x 65536 with a
  // single value is written as it stands, with 8 bytes of data where 2^32 values of 8 bytes would
  // need 34359738368. A test that wants a sound file must pass as many values as the dimensions
  // multiply to.
  return OneMatrix(kavtest::Doubles("x", std::move(dims), values));
}

// Wraps a 1 x 1 double in depth structs, from the inside out, so the leaf lies depth levels below
// the outermost matrix. The part of a struct before its field takes 128 bytes: 8 for its tag, 16
// for the flags, 16 for the dimensions, 8 for the name, 8 for the field name length and 72 for the
// one name slot with its tag. The matrix at level k therefore starts at 128 + k * 128, and in
// Nested(40) the first one too deep, at level 33, is at 4352.
Bytes Nested(int depth) {
  kavtest::TestMatrix def = kavtest::Doubles("leaf", {1, 1}, {1});
  // The braces copy the current def into the new struct's fields before the assignment replaces
  // it.
  for (int i = 0; i < depth; ++i) def = kavtest::Struct("n", {1, 1}, {"f"}, {def});
  return OneMatrix(def);
}

// One damaged file and the error it must give. The offset is where the reader reports the fault,
// which need not be the byte that was changed, and the message is a part of the reader's text,
// enough to tell the fault from its neighbours.
struct Case {
  const char* what;
  Bytes bytes;
  size_t offset;
  const char* message;
};

// Takes one fault per case, leaving the rest of the file sound where it can, so that the reported
// offset belongs to that fault. A changed count often shows up later: with the matrix count
// lowered to 2856 the matrix ends at 2992, and the first part that no longer fits is the data,
// whose count at 188 still says 2808 where 2992 - 192 = 2800 bytes are left.
TEST(KavCorrupt, EachFaultIsNamedAtItsOffset) {
  kavtest::TestMatrix cplx = kavtest::Doubles("x", {2, 1}, {1, 2});
  // The complex bit and the imaginary part must both be set: the bit alone would give the fault of
  // a missing imaginary part. Here the part has one double where 2 x 1 values need 16 bytes, and
  // its tag is at 200, after the real part's 16 bytes from 184 on.
  cplx.flags |= kKavComplexBit;
  cplx.imag = kavtest::Bytes(std::vector<double>{3});
  Bytes extra = DoublesFile({1, 1}, {1});
  {
    // A second data element of 16 bytes, an 8-byte tag and one double, appended after the matrix's
    // own data, which ends at 192.
    const Bytes more = kavtest::Element(kKavDouble, kavtest::Bytes(std::vector<double>{2}), false);
    extra.insert(extra.end(), more.begin(), more.end());
    // The matrix count must grow with the file, here to 208 - 136 = 72, so that the element lies
    // inside the matrix. With the old count it would stand after the matrix and be refused as a
    // top-level element that is no matrix.
    Put32(&extra, 132, static_cast<uint32_t>(extra.size() - 136));
  }
  kavtest::TestMatrix single = kavtest::Doubles("x", {1, 1}, {1});
  // Changes the class after the data has been laid out as doubles, so the flags promise type 7
  // while the element at 176 is still type 9.
  single.flags = kKavClassSingle;

  // Some offsets and limits worked out. A dimension count of 12 at 156 ends the dimensions at 172,
  // so the 4 bytes after it count as padding, but they hold the name's length 7. With 350 rows the
  // 2808 bytes no longer match 350 * 8 = 2800. INT_MAX x INT_MAX x 4 is 2^64 - 2^34 + 4, which
  // still fits in 64 bits, so that case fails on its data size instead, while a factor of 5 in
  // place of 4 no longer fits.
  const std::vector<Case> cases = {
      {"header control byte", DefaultWith([](Bytes* b) { (*b)[50] = '\n'; }), 50, "printable header text"},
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
      {"dimension product one step past 64 bits", DoublesFile({INT_MAX, INT_MAX, 5}, {1}), 128,
       "dimension product within 64 bits"},
      {"dimension product just within 64 bits", DoublesFile({INT_MAX, INT_MAX, 4}, {1}), 184,
       "the real part holds 8 bytes, but 2147483647 x 2147483647 x 4 values of class double need "
       "more than 2^64"},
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
      {"field name length one above the largest", StructWith([](Bytes* b) { Put32(b, 180, 4097); }), 180,
       "expected a field name length of 1 to 4096, found 4097"},
      {"field name length negative", StructWith([](Bytes* b) { Put32(b, 180, 0xFFFFFFFF); }), 180,
       "expected a field name length of 1 to 4096, found -1"},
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
  // The checks are EXPECT, not ASSERT, so one wrong case does not hide those after it. The trace
  // names the case in a failure, since all of them fail on the same lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KavError error = Read(c.bytes);
    EXPECT_EQ(error.kind, kKavFormatError);
    EXPECT_EQ(error.offset, c.offset) << error.message;
    // A part of the message is enough here; the exact text is held by the test that inverts the
    // default run's bytes.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

// A file whose header does not name a results file is none; what was expected stays the detail.
TEST(KavCorrupt, OtherFilesAreNotResultsFiles) {
  // The table must be longer than a header to get past the length check: 7 bytes of heading, ten
  // rows of 6 and ten of 7 make 137. The first 18 of them serve as the file that is too short.
  std::string table = "time,x\n";
  for (int i = 0; i < 20; ++i) table += std::to_string(i) + ",0.5\n";
  const Bytes text(table.begin(), table.end());
  const Bytes shortText(text.begin(), text.begin() + 18);
  // The right endian indicator at its right place does not make a results file: the text at the
  // start is judged first, and the error stays at offset 0.
  Bytes indicated(200, 'a');
  indicated[126] = 'I';
  indicated[127] = 'M';
  // Here the message is the whole text, not a part. The version case shows how the two bytes
  // combine: 124 and 125 hold 0 and 1 for 0x0100, and with a 2 in the first they read as 0x0102,
  // which is 258.
  const struct {
    const char* what;
    Bytes bytes;
    size_t offset;
    const char* message;
  } cases[] = {
      {"empty", {}, 0, "expected a 128-byte header, but the file has only 0 bytes"},
      {"one byte short of a header", DefaultWith([](Bytes* b) { b->resize(kKavHeaderSize - 1); }), 127,
       "expected a 128-byte header, but the file has only 127 bytes"},
      {"short text", shortText, 18, "expected a 128-byte header, but the file has only 18 bytes"},
      {"text", text, 0, "expected the header text to begin with \"KAVREN\""},
      {"text with an endian indicator", indicated, 0, "expected the header text to begin with \"KAVREN\""},
      {"text of another file", DefaultWith([](Bytes* b) { (*b)[5] = 'X'; }), 0,
       "expected the header text to begin with \"KAVREN\""},
      {"endian indicator", DefaultWith([](Bytes* b) { (*b)[126] = 'X'; }), 126,
       "expected the endian indicator \"IM\" or \"MI\", found bytes 88 77"},
      {"version", DefaultWith([](Bytes* b) { (*b)[124] = 2; }), 124, "expected version 0x0100, found 258"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KavError error = Read(c.bytes);
    EXPECT_EQ(error.kind, kKavNotResultsFile);
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.message, c.message);
    // For this kind the formatted error puts the detail in brackets and leaves out the byte
    // offset, unlike the format errors below.
    EXPECT_EQ(kav_FormatError(error), std::string("not a results file (") + c.message + ")");
  }
  // A fault after a sound header keeps its offset.
  KavError error = Read(DefaultWith([](Bytes* b) { (*b)[50] = '\n'; }));
  EXPECT_EQ(kav_FormatError(error), "byte offset 50: expected printable header text, found byte 10");
  // Two bytes are left after the 128-byte header. The header itself is sound, so this is a format
  // error with its offset, not a file of another kind.
  error = Read(DefaultWith([](Bytes* b) { b->resize(130); }));
  EXPECT_EQ(kav_FormatError(error), "byte offset 128: expected an 8-byte element tag, but only 2 bytes remain");
}

// The offset is that of the second "a": the slots of 64 bytes start at 192 and 256, and the first
// use of a name is no fault.
TEST(KavCorrupt, DuplicateFieldNamesAreRefused) {
  const Bytes b = kavtest::File({kavtest::Struct(
      "s", {1, 1}, {"a", "a"}, {kavtest::Doubles("a", {1, 1}, {1}), kavtest::Doubles("a", {1, 1}, {2})})});
  const KavError error = Read(b);
  EXPECT_EQ(error.offset, 256u);
  EXPECT_NE(error.message.find("\"a\" twice"), std::string::npos) << error.message;
}

// A 1 x 0 struct "s" with field names only: 100 distinct ones, changed as the case says. Its
// slots of 64 bytes start at offset 192.
Bytes NamesFile(const std::function<void(std::vector<std::string>*)>& change) {
  // With dimensions 1 x 0 the struct has no elements and so needs no field matrices, whatever the
  // number of names. That leaves the names as the one thing that can be at fault. The change runs
  // before the file is laid out, so an emptied or repeated name still gets a slot and the later
  // offsets do not move.
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("f" + std::to_string(i));
  change(&names);
  return kavtest::File({kavtest::Struct("s", {1, 0}, names, {})});
}

// A struct with more names than the name table holds is checked in several passes; what is
// refused, and where, is the same as in one pass: the first fault in the file.
TEST(KavCorrupt, ManyFieldNamesAreCheckedInPassesWithTheSameVerdict) {
  using Names = std::vector<std::string>;
  // The cases with two faults are the ones that several passes could get wrong. A pass sees just
  // its share of the names, so it may meet the repeat in slot 70 before another pass meets the one
  // in slot 50; the verdict must still be slot 50, at 192 + 50 * 64 = 3392. An empty slot competes
  // by position in the same way.
  const struct {
    const char* what;
    Bytes bytes;
    size_t offset;  // 0: sound
    const char* message;
  } cases[] = {
      {"distinct names", NamesFile([](Names*) {}), 0, ""},
      {"one name twice", NamesFile([](Names* n) { (*n)[70] = "f10"; }), 192 + 70 * 64,
       "expected distinct field names, found \"f10\" twice"},
      {"the first of two repeats", NamesFile([](Names* n) { (*n)[70] = "f10"; (*n)[50] = "f3"; }),
       192 + 50 * 64, "expected distinct field names, found \"f3\" twice"},
      {"a repeat before an empty slot",
       NamesFile([](Names* n) { (*n)[50] = "f3"; (*n)[60] = ""; }), 192 + 50 * 64,
       "expected distinct field names, found \"f3\" twice"},
      {"an empty slot before a repeat",
       NamesFile([](Names* n) { (*n)[40] = ""; (*n)[50] = "f3"; }), 192 + 40 * 64,
       "expected a field name, found an empty slot"},
  };
  for (const auto& c : cases) {
    // Runs the same bytes with both limits and compares against one expected result, which is what
    // makes the verdicts equal.
    for (const size_t limit : {size_t{1} << 23, size_t{8}}) {  // one pass; 17 passes
      SCOPED_TRACE(std::string(c.what) + ", table of " + std::to_string(limit));
      // The limit outlasts the call, so the old one is put back for the tests that follow. No
      // ASSERT stands between the two calls: a failing one would leave the test with the small
      // table still set.
      const size_t previous = kav_SetNameTableLimit(limit);
      const KavError error = Read(c.bytes);
      kav_SetNameTableLimit(previous);
      // A sound case has no offset or message to compare, so it ends with the check of its kind.
      if (c.offset == 0) {
        EXPECT_EQ(error.kind, kKavOk) << error.message;
        continue;
      }
      EXPECT_EQ(error.kind, kKavFormatError);
      EXPECT_EQ(error.offset, c.offset);
      EXPECT_EQ(error.message, c.message);
    }
  }
}

// Names that crowd into one pass of a small table, more of them than the pass may hold: the
// check takes more passes and ends with the same verdict, where it once searched the full table
// for a free slot forever. With a table of 4 the names take 2 passes, and five of these six fall
// to the same one.
TEST(KavCorrupt, NamesCrowdedIntoOnePassAreStillChecked) {
  using Names = std::vector<std::string>;
  // The hash starts from an odd number and multiplies by an odd number, so for a name of one
  // letter its lowest bit depends on the letter's lowest bit alone. The codes of a, c, e, g and i
  // are odd and that of b is even, so with two passes five names meet in one, though a pass of
  // this table holds three. The repeated "c" is in slot 6, at 192 + 6 * 64 = 576.
  const struct {
    const char* what;
    Names names;
    size_t offset;  // 0: sound
    const char* message;
  } cases[] = {
      {"distinct names", {"a", "b", "c", "e", "g", "i"}, 0, ""},
      {"a repeat among them", {"a", "b", "c", "e", "g", "i", "c"}, 192 + 6 * 64,
       "expected distinct field names, found \"c\" twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for one read and put back before any check, as in the test above.
    const size_t previous = kav_SetNameTableLimit(4);
    const KavError error = Read(kavtest::File({kavtest::Struct("s", {1, 0}, c.names, {})}));
    kav_SetNameTableLimit(previous);
    if (c.offset == 0) {
      EXPECT_EQ(error.kind, kKavOk) << error.message;
      continue;
    }
    EXPECT_EQ(error.kind, kKavFormatError);
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.message, c.message);
  }
}

// Names whose hashes agree in every pass the check may take (here four names, one more than a
// pass of a table of 4 holds, alike modulo 32 passes): it gives up as for too little memory,
// after a bounded number of passes. The hash is the table's, 64-bit FNV-1a.
TEST(KavCorrupt, NamesThatCrowdEveryPassAreAMemoryError) {
  // Must stay equal to the hash of the name table, or the names found below would no longer crowd
  // together and the file would be read as sound. The product wraps modulo 2^64, as unsigned
  // arithmetic does.
  const auto hash = [](const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (char ch : name) h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    return h;
  };
  std::vector<std::string> names;
  // Tries n0, n1, n2 and so on until four names have a hash divisible by 32, about one candidate
  // in 32. Such a hash is also 0 modulo 2, 4, 8 and 16, so doubling the number of passes does not
  // part them. The names are distinct, so there is no repeat to report in place of the memory
  // error.
  for (int k = 0; names.size() < 4; ++k) {
    const std::string name = "n" + std::to_string(k);
    if (hash(name) % 32 == 0) names.push_back(name);
  }
  const size_t previous = kav_SetNameTableLimit(4);
  const KavError error = Read(kavtest::File({kavtest::Struct("s", {1, 0}, names, {})}));
  kav_SetNameTableLimit(previous);
  // The names are sound, so the failure must not pass for a fault of the file: its kind is the
  // memory error. The offset in the message, 184, is the tag of the field names.
  EXPECT_EQ(error.kind, kKavMemoryError);
  EXPECT_EQ(error.message, "not enough memory to check the 4 field names at byte offset 184");
}

// An escape character in a matrix name would reach the terminal with the message, where ESC [2J
// clears the screen. The message must show it as the four characters \x1B and leave the printable
// ones as they are.
TEST(KavCorrupt, NamesInMessagesAreMadePrintable) {
  Bytes b = kavtest::File({kavtest::Doubles("a\x1b[2J", {1, 1}, {1})});
  // The name appears in the message for data left over at the end of a matrix, so a surplus
  // element provokes that error. As in the first test, the matrix count has to grow to take it in.
  const Bytes more = kavtest::Element(kKavDouble, kavtest::Bytes(std::vector<double>{2}), false);
  b.insert(b.end(), more.begin(), more.end());
  Put32(&b, 132, static_cast<uint32_t>(b.size() - 136));
  const KavError error = Read(b);
  EXPECT_NE(error.message.find("matrix a\\x1B[2J,"), std::string::npos) << error.message;
}

// Reads files at the limits themselves and, for the nesting, one step past. Nested(32) has its
// leaf at level 32 and is read, while Nested(33) has it at level 33 and is refused.
TEST(KavCorrupt, LimitsHoldAtTheirExactEdge) {
  EXPECT_EQ(Read(Nested(kKavMaxNestingDepth)).kind, kKavOk);
  EXPECT_EQ(Read(Nested(kKavMaxNestingDepth + 1)).kind, kKavFormatError);

  // The longest field-name slot is read; one byte more is refused (see the table above).
  kavtest::TestMatrix wide = kavtest::Struct("s", {1, 1}, {"a"}, {kavtest::Doubles("a", {1, 1}, {1})});
  // Widens the one slot after the struct is described, so the file is laid out with the longer
  // slot and stays sound, unlike the cases that overwrite the length at 180 and leave the names as
  // they were.
  wide.fieldNameLength = kKavMaxFieldNameLength;
  const KavError error = Read(kavtest::File({wide}));
  EXPECT_EQ(error.kind, kKavOk) << error.message;
  EXPECT_EQ(Read(DoublesFile(std::vector<int32_t>(32, 1), {1})).kind, kKavOk);
}

// A shape with a dimension of 0 holds no element, however large the others: no product of
// them need fit in 64 bits.
TEST(KavCorrupt, EveryShapeWithoutElementsIsSound) {
  // The zero stands last, first and in the middle, because a product taken from left to right
  // would meet it at different times. In the first shape three factors of INT_MAX come to about
  // 2^93 before the zero is reached, so an overflow check on the running product alone would
  // refuse it.
  const std::vector<std::vector<int32_t>> shapes = {
      {INT_MAX, INT_MAX, INT_MAX, 0}, {0, INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, 0, INT_MAX, INT_MAX}};
  for (const std::vector<int32_t>& shape : shapes) {
    SCOPED_TRACE(testing::PrintToString(shape));
    const Bytes numeric = DoublesFile(shape, {});
    // Without elements the struct needs no field matrices, although it names two fields.
    const Bytes structs = OneMatrix(kavtest::Struct("s", shape, {"a", "b"}, {}));
    for (const Bytes* bytes : {&numeric, &structs}) {
      KavFileView file;
      const KavError error = kav_OpenBuffer(bytes->data(), bytes->size(), &file);
      // ASSERT, since the matrix below can be looked at only in a file that opened.
      ASSERT_EQ(error.kind, kKavOk) << kav_FormatError(error);
      KavMatrixView m;
      ASSERT_TRUE(kav_MatrixAt(file, kKavHeaderSize, &m));
      EXPECT_EQ(kav_Dimensions(m), shape);
      EXPECT_EQ(kav_ElementCount(m), 0u);
    }
  }
}

// Cutting a sound file anywhere but between two variables must give an error at or before the
// cut, never a read past it.
TEST(KavCorrupt, TruncatedAtEveryLength) {
  // Both byte orders are cut, as lengths and tags are decoded differently in each.
  for (bool bigEndian : {false, true}) {
    const Bytes whole = kavtest::File(kavtest::RichVariables(), bigEndian);
    KavFileView file;
    ASSERT_EQ(kav_OpenBuffer(whole.data(), whole.size(), &file).kind, kKavOk);
    // The lengths at which a cut leaves a sound file: the bare header, then the end of each
    // variable. The position in this list is also the number of variables before the cut, so 128
    // at index 0 stands for a file with none.
    std::vector<size_t> boundaries = {kKavHeaderSize};
    KavMatrixView m;
    // Steps from one variable to the next by its end and stops when no matrix starts there, which
    // in a sound file is at its end.
    for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) boundaries.push_back(m.end);
    // If the walk stopped early, cuts after later variables would be taken for faults, so the list
    // must reach the end of the file before it is used.
    ASSERT_EQ(boundaries.back(), whole.size());
    for (size_t length = 0; length < whole.size(); ++length) {
      // A copy of exactly the cut length, so that the sanitizer sees any read past it.
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      KavFileView partial;
      const KavError error = kav_OpenBuffer(cut.data(), cut.size(), &partial);
      const auto at = std::find(boundaries.begin(), boundaries.end(), length);
      if (at != boundaries.end()) {
        EXPECT_EQ(error.kind, kKavOk) << length;
        // The variables before the cut must all be found, not just no error reported.
        EXPECT_EQ(partial.variableCount, static_cast<size_t>(at - boundaries.begin())) << length;
      } else {
        // Below 128 bytes the header is incomplete and the file is of another kind; from there on
        // the header is sound and the fault lies in the matrices.
        ASSERT_EQ(error.kind, length < kKavHeaderSize ? kKavNotResultsFile : kKavFormatError) << length;
        EXPECT_LE(error.offset, length);
      }
    }
  }
}

// Every byte of the default run's file inverted in turn: each change of the header, a tag, the
// flags, the dimensions or a padding byte is refused with its own message at its own offset;
// a changed name character or data byte is read, and changes just that character or value.
TEST(KavCorrupt, EveryByteInvertedIsRefusedOrReadExactly) {
  const Bytes whole = kavtest::DefaultRunFile();
  const std::string magic = "KAVREN";
  const std::string tooMany = "expected at most ";
  // The changed byte, the offset reported and the whole message, in rising order of the changed
  // byte, which the loop below relies on. The numbers follow from the inversion: 2864 is 0x0B30,
  // and inverting its low byte gives 0x0BCF, or 3023. A type whose upper 16 bits are no longer 0
  // is taken as the small form, hence the byte counts of 255 and 65280. At 188 the count 2808
  // (0x0AF8) becomes 0x0A07, or 2567, so the data would end at 192 + 2567 = 2759, and the padding
  // expected there meets a data byte.
  const std::vector<std::tuple<size_t, size_t, std::string>> refused = {
      {124, 124, "expected version 0x0100, found 511"},
      {125, 124, "expected version 0x0100, found 65024"},
      {126, 126, "expected the endian indicator \"IM\" or \"MI\", found bytes 182 77"},
      {127, 126, "expected the endian indicator \"IM\" or \"MI\", found bytes 73 178"},
      {128, 128, "expected a matrix element (type 14), found type 241 with 2864 bytes"},
      {129, 128, "expected a matrix element (type 14), found type 65294 with 2864 bytes"},
      {130, 128, "expected a small-form byte count of 0 to 4, found 255"},
      {131, 128, "expected a small-form byte count of 0 to 4, found 65280"},
      {132, 132, tooMany + "2864 bytes of data after this tag, found a byte count of 3023"},
      {133, 132, tooMany + "2864 bytes of data after this tag, found a byte count of 62512"},
      {134, 132, tooMany + "2864 bytes of data after this tag, found a byte count of 16714544"},
      {135, 132, tooMany + "2864 bytes of data after this tag, found a byte count of 4278192944"},
      {136, 136, "expected the array flags (type 6, 8 bytes), found type 249 with 8 bytes"},
      {137, 136, "expected the array flags (type 6, 8 bytes), found type 65286 with 8 bytes"},
      {138, 136, "expected a small-form byte count of 0 to 4, found 255"},
      {139, 136, "expected a small-form byte count of 0 to 4, found 65280"},
      // A count of 247 reaches into the times: the top byte of 4.8 (0x40) is no padding.
      {140, 391, "expected zero padding, found byte 64"},
      {141, 140, tooMany + "2856 bytes of data after this tag, found a byte count of 65288"},
      {142, 140, tooMany + "2856 bytes of data after this tag, found a byte count of 16711688"},
      {143, 140, tooMany + "2856 bytes of data after this tag, found a byte count of 4278190088"},
      {144, 144, "expected a known array class, found 249"},
      {145, 144, "expected only class, logical and complex bits in the array flags, found 65286"},
      {146, 144, "expected only class, logical and complex bits in the array flags, found 16711686"},
      {147, 144, "expected only class, logical and complex bits in the array flags, found 4278190086"},
      {148, 148, "expected 0 in the second array flags word, found 255"},
      {149, 148, "expected 0 in the second array flags word, found 65280"},
      {150, 148, "expected 0 in the second array flags word, found 16711680"},
      {151, 148, "expected 0 in the second array flags word, found 4278190080"},
      {152, 152, "expected the dimensions (type 5), found type 250 with 8 bytes"},
      {153, 152, "expected the dimensions (type 5), found type 65285 with 8 bytes"},
      {154, 152, "expected a small-form byte count of 0 to 4, found 255"},
      {155, 152, "expected a small-form byte count of 0 to 4, found 65280"},
      {156, 407, "expected zero padding, found byte 64"},
      {157, 156, tooMany + "2840 bytes of data after this tag, found a byte count of 65288"},
      {158, 156, tooMany + "2840 bytes of data after this tag, found a byte count of 16711688"},
      {159, 156, tooMany + "2840 bytes of data after this tag, found a byte count of 4278190088"},
      {160, 184, "the real part holds 2808 bytes, but 416 x 1 values of class double need 3328"},
      {161, 184, "the real part holds 2808 bytes, but 65119 x 1 values of class double need 520952"},
      {162, 184, "the real part holds 2808 bytes, but 16712031 x 1 values of class double need 133696248"},
      {163, 160, "expected a dimension of 0 or more, found -16776865"},
      {164, 184, "the real part holds 2808 bytes, but 351 x 254 values of class double need 713232"},
      {165, 184, "the real part holds 2808 bytes, but 351 x 65281 values of class double need 183309048"},
      {166, 184, "the real part holds 2808 bytes, but 351 x 16711681 values of class double need 46926400248"},
      {167, 164, "expected a dimension of 0 or more, found -16777215"},
      {168, 168, "expected the array name (type 1), found type 254 with 7 bytes"},
      {169, 168, "expected the array name (type 1), found type 65281 with 7 bytes"},
      {170, 168, "expected a small-form byte count of 0 to 4, found 255"},
      {171, 168, "expected a small-form byte count of 0 to 4, found 65280"},
      {172, 183, "expected array name characters, found a zero byte"},
      {173, 172, tooMany + "2824 bytes of data after this tag, found a byte count of 65287"},
      {174, 172, tooMany + "2824 bytes of data after this tag, found a byte count of 16711687"},
      {175, 172, tooMany + "2824 bytes of data after this tag, found a byte count of 4278190087"},
      {183, 183, "expected zero padding, found byte 255"},
      {184, 184, "expected the real part (type 9), found type 246 with 2808 bytes"},
      {185, 184, "expected the real part (type 9), found type 65289 with 2808 bytes"},
      {186, 184, "expected a small-form byte count of 0 to 4, found 255"},
      {187, 184, "expected a small-form byte count of 0 to 4, found 65280"},
      {188, 2759, "expected zero padding, found byte 64"},
      {189, 188, tooMany + "2808 bytes of data after this tag, found a byte count of 62968"},
      {190, 188, tooMany + "2808 bytes of data after this tag, found a byte count of 16714488"},
      {191, 188, tooMany + "2808 bytes of data after this tag, found a byte count of 4278192888"},
  };
  // The next row of the table that has not been met. It moves on when the loop reaches the byte of
  // that row, so a row out of order would stay unmatched and the count at the end would fail.
  size_t row = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE(at);
    Bytes b = whole;
    b[at] ^= 0xFF;
    KavFileView file;
    const KavError error = kav_OpenBuffer(b.data(), b.size(), &file);
    // The first six bytes are judged as one word, so the error is at 0 whichever of them changed.
    if (at < magic.size()) {
      EXPECT_EQ(error.kind, kKavNotResultsFile);
      EXPECT_EQ(error.offset, 0u);
      EXPECT_EQ(error.message, "expected the header text to begin with \"KAVREN\"");
    } else if (at < kKavHeaderTextSize) {
      // Inverting a printable character sets its top bit, so a space (32) becomes 223, which the
      // header text may not contain. These bytes are reported where they stand.
      EXPECT_EQ(error.offset, at);
      EXPECT_EQ(error.message, "expected printable header text, found byte " + std::to_string(b[at]));
    } else if (row < refused.size() && std::get<0>(refused[row]) == at) {
      // The four bytes from 124 to 127 decide whether it is a results file at all; a fault in the
      // rows after them belongs to a file already recognised as one.
      EXPECT_EQ(error.kind, Identifies(at) ? kKavNotResultsFile : kKavFormatError);
      EXPECT_EQ(error.offset, std::get<1>(refused[row]));
      EXPECT_EQ(error.message, std::get<2>(refused[row]));
      ++row;
    } else {
      // Name characters (176 to 182) and the times (192 on) may be anything.
      ASSERT_EQ(error.kind, kKavOk) << error.message;
      KavMatrixView m;
      ASSERT_TRUE(kav_MatrixAt(file, kKavHeaderSize, &m));
      std::string name = "rt_tout";
      // Byte 183 is left out, since the seven characters end at 182 and what follows is padding,
      // which has its own row in the table.
      if (at >= 176 && at < 183) name[at - 176] = static_cast<char>(b[at]);
      EXPECT_EQ(m.name, name);
      // Compares all the values, not just the one changed, to show that the change did not spread
      // to others.
      for (uint64_t i = 0; i < kav_ValueCount(m.real); ++i) {
        const double value = kav_DoubleAt(m.real, i);
        double expected = 0;
        // Takes the expected value from the changed bytes as they are. The file is little-endian,
        // so this gives the stored number on a host of the same byte order.
        std::memcpy(&expected, b.data() + 192 + i * 8, sizeof expected);
        // Compares bits, not numbers: an inverted byte can make any pattern, and == would never
        // hold for a NaN and would take -0.0 for 0.0.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << i;
      }
    }
  }
  // A row that was not met means that a byte expected to be refused was read, or that the table is
  // out of order.
  EXPECT_EQ(row, refused.size());
}

// Every single-byte change of a file of every kind is either read or refused; under the
// sanitizers this shows that no change makes the reader read outside the file.
TEST(KavCorrupt, EveryByteFlippedEndsCleanly) {
  const Bytes whole = kavtest::File(kavtest::RichVariables());
  for (size_t at = 0; at < whole.size(); ++at) {
    // The masks change the lowest bit, the highest bit and all bits of a byte. A small step in a
    // count or type and a very large one can take different paths through the reader.
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      Bytes b = whole;
      b[at] ^= mask;
      const KavError error = Read(b);
      // A change that is read is accepted without looking at the values; the test above does that
      // for the default run.
      if (error.kind != kKavOk) {
        EXPECT_EQ(error.kind, Identifies(at) ? kKavNotResultsFile : kKavFormatError);
        // An offset equal to the size is allowed: a part missing at the end of the file is
        // reported there, as the missing imaginary part is at 3000 in a file of 3000 bytes.
        EXPECT_LE(error.offset, b.size());
        EXPECT_FALSE(error.message.empty());
      }
    }
  }
}

// A null pointer with size 0 counts as an empty file, which is no results file. With a size of 10
// it is a format error instead, although 10 bytes are too few for a header, so the null pointer is
// refused before the length is judged.
TEST(KavCorrupt, NullBufferIsRefused) {
  KavFileView file;
  EXPECT_EQ(kav_OpenBuffer(nullptr, 0, &file).kind, kKavNotResultsFile);
  EXPECT_EQ(kav_OpenBuffer(nullptr, 10, &file).kind, kKavFormatError);
}

}  // namespace
