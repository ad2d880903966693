// Reading the layout of the elements: tags, array flags, dimensions, names and data parts,
// with the message for each way they can be wrong.
#include "tools/kavreader/kav_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tools/kavreader/kav_message.h"

namespace kavreader {

namespace {

// Elements are decoded in layers: a tag gives the data's position and the element's end, the
// matrix head is built from such tags, and field-name slots or numeric parts follow, depending on
// the class. Each reader hands on the offset where the next element starts, and the enclosing
// matrix's end limits what is read inside it. The raw integer reads do no bounds check, so a tag
// must be accepted before its data is read. Names and data in the views point into the source
// bytes, which must outlive them. ReadMatrixName is a separate, lighter path that finds a name
// without the full checks.
constexpr size_t kAlignment = 8;
constexpr uint32_t kSmallFormMaxCount = 4;
constexpr uint32_t kSmallCountShift = 16;
constexpr uint32_t kSmallTypeMask = 0xFFFF;
constexpr uint32_t kFlagsBytes = 8;
constexpr uint32_t kDimensionBytes = 4;
constexpr size_t kMinDimensions = 2;
constexpr uint32_t kFieldNameLengthBytes = 4;
constexpr uint32_t kKnownFlagBits = kKavClassMask | kKavLogicalBit | kKavComplexBit;

// A tag as found: "type T with N bytes".
struct Described {
  const Tag& tag;
};

void PutPart(TextSink* sink, const Described& part) {
  PutPart(sink, "type ");
  PutUnsigned(sink, static_cast<uint32_t>(part.tag.type));
  PutPart(sink, " with ");
  PutUnsigned(sink, part.tag.count);
  PutPart(sink, " bytes");
}

// Reads the tag of the element at offset and checks its form, its count against the bytes
// before limit, and its padding.
KavError ReadTag(const Source& src, size_t offset, size_t limit, Tag* tag) {
  // The caller must pass an offset no greater than limit, or this unsigned difference would wrap.
  const size_t remain = limit - offset;
  if (remain < kTagSize) {
    return Fail(offset, "expected an 8-byte element tag, but only ", remain, " bytes remain");
  }
  const uint32_t word = ReadU32(src, offset);
  tag->offset = offset;
  // A nonzero upper half marks the small form, with the count above and the type below. The word
  // 0x00040006 means type 6 with 4 bytes, which sit right after the word, so the whole element
  // takes 8 bytes.
  if ((word >> kSmallCountShift) != 0) {
    tag->type = static_cast<int32_t>(word & kSmallTypeMask);
    tag->count = word >> kSmallCountShift;
    tag->smallForm = true;
    if (tag->count > kSmallFormMaxCount) {
      return Fail(offset, "expected a small-form byte count of 0 to 4, found ", tag->count);
    }
    // Four data bytes could not hold even one nested tag.
    if (tag->type == kKavMatrix) {
      return Fail(offset, "expected a matrix element in normal form, found the small form");
    }
    tag->dataOffset = offset + 4;
    tag->end = offset + kTagSize;
    return CheckZeros(src, tag->dataOffset + tag->count, tag->end, "small-form padding");
  }
  tag->type = static_cast<int32_t>(word);
  tag->count = ReadU32(src, offset + 4);
  tag->dataOffset = offset + kTagSize;
  // A zero count reads the same in both forms: the empty element always takes 8 bytes.
  tag->smallForm = tag->count == 0;
  // Counts of 1 to 4 are accepted in the small form alone, so a given count has just one valid
  // encoding.
  if (tag->count != 0 && tag->count <= kSmallFormMaxCount) {
    return Fail(offset, "expected the small form for a byte count of ", tag->count,
                ", found the normal form");
  }
  const size_t dataRemain = remain - kTagSize;
  // Comparing with the bytes left, instead of adding the count to an offset, keeps a huge count
  // from wrapping past limit.
  if (tag->count > dataRemain) {
    return Fail(offset + 4, "expected at most ", dataRemain,
                " bytes of data after this tag, found a byte count of ", tag->count);
  }
  // A count of 12 gives 8 - 4 = 4 padding bytes. For 16 the inner result is 8, which the outer
  // remainder turns into 0.
  const size_t padding = (kAlignment - tag->count % kAlignment) % kAlignment;
  if (padding > dataRemain - tag->count) {
    return Fail(tag->dataOffset + tag->count, "expected ", padding, " padding bytes, but only ",
                dataRemain - tag->count, " remain");
  }
  // Without padding, a matrix's end is also the end of its content, which ReadMatrixHead relies on
  // when it limits the nested elements.
  if (tag->type == kKavMatrix && padding != 0) {
    return Fail(offset + 4, "expected a matrix byte count that is a multiple of 8, found ",
                tag->count);
  }
  tag->end = tag->dataOffset + tag->count + padding;
  return CheckZeros(src, tag->dataOffset + tag->count, tag->end, "padding");
}

// What a tag should have been: "type T", and ", N bytes" when its count is fixed.
struct Expected {
  int32_t type;
  // A negative value means that the count is free.
  int64_t exactCount;
};

void PutPart(TextSink* sink, const Expected& part) {
  PutPart(sink, "type ");
  PutSigned(sink, part.type);
  if (part.exactCount < 0) return;
  PutPart(sink, ", ");
  PutSigned(sink, part.exactCount);
  PutPart(sink, " bytes");
}

// Reads a tag that must have the given type and, when exactCount is not negative, that count.
KavError ReadExpected(const Source& src, size_t offset, size_t limit, int32_t type,
                      int64_t exactCount, const char* what, Tag* tag) {
  // Nothing left gets its own message, naming the missing part; ReadTag would report only a short
  // tag.
  if (limit - offset == 0) {
    return Fail(offset, "expected ", what, ", but the matrix ends here");
  }
  KavError error = ReadTag(src, offset, limit, tag);
  if (error.kind != kKavOk) return error;
  // The sign is tested before the cast, as -1 would turn into a huge unsigned count that no tag
  // matches.
  if (tag->type != type || (exactCount >= 0 && tag->count != static_cast<uint64_t>(exactCount))) {
    return Fail(offset, "expected ", what, " (", Expected{type, exactCount}, "), found ",
                Described{*tag});
  }
  return {};
}

// No data is copied or converted here: the view records where the bytes lie and whether a reader
// must swap them. Its offset is that of the tag, while bytes points at the data itself.
KavDataView DataView(const Source& src, const Tag& tag) {
  KavDataView data;
  data.elementType = tag.type;
  data.offset = tag.offset;
  data.smallForm = tag.smallForm;
  data.bytes = src.bytes + tag.dataOffset;
  data.size = tag.count;
  // Single-byte values have no byte order, so they need no swap even in a file of the other order.
  data.swap = src.swap && kav_ElementTypeSize(tag.type) > 1;
  return data;
}

// A class accepted here, other than struct, goes on to ReadNumericPart, which divides by the width
// of its element type. Any class added must therefore have an element type of nonzero size.
bool KnownClass(uint32_t arrayClass) {
  return arrayClass == kKavClassStruct || arrayClass == kKavClassChar ||
         (arrayClass >= kKavClassDouble && arrayClass <= kKavClassUint64);
}

// The bytes that count values of width bytes need: "N", or "more than 2^64".
struct BytesNeeded {
  uint64_t count;
  uint64_t width;
};

void PutPart(TextSink* sink, const BytesNeeded& part) {
  // The division finds an overflow before the product is formed; width must not be 0. For 2^62
  // values of 8 bytes the words are printed instead of a wrapped number.
  if (part.count > std::numeric_limits<uint64_t>::max() / part.width) {
    PutPart(sink, "more than 2^64");
  } else {
    PutUnsigned(sink, part.count * part.width);
  }
}

// The tag must carry the element type that belongs to the class, and its byte count must match the
// dimensions exactly: a 2-by-3 double array needs 6 * 8 = 48 bytes. An array without elements
// still needs its tag, with a count of 0. The outputs are written only on success.
KavError ReadNumericPart(const Source& src, size_t offset, const KavMatrixView& m, uint64_t count,
                         const char* what, KavDataView* data, size_t* next) {
  const int32_t type = kav_ClassElementType(m.arrayClass);
  Tag tag{};
  KavError error = ReadExpected(src, offset, m.end, type, -1, what, &tag);
  if (error.kind != kKavOk) return error;
  const uint64_t width = kav_ElementTypeSize(type);
  // A tag's count has 32 bits, so a larger product can never match. At width 8 the first test
  // stops counts above 536870911, and the multiplication after it cannot overflow.
  if (count > std::numeric_limits<uint32_t>::max() / width || count * width != tag.count) {
    return Fail(offset, what, " holds ", tag.count, " bytes, but ", DimensionsOf{m},
                " values of class ", ClassNameOf{m.arrayClass}, " need ",
                BytesNeeded{count, width});
  }
  *data = DataView(src, tag);
  *next = tag.end;
  return {};
}

}  // namespace

// The header must have been checked first, since both order flags come from it. bigEndian guides
// the integer reads below, while byteSwapped ends up in the data views.
Source SourceOf(const KavFileView& file) {
  return Source{file.bytes, file.header.bigEndian, file.header.byteSwapped};
}

uint16_t ReadU16(const Source& src, size_t at) {
  const uint8_t* b = src.bytes + at;
  return src.bigEndian ? static_cast<uint16_t>((b[0] << 8) | b[1])
                       : static_cast<uint16_t>((b[1] << 8) | b[0]);
}

// Building the value from single bytes works for any alignment and either host order. The bytes 00
// 00 01 00 give 256 in big-endian order and 65536 in little-endian order. Widening before the
// shift keeps a high top byte out of the sign bit of int.
uint32_t ReadU32(const Source& src, size_t at) {
  const uint8_t* b = src.bytes + at;
  if (src.bigEndian) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

int32_t ReadI32(const Source& src, size_t at) {
  const uint32_t u = ReadU32(src, at);
  int32_t value = 0;
  // Copying the bits keeps the sign, so FF FF FF FF becomes -1 and the callers' range checks can
  // refuse it.
  std::memcpy(&value, &u, sizeof value);
  return value;
}

KavError CheckZeros(const Source& src, size_t from, size_t to, const char* what) {
  // The range excludes to, so an element that needs no padding passes with from equal to to.
  for (size_t i = from; i < to; ++i) {
    if (src.bytes[i] != 0) {
      return Fail(i, "expected zero ", what, ", found byte ", src.bytes[i]);
    }
  }
  return {};
}

// False means that the product exceeds 64 bits, and *product is then left as it was. The
// dimensions must already be known not to be negative.
bool DimensionProduct(const KavMatrixView& m, uint64_t* product) {
  const int32_t* end = m.dimensions + m.dimensionCount;
  // Without an element the others need not fit: [2^31-1, 2^31-1, 2^31-1, 0] holds nothing.
  if (std::find(m.dimensions, end, 0) != end) {
    *product = 0;
    return true;
  }
  uint64_t p = 1;
  for (size_t i = 0; i < m.dimensionCount; ++i) {
    const uint64_t u = static_cast<uint64_t>(m.dimensions[i]);
    // The zero case has returned by now, so u is at least 1. Three dimensions of 2^31-1 fail at
    // the third: the product so far is near 2^62, but the quotient is only about 2^33.
    if (p > std::numeric_limits<uint64_t>::max() / u) return false;
    p *= u;
  }
  *product = p;
  return true;
}

// Only the tag is read, which lets CheckMatrix test the nesting depth before it looks at the
// content.
KavError ReadMatrixTag(const Source& src, size_t offset, size_t limit, Tag* tag) {
  KavError error = ReadTag(src, offset, limit, tag);
  if (error.kind != kKavOk) return error;
  if (tag->type != kKavMatrix) {
    return Fail(offset, "expected a matrix element (type 14), found ", Described{*tag});
  }
  return {};
}

// Flags, dimensions and name are read in this fixed order, with q moving past each one. What
// follows depends on the class and is left to the caller, who continues at *next. The view is
// filled along the way, so after an error it may be half set.
KavError ReadMatrixHead(const Source& src, const Tag& matrixTag, KavMatrixView* m, size_t* next) {
  m->offset = matrixTag.offset;
  m->contentSize = matrixTag.count;
  const size_t end = matrixTag.end;  // a matrix's count is a multiple of 8: no padding
  m->end = end;
  size_t q = matrixTag.dataOffset;

  Tag tag{};
  KavError error = ReadExpected(src, q, end, kKavUint32, kFlagsBytes, "the array flags", &tag);
  if (error.kind != kKavOk) return error;
  m->flags = ReadU32(src, tag.dataOffset);
  const uint32_t second = ReadU32(src, tag.dataOffset + 4);
  if (second != 0) {
    return Fail(tag.dataOffset + 4, "expected 0 in the second array flags word, found ", second);
  }
  // Unknown bits are refused, not ignored, so the class and the two booleans below account for
  // everything set in flags.
  if ((m->flags & ~kKnownFlagBits) != 0) {
    return Fail(tag.dataOffset,
                "expected only class, logical and complex bits in the array flags, found ", m->flags);
  }
  m->arrayClass = m->flags & kKavClassMask;
  m->logical = (m->flags & kKavLogicalBit) != 0;
  m->complex = (m->flags & kKavComplexBit) != 0;
  if (!KnownClass(m->arrayClass)) {
    return Fail(tag.dataOffset, "expected a known array class, found ", m->arrayClass);
  }
  if (m->arrayClass == kKavClassStruct && (m->logical || m->complex)) {
    return Fail(tag.dataOffset, "expected no logical or complex bit on a struct, found flags ",
                m->flags);
  }
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt32, -1, "the dimensions", &tag);
  if (error.kind != kKavOk) return error;
  const size_t count = tag.count / kDimensionBytes;
  // The count must be within bounds before the loop writes to m->dimensions. A tag of 12 bytes
  // gives 3 dimensions, while 10 bytes leave a remainder and are refused.
  if (tag.count % kDimensionBytes != 0 || count < kMinDimensions || count > kKavMaxDimensions) {
    return Fail(q, "expected 2 to ", kKavMaxDimensions, " dimensions of 4 bytes, found ", tag.count,
                " bytes");
  }
  m->dimensionCount = count;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = tag.dataOffset + i * kDimensionBytes;
    m->dimensions[i] = ReadI32(src, at);
    // DimensionProduct casts these to unsigned, where -1 would turn into 2^64-1.
    if (m->dimensions[i] < 0) {
      return Fail(at, "expected a dimension of 0 or more, found ", m->dimensions[i]);
    }
  }
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt8, -1, "the array name", &tag);
  if (error.kind != kKavOk) return error;
  // The name has no terminator and may be empty. Zero bytes inside it are not looked for here;
  // CheckMatrix does that.
  m->name = std::string_view(reinterpret_cast<const char*>(src.bytes + tag.dataOffset), tag.count);
  *next = tag.end;
  return {};
}

