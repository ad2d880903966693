#include "tools/kavreader/kav_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

constexpr size_t kTagSize = 8;
constexpr size_t kAlignment = 8;
constexpr uint32_t kSmallFormMaxCount = 4;
constexpr uint32_t kSmallCountShift = 16;
constexpr uint32_t kSmallTypeMask = 0xFFFF;
constexpr uint32_t kFlagsBytes = 8;
constexpr uint32_t kDimensionBytes = 4;
constexpr size_t kMinDimensions = 2;
constexpr uint32_t kFieldNameLengthBytes = 4;
constexpr size_t kVersionOffset = 124;
constexpr size_t kEndianOffset = 126;
constexpr char kHeaderMagic[] = "KAVREN";
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;
constexpr uint32_t kKnownFlagBits = kKavClassMask | kKavLogicalBit | kKavComplexBit;

// The buffer being decoded and the byte order of the numbers in it.
struct Source {
  const uint8_t* bytes;
  size_t size;
  bool bigEndian;
  bool swap;  // file order differs from this machine's
};

// One data element's tag, resolved: where its data lies and where the next element begins.
struct Tag {
  int32_t type;
  uint32_t count;
  bool smallForm;
  size_t offset;
  size_t dataOffset;
  size_t end;
};

bool HostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

uint16_t ReadU16(const Source& src, size_t at) {
  const uint8_t* b = src.bytes + at;
  return src.bigEndian ? static_cast<uint16_t>((b[0] << 8) | b[1])
                       : static_cast<uint16_t>((b[1] << 8) | b[0]);
}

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
  std::memcpy(&value, &u, sizeof value);
  return value;
}

KavError Fail(size_t offset, std::string message) {
  KavError error;
  error.kind = kKavFormatError;
  error.offset = offset;
  error.message = std::move(message);
  return error;
}

std::string Num(uint64_t value) { return std::to_string(value); }

std::string Describe(const Tag& tag) {
  return "type " + Num(static_cast<uint32_t>(tag.type)) + " with " + Num(tag.count) + " bytes";
}

// Checks that bytes [from, to) are zero.
KavError CheckZeros(const Source& src, size_t from, size_t to, const char* what) {
  for (size_t i = from; i < to; ++i) {
    if (src.bytes[i] != 0) {
      return Fail(i, std::string("expected zero ") + what + ", found byte " + Num(src.bytes[i]));
    }
  }
  return {};
}

