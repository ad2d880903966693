// The layout of the elements behind the KAV header, as the check and the views both read it:
// numbers in the file's byte order, data element tags, and a matrix element part by part. Every
// read stays within the limit its caller passes. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/kavreader/kav_reader.h"

namespace kavreader {

inline constexpr size_t kTagSize = 8;

// The bytes being read and the byte order of the numbers in them.
struct Source {
  const uint8_t* bytes;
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

[[nodiscard]] Source SourceOf(const KavFileView& file);
[[nodiscard]] uint16_t ReadU16(const Source& src, size_t at);
[[nodiscard]] uint32_t ReadU32(const Source& src, size_t at);
[[nodiscard]] int32_t ReadI32(const Source& src, size_t at);

// Checks that bytes [from, to) are zero.
[[nodiscard]] KavError CheckZeros(const Source& src, size_t from, size_t to, const char* what);

// Product of m's dimensions: 0 when one of them is 0, whatever the others; false when it does
// not fit in 64 bits.
[[nodiscard]] bool DimensionProduct(const KavMatrixView& m, uint64_t* product);

// The parts of a matrix element in file order. A view reads them all (ReadMatrix); the check
// reads them one by one and checks what they hold between them.

// The tag of the matrix element at offset: type 14, its contents within limit.
[[nodiscard]] KavError ReadMatrixTag(const Source& src, size_t offset, size_t limit, Tag* tag);
// The array flags, dimensions and name after the matrix tag, into m. next is where the struct's
// field names or the data parts begin.
[[nodiscard]] KavError ReadMatrixHead(const Source& src, const Tag& tag, KavMatrixView* m,
                                      size_t* next);
// A struct's field name length and the element of its field-name slots at q, not what the
// slots hold; names is that element's tag.
[[nodiscard]] KavError ReadFieldNameSlots(const Source& src, size_t q, KavMatrixView* m, Tag* names);
// A numeric or character matrix's real part at q and its imaginary part, which end the matrix.
[[nodiscard]] KavError ReadDataParts(const Source& src, size_t q, KavMatrixView* m);
// The whole matrix element at offset as a view needs it, up to its fields or its data.
[[nodiscard]] KavError ReadMatrix(const Source& src, size_t offset, size_t limit, KavMatrixView* m);
// The name of the matrix element at offset, which the check found sound, and where it ends,
// found by its tags alone; false when they do not lie within limit (the file changed since).
[[nodiscard]] bool ReadMatrixName(const Source& src, size_t offset, size_t limit, std::string_view* name,
                                  size_t* end);

}  // namespace kavreader