// The names come as equal slots: a length of 16 and 48 bytes of names make 3 fields. Only the
// sizes are checked here, and the tag goes back through names so that CheckFieldNames can check
// the content and report offsets.
KavError ReadFieldNameSlots(const Source& src, size_t q, KavMatrixView* m, Tag* names) {
  Tag tag{};
  KavError error = ReadExpected(src, q, m->end, kKavInt32, kFieldNameLengthBytes,
                                "the field name length", &tag);
  if (error.kind != kKavOk) return error;
  const int32_t slot = ReadI32(src, tag.dataOffset);
  // The lower bound also protects the division by width below.
  if (slot < 1 || slot > kKavMaxFieldNameLength) {
    return Fail(tag.dataOffset, "expected a field name length of 1 to ", kKavMaxFieldNameLength,
                ", found ", slot);
  }
  m->fieldNameLength = slot;
  q = tag.end;

  error = ReadExpected(src, q, m->end, kKavInt8, -1, "the field names", names);
  if (error.kind != kKavOk) return error;
  const size_t width = static_cast<size_t>(slot);
  if (names->count % width != 0) {
    return Fail(q, "expected field names in whole slots of ", width, " bytes, found ", names->count,
                " bytes");
  }
  // An empty names element gives 0 fields, which is accepted.
  m->fieldCount = names->count / width;
  m->fieldNameSlots = src.bytes + names->dataOffset;
  m->firstField = names->end;
  return {};
}