// Reads the tag of the element at offset and checks its form, its count against the bytes
// before limit, and its padding.
KavError ReadTag(const Source& src, size_t offset, size_t limit, Tag* tag) {
  const size_t remain = limit - offset;
  if (remain < kTagSize) {
    return Fail(offset, "expected an 8-byte element tag, but only " + Num(remain) +
                            " bytes remain");
  }
  const uint32_t word = ReadU32(src, offset);
  tag->offset = offset;
  if ((word >> kSmallCountShift) != 0) {
    tag->type = static_cast<int32_t>(word & kSmallTypeMask);
    tag->count = word >> kSmallCountShift;
    tag->smallForm = true;
    if (tag->count > kSmallFormMaxCount) {
      return Fail(offset, "expected a small-form byte count of 0 to 4, found " + Num(tag->count));
    }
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
  if (tag->count != 0 && tag->count <= kSmallFormMaxCount) {
    return Fail(offset, "expected the small form for a byte count of " + Num(tag->count) +
                            ", found the normal form");
  }
  const size_t dataRemain = remain - kTagSize;
  if (tag->count > dataRemain) {
    return Fail(offset + 4, "expected at most " + Num(dataRemain) +
                                " bytes of data after this tag, found a byte count of " +
                                Num(tag->count));
  }
  const size_t padding = (kAlignment - tag->count % kAlignment) % kAlignment;
  if (padding > dataRemain - tag->count) {
    return Fail(tag->dataOffset + tag->count,
                "expected " + Num(padding) + " padding bytes, but only " +
                    Num(dataRemain - tag->count) + " remain");
  }
  if (tag->type == kKavMatrix && padding != 0) {
    return Fail(offset + 4, "expected a matrix byte count that is a multiple of 8, found " +
                                Num(tag->count));
  }
  tag->end = tag->dataOffset + tag->count + padding;
  return CheckZeros(src, tag->dataOffset + tag->count, tag->end, "padding");
}

// Reads a tag that must have the given type and, when exactCount is not negative, that count.
KavError ReadExpected(const Source& src, size_t offset, size_t limit, int32_t type,
                      int64_t exactCount, const char* what, Tag* tag) {
  if (limit - offset == 0) {
    return Fail(offset, std::string("expected ") + what + ", but the matrix ends here");
  }
  KavError error = ReadTag(src, offset, limit, tag);
  if (error.kind != kKavOk) return error;
  if (tag->type != type || (exactCount >= 0 && tag->count != static_cast<uint64_t>(exactCount))) {
    std::string expected = std::string("expected ") + what + " (type " + Num(type);
    if (exactCount >= 0) expected += ", " + Num(static_cast<uint64_t>(exactCount)) + " bytes";
    return Fail(offset, expected + "), found " + Describe(*tag));
  }
  return {};
}

// Copies an element's data, bringing every value into this machine's byte order.
void CopyData(const Source& src, const Tag& tag, KavData* data) {
  data->elementType = tag.type;
  data->offset = tag.offset;
  data->smallForm = tag.smallForm;
  data->bytes.assign(src.bytes + tag.dataOffset, src.bytes + tag.dataOffset + tag.count);
  const size_t width = kav_ElementTypeSize(tag.type);
  if (src.swap && width > 1) {
    for (size_t i = 0; i + width <= data->bytes.size(); i += width) {
      for (size_t a = i, b = i + width - 1; a < b; ++a, --b) std::swap(data->bytes[a], data->bytes[b]);
    }
  }
}

bool KnownClass(uint32_t arrayClass) {
  return arrayClass == kKavClassStruct || arrayClass == kKavClassChar ||
         (arrayClass >= kKavClassDouble && arrayClass <= kKavClassUint64);
}

// Product of the dimensions; false when it does not fit in 64 bits.
bool DimensionProduct(const std::vector<int32_t>& dims, uint64_t* product) {
  uint64_t p = 1;
  for (int32_t d : dims) {
    const uint64_t u = static_cast<uint64_t>(d);
    if (u != 0 && p > std::numeric_limits<uint64_t>::max() / u) return false;
    p *= u;
  }
  *product = p;
  return true;
}

std::string DimensionText(const std::vector<int32_t>& dims) {
  std::string text;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i != 0) text += " x ";
    text += std::to_string(dims[i]);
  }
  return text;
}

KavError ReadNumericPart(const Source& src, size_t offset, size_t limit, const KavMatrix& m,
                         uint64_t count, const char* what, KavData* data, size_t* next) {
  const int32_t type = kav_ClassElementType(m.arrayClass);
  Tag tag{};
  KavError error = ReadExpected(src, offset, limit, type, -1, what, &tag);
  if (error.kind != kKavOk) return error;
  const uint64_t width = kav_ElementTypeSize(type);
  if (count > std::numeric_limits<uint32_t>::max() / width || count * width != tag.count) {
    return Fail(offset, std::string(what) + " holds " + Num(tag.count) + " bytes, but " +
                            DimensionText(m.dimensions) + " values of class " +
                            kav_ClassName(m.arrayClass) + " need " +
                            (count > std::numeric_limits<uint64_t>::max() / width
                                 ? std::string("more than 2^64")
                                 : Num(count * width)));
  }
  CopyData(src, tag, data);
  *next = tag.end;
  return {};
}

