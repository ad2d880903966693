// Opening a file's bytes: the KAV header's check, then every matrix element behind it.
#include "tools/kavreader/kav_check.h"

#include <cstring>

#include "tools/kavreader/kav_field_names.h"
#include "tools/kavreader/kav_layout.h"
#include "tools/kavreader/kav_message.h"

namespace kavreader {

namespace {

// Opening a buffer runs in two stages: the header check settles the byte order, then each
// top-level element is walked in turn, with structs checked recursively down to their last field.
// The header has to come first, because the multi-byte reads behind it depend on the order found
// there. Offsets pass from one element to the next through an output parameter, and the first
// error ends the walk. The resulting view borrows the caller's bytes instead of copying them.
constexpr size_t kVersionOffset = 124;
constexpr size_t kEndianOffset = 126;
constexpr char kHeaderMagic[] = "KAVREN";

// The value 1 has its nonzero byte first on a little-endian host, so a zero first byte means
// big-endian.
bool HostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// A header that does not say "results file": the rest is not worth a look.
template <typename... Parts>
KavError NotResultsFile(size_t offset, const Parts&... parts) {
  return Compose(kKavNotResultsFile, offset, parts...);
}

// Checks the matrix element at offset and everything nested in it.
KavError CheckMatrix(const Source& src, size_t offset, size_t limit, int depth, size_t* next) {
  Tag tag{};
  KavError error = ReadMatrixTag(src, offset, limit, &tag);
  if (error.kind != kKavOk) return error;
  // Variables start at depth 0 and each struct level adds one. Testing before the content is read
  // bounds the recursion, and so the stack, whatever the file nests.
  if (depth > kKavMaxNestingDepth) {
    return Fail(offset, "expected structs nested at most ", kKavMaxNestingDepth, " levels deep");
  }
  KavMatrixView m;
  size_t q = 0;
  error = ReadMatrixHead(src, tag, &m, &q);
  if (error.kind != kKavOk) return error;
  // The name is a view into src.bytes, so the pointer difference is the file offset of the zero
  // byte.
  if (const void* zero = std::memchr(m.name.data(), 0, m.name.size())) {
    return Fail(static_cast<size_t>(static_cast<const uint8_t*>(zero) - src.bytes),
                "expected array name characters, found a zero byte");
  }
  *next = m.end;
  if (m.arrayClass != kKavClassStruct) return ReadDataParts(src, q, &m);

  Tag names{};
  error = ReadFieldNameSlots(src, q, &m, &names);
  if (error.kind != kKavOk) return error;
  error = CheckFieldNames(src, m, names);
  if (error.kind != kKavOk) return error;
  q = m.firstField;
  const size_t end = m.end;
  uint64_t elements = 0;
  if (!DimensionProduct(m, &elements)) {
    return Fail(m.offset, "expected a struct array element count within 64 bits, found ",
                DimensionsOf{m});
  }
  // Every field matrix takes at least one tag, so the count is bounded by the bytes left.
  const uint64_t room = (end - q) / kTagSize;
  // Dividing avoids a product that could overflow. With 160 bytes left there is room for 20 tags,
  // so 3 fields allow at most 20 / 3 = 6 elements. A struct without fields skips the division by
  // zero.
  if (m.fieldCount != 0 && elements > room / m.fieldCount) {
    return Fail(q, "expected room for ", DimensionsOf{m}, " struct elements of ", m.fieldCount,
                " fields, but only ", end - q, " bytes remain");
  }
  const uint64_t matrices = elements * m.fieldCount;
  for (uint64_t i = 0; i < matrices; ++i) {
    if (q == end) {
      return Fail(q, "expected ", matrices, " field matrices for ", DimensionsOf{m},
                  " struct elements of ", m.fieldCount, " fields, found ", i);
    }
    // The limit is this struct's end, so a field cannot reach into what follows its parent.
    // Passing q twice works because the callee has its own copy of the offset.
    error = CheckMatrix(src, q, end, depth + 1, &q);
    if (error.kind != kKavOk) return error;
  }
  if (q != end) {
    return Fail(q, "expected the end of struct ", Printable{m.name}, " after its ", matrices,
                " field matrices, found ", end - q, " more bytes");
  }
  return {};
}

}  // namespace

// Only the first 128 bytes are read, as kav_OpenPath passes a buffer holding just those, along
// with the full file size.
KavError CheckHeader(const uint8_t* bytes, size_t size, KavHeader* header) {
  if (size < kKavHeaderSize) {
    return NotResultsFile(size, "expected a 128-byte header, but the file has only ", size,
                          " bytes");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes), kKavHeaderTextSize);
  if (text.compare(0, sizeof kHeaderMagic - 1, kHeaderMagic) != 0) {
    return NotResultsFile(0, "expected the header text to begin with \"KAVREN\"");
  }
  const uint8_t a = bytes[kEndianOffset];
  const uint8_t b = bytes[kEndianOffset + 1];
  if (a == 'I' && b == 'M') {
    header->bigEndian = false;
  } else if (a == 'M' && b == 'I') {
    header->bigEndian = true;
  } else {
    return NotResultsFile(kEndianOffset,
                          "expected the endian indicator \"IM\" or \"MI\", found bytes ", a, " ", b);
  }
  header->byteSwapped = header->bigEndian != HostIsBigEndian();
  const Source headerSource{bytes, header->bigEndian, header->byteSwapped};
  // Either accepted indicator reads as 0x4D49 here, since the bytes are combined in the order they
  // announce.
  header->endianIndicator = ReadU16(headerSource, kEndianOffset);
  header->version = ReadU16(headerSource, kVersionOffset);
  if (header->version != kKavVersion) {
    return NotResultsFile(kVersionOffset, "expected version 0x0100, found ", header->version);
  }
  // A results file whose description is damaged: a fault of the file, like those after it.
  for (size_t i = 0; i < kKavHeaderTextSize; ++i) {
    if (!IsPrintable(bytes[i])) {
      return Fail(i, "expected printable header text, found byte ", bytes[i]);
    }
  }
  header->text = text;
  return {};
}

KavError CheckVariables(KavFileView* file) {
  const Source src = SourceOf(*file);
  size_t offset = kKavHeaderSize;
  while (offset < file->size) {
    // A checked element takes at least its 8-byte tag, so offset grows each round. A file that
    // ends with its header has no variables and passes.
    KavError error = CheckMatrix(src, offset, file->size, 0, &offset);
    if (error.kind != kKavOk) return error;
    ++file->variableCount;
  }
  return {};
}

}  // namespace kavreader

KavError kav_OpenBuffer(const uint8_t* bytes, size_t size, KavFileView* file) {
  *file = KavFileView{};
  // A null pointer with size 0 goes on to CheckHeader, which refuses it by size before reading a
  // byte.
  if (bytes == nullptr && size != 0) return kavreader::Fail(0, "expected file contents, found none");
  KavError error = kavreader::CheckHeader(bytes, size, &file->header);
  if (error.kind != kKavOk) return error;
  file->bytes = bytes;
  file->size = size;
  return kavreader::CheckVariables(file);
}