KavError ReadDataParts(const Source& src, size_t q, KavMatrixView* m) {
  uint64_t count = 0;
  if (!DimensionProduct(*m, &count)) {
    return Fail(m->offset, "expected a dimension product within 64 bits, found ", DimensionsOf{*m});
  }
  KavError error = ReadNumericPart(src, q, *m, count, "the real part", &m->real, &q);
  if (error.kind != kKavOk) return error;
  if (m->complex) {
    // The imaginary part is held to the same element count and type as the real one.
    error = ReadNumericPart(src, q, *m, count, "the imaginary part", &m->imag, &q);
    if (error.kind != kKavOk) return error;
  }
  // Bytes left over after the expected parts are an error, so a matrix's count must fit its
  // content exactly.
  if (q != m->end) {
    return Fail(q, "expected the end of matrix ", Printable{m->name}, ", found ", m->end - q,
                " more bytes");
  }
  return {};
}

// For a struct this stops after the field-name slots: neither the names nor the field matrices are
// checked, and a caller walks the fields from m->firstField.
KavError ReadMatrix(const Source& src, size_t offset, size_t limit, KavMatrixView* m) {
  // A view filled before, as callers that walk elements do, keeps nothing of its last matrix
  // (a real matrix after a complex one has no imaginary part).
  *m = KavMatrixView{};
  Tag tag{};
  KavError error = ReadMatrixTag(src, offset, limit, &tag);
  if (error.kind != kKavOk) return error;
  size_t q = 0;
  error = ReadMatrixHead(src, tag, m, &q);
  if (error.kind != kKavOk) return error;
  if (m->arrayClass != kKavClassStruct) return ReadDataParts(src, q, m);
  Tag names{};
  return ReadFieldNameSlots(src, q, m, &names);
}