KavError ReadMatrix(const Source& src, size_t offset, size_t limit, int depth, KavMatrix* m,
                    size_t* next);

KavError ReadStructContents(const Source& src, size_t q, size_t end, int depth, KavMatrix* m) {
  Tag tag{};
  KavError error = ReadExpected(src, q, end, kKavInt32, kFieldNameLengthBytes,
                                "the field name length", &tag);
  if (error.kind != kKavOk) return error;
  const int32_t slot = ReadI32(src, tag.dataOffset);
  if (slot < 1 || slot > kKavMaxFieldNameLength) {
    return Fail(tag.dataOffset, "expected a field name length of 1 to " +
                                    Num(kKavMaxFieldNameLength) + ", found " +
                                    std::to_string(slot));
  }
  m->fieldNameLength = slot;
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt8, -1, "the field names", &tag);
  if (error.kind != kKavOk) return error;
  if (tag.count % static_cast<uint32_t>(slot) != 0) {
    return Fail(q, "expected field names in whole slots of " + Num(slot) + " bytes, found " +
                       Num(tag.count) + " bytes");
  }
  const size_t fieldCount = tag.count / static_cast<uint32_t>(slot);
  for (size_t f = 0; f < fieldCount; ++f) {
    const size_t at = tag.dataOffset + f * static_cast<size_t>(slot);
    const uint8_t* begin = src.bytes + at;
    const void* zero = std::memchr(begin, 0, static_cast<size_t>(slot));
    if (zero == nullptr) {
      return Fail(at, "expected field name " + Num(f) + " to end with a zero byte within its " +
                          Num(slot) + "-byte slot");
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - begin);
    if (length == 0) return Fail(at, "expected a field name, found an empty slot");
    error = CheckZeros(src, at + length, at + static_cast<size_t>(slot), "field name slot filling");
    if (error.kind != kKavOk) return error;
    std::string name(reinterpret_cast<const char*>(begin), length);
    for (const std::string& earlier : m->fieldNames) {
      if (earlier == name) return Fail(at, "expected distinct field names, found \"" + name + "\" twice");
    }
    m->fieldNames.push_back(std::move(name));
  }
  q = tag.end;

  uint64_t elements = 0;
  if (!DimensionProduct(m->dimensions, &elements)) {
    return Fail(m->offset, "expected a struct array element count within 64 bits, found " +
                               DimensionText(m->dimensions));
  }
  // Every field matrix takes at least one tag, so the count is bounded by the bytes left.
  const uint64_t room = (end - q) / kTagSize;
  if (fieldCount != 0 && elements > room / fieldCount) {
    return Fail(q, "expected room for " + DimensionText(m->dimensions) + " struct elements of " +
                       Num(fieldCount) + " fields, but only " + Num(end - q) + " bytes remain");
  }
  const uint64_t matrices = elements * fieldCount;
  for (uint64_t i = 0; i < matrices; ++i) {
    if (q == end) {
      return Fail(q, "expected " + Num(matrices) + " field matrices for " +
                         DimensionText(m->dimensions) + " struct elements of " +
                         Num(fieldCount) + " fields, found " + Num(i));
    }
    KavMatrix field;
    size_t after = 0;
    error = ReadMatrix(src, q, end, depth + 1, &field, &after);
    if (error.kind != kKavOk) return error;
    m->fieldValues.push_back(std::move(field));
    q = after;
  }
  if (q != end) {
    return Fail(q, "expected the end of struct " + m->name + " after its " + Num(matrices) +
                       " field matrices, found " + Num(end - q) + " more bytes");
  }
  return {};
}