namespace {

// Where the data element at `at` ends, by its tag alone; 0 when it does not end by limit.
size_t ElementEnd(const Source& src, size_t at, size_t limit) {
  // An end lies at least 8 bytes past its start, so 0 is free to mean failure.
  if (limit - at < kTagSize) return 0;
  if ((ReadU32(src, at) >> kSmallCountShift) != 0) return at + kTagSize;
  // Widening to 64 bits first keeps a count near 2^32 from wrapping when 7 is added. A count of 12
  // becomes 19 / 8 * 8 = 16.
  const uint64_t padded = (uint64_t{ReadU32(src, at + 4)} + kAlignment - 1) / kAlignment * kAlignment;
  return padded <= limit - at - kTagSize ? at + kTagSize + padded : 0;
}

}  // namespace

// It steps over the flags and dimensions by their tags alone, testing bounds but not types, values
// or padding. On false, name and end are untouched.
bool ReadMatrixName(const Source& src, size_t offset, size_t limit, std::string_view* name, size_t* end) {
  // Comparing the whole word also rules out the small form, whose upper half is not zero.
  if (limit - offset < kTagSize || ReadU32(src, offset) != static_cast<uint32_t>(kKavMatrix)) return false;
  const uint32_t count = ReadU32(src, offset + 4);
  if (count > limit - offset - kTagSize) return false;
  const size_t matrixEnd = offset + kTagSize + count;
  const size_t dimensions = ElementEnd(src, offset + kTagSize, matrixEnd);  // past the flags
  const size_t at = dimensions == 0 ? 0 : ElementEnd(src, dimensions, matrixEnd);
  if (at == 0 || matrixEnd - at < kTagSize) return false;
  const uint32_t word = ReadU32(src, at);
  const uint32_t smallCount = word >> kSmallCountShift;
  const size_t data = at + (smallCount != 0 ? 4 : kTagSize);  // a small-form name follows its word
  const size_t size = smallCount != 0 ? smallCount : ReadU32(src, at + 4);
  // The name's tag fits before matrixEnd, so data is not beyond it and the difference cannot wrap.
  if (size > matrixEnd - data) return false;
  *name = std::string_view(reinterpret_cast<const char*>(src.bytes + data), size);
  *end = matrixEnd;
  return true;
}

}  // namespace kavreader