KavError ReadMatrix(const Source& src, size_t offset, size_t limit, int depth, KavMatrix* m,
                    size_t* next) {
  Tag tag{};
  KavError error = ReadTag(src, offset, limit, &tag);
  if (error.kind != kKavOk) return error;
  if (tag.type != kKavMatrix) {
    return Fail(offset, "expected a matrix element (type 14), found " + Describe(tag));
  }
  if (depth > kKavMaxNestingDepth) {
    return Fail(offset, "expected structs nested at most " + Num(kKavMaxNestingDepth) +
                            " levels deep");
  }
  m->offset = offset;
  m->contentSize = tag.count;
  const size_t end = tag.dataOffset + tag.count;
  size_t q = tag.dataOffset;

  error = ReadExpected(src, q, end, kKavUint32, kFlagsBytes, "the array flags", &tag);
  if (error.kind != kKavOk) return error;
  m->flags = ReadU32(src, tag.dataOffset);
  const uint32_t second = ReadU32(src, tag.dataOffset + 4);
  if (second != 0) {
    return Fail(tag.dataOffset + 4, "expected 0 in the second array flags word, found " + Num(second));
  }
  if ((m->flags & ~kKnownFlagBits) != 0) {
    return Fail(tag.dataOffset, "expected only class, logical and complex bits in the array "
                                "flags, found " + Num(m->flags));
  }
  m->arrayClass = m->flags & kKavClassMask;
  m->logical = (m->flags & kKavLogicalBit) != 0;
  m->complex = (m->flags & kKavComplexBit) != 0;
  if (!KnownClass(m->arrayClass)) {
    return Fail(tag.dataOffset, "expected a known array class, found " + Num(m->arrayClass));
  }
  if (m->arrayClass == kKavClassStruct && (m->logical || m->complex)) {
    return Fail(tag.dataOffset, "expected no logical or complex bit on a struct, found flags " +
                                    Num(m->flags));
  }
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt32, -1, "the dimensions", &tag);
  if (error.kind != kKavOk) return error;
  const size_t dimCount = tag.count / kDimensionBytes;
  if (tag.count % kDimensionBytes != 0 || dimCount < kMinDimensions || dimCount > kKavMaxDimensions) {
    return Fail(q, "expected 2 to " + Num(kKavMaxDimensions) + " dimensions of 4 bytes, found " +
                       Num(tag.count) + " bytes");
  }
  for (size_t i = 0; i < dimCount; ++i) {
    const size_t at = tag.dataOffset + i * kDimensionBytes;
    const int32_t d = ReadI32(src, at);
    if (d < 0) return Fail(at, "expected a dimension of 0 or more, found " + std::to_string(d));
    m->dimensions.push_back(d);
  }
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt8, -1, "the array name", &tag);
  if (error.kind != kKavOk) return error;
  if (const void* zero = std::memchr(src.bytes + tag.dataOffset, 0, tag.count)) {
    return Fail(static_cast<size_t>(static_cast<const uint8_t*>(zero) - src.bytes),
                "expected array name characters, found a zero byte");
  }
  m->name.assign(reinterpret_cast<const char*>(src.bytes + tag.dataOffset), tag.count);
  q = tag.end;

  if (m->arrayClass == kKavClassStruct) {
    error = ReadStructContents(src, q, end, depth, m);
    if (error.kind != kKavOk) return error;
    *next = end;
    return {};
  }

  uint64_t count = 0;
  if (!DimensionProduct(m->dimensions, &count)) {
    return Fail(m->offset, "expected a dimension product within 64 bits, found " +
                               DimensionText(m->dimensions));
  }
  error = ReadNumericPart(src, q, end, *m, count, "the real part", &m->real, &q);
  if (error.kind != kKavOk) return error;
  if (m->complex) {
    error = ReadNumericPart(src, q, end, *m, count, "the imaginary part", &m->imag, &q);
    if (error.kind != kKavOk) return error;
  }
  if (q != end) {
    return Fail(q, "expected the end of matrix " + m->name + ", found " + Num(end - q) +
                       " more bytes");
  }
  *next = end;
  return {};
}

KavError ReadHeader(const uint8_t* bytes, size_t size, KavHeader* header, Source* src) {
  if (size < kKavHeaderSize) {
    return Fail(size, "expected a 128-byte header, but the file has only " + Num(size) + " bytes");
  }
  const uint8_t a = bytes[kEndianOffset];
  const uint8_t b = bytes[kEndianOffset + 1];
  if (a == 'I' && b == 'M') {
    src->bigEndian = false;
  } else if (a == 'M' && b == 'I') {
    src->bigEndian = true;
  } else {
    return Fail(kEndianOffset, "expected the endian indicator \"IM\" or \"MI\", found bytes " +
                                   Num(a) + " " + Num(b));
  }
  src->swap = src->bigEndian != HostIsBigEndian();
  header->bigEndian = src->bigEndian;
  header->byteSwapped = src->swap;
  header->endianIndicator = ReadU16(*src, kEndianOffset);
  header->version = ReadU16(*src, kVersionOffset);
  if (header->version != kKavVersion) {
    return Fail(kVersionOffset, "expected version 0x0100, found " + Num(header->version));
  }
  header->text.assign(reinterpret_cast<const char*>(bytes), kKavHeaderTextSize);
  if (header->text.compare(0, sizeof kHeaderMagic - 1, kHeaderMagic) != 0) {
    return Fail(0, "expected the header text to begin with \"KAVREN\"");
  }
  for (size_t i = 0; i < kKavHeaderTextSize; ++i) {
    if (bytes[i] < kFirstPrintable || bytes[i] > kLastPrintable) {
      return Fail(i, "expected printable header text, found byte " + Num(bytes[i]));
    }
  }
  return {};
}

}  // namespace

KavError kav_ReadBuffer(const uint8_t* bytes, size_t size, KavFile* out) {
  *out = KavFile{};
  if (bytes == nullptr && size != 0) return Fail(0, "expected file contents, found none");
  Source src{bytes, size, false, false};
  KavError error = ReadHeader(bytes, size, &out->header, &src);
  if (error.kind != kKavOk) return error;
  size_t offset = kKavHeaderSize;
  while (offset < size) {
    KavMatrix m;
    size_t next = 0;
    error = ReadMatrix(src, offset, size, 0, &m, &next);
    if (error.kind != kKavOk) return error;
    out->variables.push_back(std::move(m));
    offset = next;
  }
  return {};
}

KavError kav_ReadPath(const std::string& path, KavFile* out) {
  *out = KavFile{};
  KavError error;
  error.kind = kKavIoError;
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (code) {
    error.message = "cannot open " + path + ": " + code.message();
    return error;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error.message = "cannot read " + path + ": not a regular file";
    return error;
  }
  const uintmax_t size = std::filesystem::file_size(path, code);
  if (code) {
    error.message = "cannot read " + path + ": " + code.message();
    return error;
  }
  if (size > std::numeric_limits<size_t>::max()) {
    error.message = "cannot read " + path + ": file too large";
    return error;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error.message = "cannot open " + path + ": " + std::strerror(errno);
    return error;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || got != bytes.size()) {
    error.message = "cannot read " + path + ": read " + Num(got) + " of " + Num(size) + " bytes";
    return error;
  }
  return kav_ReadBuffer(bytes.data(), bytes.size(), out);
}

std::string kav_FormatError(const KavError& error) {
  if (error.kind == kKavFormatError) return "byte offset " + Num(error.offset) + ": " + error.message;
  return error.message;
}

size_t kav_ElementTypeSize(int32_t elementType) {
  switch (elementType) {
    case kKavInt8:
    case kKavUint8: return 1;
    case kKavInt16:
    case kKavUint16: return 2;
    case kKavInt32:
    case kKavUint32:
    case kKavSingle: return 4;
    case kKavDouble:
    case kKavInt64:
    case kKavUint64: return 8;
    default: return 0;
  }
}

int32_t kav_ClassElementType(uint32_t arrayClass) {
  switch (arrayClass) {
    case kKavClassChar: return kKavUint16;
    case kKavClassDouble: return kKavDouble;
    case kKavClassSingle: return kKavSingle;
    case kKavClassInt8: return kKavInt8;
    case kKavClassUint8: return kKavUint8;
    case kKavClassInt16: return kKavInt16;
    case kKavClassUint16: return kKavUint16;
    case kKavClassInt32: return kKavInt32;
    case kKavClassUint32: return kKavUint32;
    case kKavClassInt64: return kKavInt64;
    case kKavClassUint64: return kKavUint64;
    default: return -1;
  }
}

std::string kav_ClassName(uint32_t arrayClass) {
  switch (arrayClass) {
    case kKavClassStruct: return "struct";
    case kKavClassChar: return "char";
    case kKavClassDouble: return "double";
    case kKavClassSingle: return "single";
    case kKavClassInt8: return "int8";
    case kKavClassUint8: return "uint8";
    case kKavClassInt16: return "int16";
    case kKavClassUint16: return "uint16";
    case kKavClassInt32: return "int32";
    case kKavClassUint32: return "uint32";
    case kKavClassInt64: return "int64";
    case kKavClassUint64: return "uint64";
    default: return "class " + std::to_string(arrayClass);
  }
}

uint64_t kav_ElementCount(const KavMatrix& matrix) {
  uint64_t product = 0;
  return DimensionProduct(matrix.dimensions, &product) ? product : 0;
}

uint64_t kav_DataBytes(const KavMatrix& matrix) {
  uint64_t total = matrix.real.bytes.size() + matrix.imag.bytes.size();
  for (const KavMatrix& field : matrix.fieldValues) total += kav_DataBytes(field);
  return total;
}

namespace {

template <typename T>
void AppendAs(const std::vector<uint8_t>& bytes, std::vector<double>* out) {
  for (size_t i = 0; i + sizeof(T) <= bytes.size(); i += sizeof(T)) {
    T value;
    std::memcpy(&value, bytes.data() + i, sizeof(T));
    out->push_back(static_cast<double>(value));
  }
}

}  // namespace

bool kav_ValuesAsDoubles(const KavData& data, std::vector<double>* out) {
  out->clear();
  switch (data.elementType) {
    case kKavInt8: AppendAs<int8_t>(data.bytes, out); return true;
    case kKavUint8: AppendAs<uint8_t>(data.bytes, out); return true;
    case kKavInt16: AppendAs<int16_t>(data.bytes, out); return true;
    case kKavUint16: AppendAs<uint16_t>(data.bytes, out); return true;
    case kKavInt32: AppendAs<int32_t>(data.bytes, out); return true;
    case kKavUint32: AppendAs<uint32_t>(data.bytes, out); return true;
    case kKavSingle: AppendAs<float>(data.bytes, out); return true;
    case kKavDouble: AppendAs<double>(data.bytes, out); return true;
    case kKavInt64: AppendAs<int64_t>(data.bytes, out); return true;
    case kKavUint64: AppendAs<uint64_t>(data.bytes, out); return true;
    default: return false;
  }
}

std::string kav_CharText(const KavMatrix& matrix) {
  constexpr uint16_t kLastByte = 0xFF;
  constexpr uint16_t kFirstWidened = 0xFF80;
  std::string text;
  if (matrix.real.elementType != kKavUint16) return text;
  const std::vector<uint8_t>& bytes = matrix.real.bytes;
  for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    uint16_t code;
    std::memcpy(&code, bytes.data() + i, sizeof code);
    if (code <= kLastByte || code >= kFirstWidened) {
      text += static_cast<char>(code & kLastByte);
    } else {
      text += '?';
    }
  }
  return text;
}

const KavMatrix* kav_FieldValue(const KavMatrix& structMatrix, uint64_t element,
                                const std::string& field) {
  const size_t fieldCount = structMatrix.fieldNames.size();
  for (size_t f = 0; f < fieldCount; ++f) {
    if (structMatrix.fieldNames[f] != field) continue;
    if (element >= structMatrix.fieldValues.size() / fieldCount) return nullptr;
    return &structMatrix.fieldValues[static_cast<size_t>(element) * fieldCount + f];
  }
  return nullptr;
}

namespace {

// One step of a path: a name and, when given, an element index.
struct PathStep {
  std::string name;
  bool indexed = false;
  uint64_t index = 0;
};

bool ParsePath(const std::string& path, std::vector<PathStep>* steps, std::string* error) {
  size_t i = 0;
  while (true) {
    PathStep step;
    while (i < path.size() && path[i] != '.' && path[i] != '[' && path[i] != ']') {
      step.name += path[i++];
    }
    if (step.name.empty()) {
      *error = "bad path \"" + path + "\": expected a name at character " + Num(i + 1);
      return false;
    }
    if (i < path.size() && path[i] == '[') {
      ++i;
      const size_t digitsStart = i;
      uint64_t value = 0;
      while (i < path.size() && path[i] >= '0' && path[i] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(path[i] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
          *error = "bad path \"" + path + "\": index too large";
          return false;
        }
        value = value * 10 + digit;
        ++i;
      }
      if (i == digitsStart || i >= path.size() || path[i] != ']') {
        *error = "bad path \"" + path + "\": expected digits and ']' at character " +
                 Num(digitsStart + 1);
        return false;
      }
      ++i;
      step.indexed = true;
      step.index = value;
    }
    steps->push_back(std::move(step));
    if (i == path.size()) return true;
    if (path[i] != '.') {
      *error = "bad path \"" + path + "\": expected '.' at character " + Num(i + 1);
      return false;
    }
    ++i;
  }
}

}  // namespace

KavPathTarget kav_FindPath(const KavFile& file, const std::string& path, std::string* error) {
  std::vector<PathStep> steps;
  if (!ParsePath(path, &steps, error)) return {};
  KavPathTarget target;
  std::string walked;
  for (size_t s = 0; s < steps.size(); ++s) {
    const PathStep& step = steps[s];
    const KavMatrix* found = nullptr;
    if (s == 0) {
      for (const KavMatrix& variable : file.variables) {
        if (variable.name == step.name) {
          found = &variable;
          break;
        }
      }
      if (found == nullptr) {
        *error = "no variable named " + step.name;
        return {};
      }
      walked = step.name;
    } else {
      const KavMatrix& parent = *target.matrix;
      if (parent.arrayClass != kKavClassStruct) {
        *error = walked + " is not a struct";
        return {};
      }
      uint64_t element = 0;
      if (target.element >= 0) {
        element = static_cast<uint64_t>(target.element);
      } else if (kav_ElementCount(parent) != 1) {
        *error = walked + " is a struct array of " + Num(kav_ElementCount(parent)) +
                 " elements; pick one with " + walked + "[i], counted from 0";
        return {};
      }
      found = kav_FieldValue(parent, element, step.name);
      if (found == nullptr) {
        *error = walked + " has no field " + step.name;
        return {};
      }
      walked += "." + step.name;
    }
    target.matrix = found;
    target.element = -1;
    if (step.indexed) {
      if (found->arrayClass != kKavClassStruct) {
        *error = walked + " is not a struct array; [i] picks an element of a struct array";
        return {};
      }
      const uint64_t count = kav_ElementCount(*found);
      if (step.index >= count || step.index > static_cast<uint64_t>(INT64_MAX)) {
        *error = "index " + Num(step.index) + " is out of range for " + walked + " (" +
                 Num(count) + " elements)";
        return {};
      }
      target.element = static_cast<int64_t>(step.index);
      walked += "[" + Num(step.index) + "]";
    }
  }
  return target;
}
