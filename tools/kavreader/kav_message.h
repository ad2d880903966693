// Composing the reader's messages without exceptions: a message is measured, then written into
// one allocation of exactly its size. When that allocation fails, the error becomes a memory
// error with a fixed text. The printing helpers render the same parts into a std::string, so a
// name, a class or a shape reads the same in a message and in print. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/kavreader/kav_alloc.h"
#include "tools/kavreader/kav_reader.h"

namespace kavreader {

// Printable ASCII, as header texts hold and as names are printed.
[[nodiscard]] constexpr bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Where the parts of a text go: with at null they are only measured.
struct TextSink {
  char* at = nullptr;
  size_t size = 0;
};

// The parts of a text besides plain texts and integers.
struct Printable {  // a name from the file: bytes outside printable ASCII as \xNN
  std::string_view name;
};
struct DimensionsOf {  // "351 x 1"
  const KavMatrixView& matrix;
};
struct ClassNameOf {  // "double", ...; "class N" for an unknown class
  uint32_t arrayClass;
};

void PutPart(TextSink* sink, std::string_view text);
void PutPart(TextSink* sink, const Printable& part);
void PutPart(TextSink* sink, const DimensionsOf& part);
void PutPart(TextSink* sink, const ClassNameOf& part);
void PutUnsigned(TextSink* sink, uint64_t value);
void PutSigned(TextSink* sink, int64_t value);

// An integer in decimal. Characters and truth values are no numbers: they match no part.
template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                           !std::is_same_v<T, char>,
                                       int> = 0>
void PutPart(TextSink* sink, T value) {
  if constexpr (std::is_signed_v<T>) {
    PutSigned(sink, value);
  } else {
    PutUnsigned(sink, value);
  }
}

// The error of kind at offset whose message is the size bytes at text, which Allocate gave with
// room for a zero byte after them; a memory error when text is null.
[[nodiscard]] KavError Composed(KavErrorKind kind, size_t offset, char* text, size_t size);

template <typename... Parts>
[[nodiscard]] KavError Compose(KavErrorKind kind, size_t offset, const Parts&... parts) {
  TextSink measure;
  (PutPart(&measure, parts), ...);
  TextSink write{static_cast<char*>(Allocate(measure.size + 1))};
  if (write.at != nullptr) (PutPart(&write, parts), ...);
  return Composed(kind, offset, write.at, measure.size);
}

// A format error at offset.
template <typename... Parts>
[[nodiscard]] KavError Fail(size_t offset, const Parts&... parts) {
  return Compose(kKavFormatError, offset, parts...);
}

// The parts as a string, for the printing helpers, which may throw std::bad_alloc.
template <typename... Parts>
[[nodiscard]] std::string Printed(const Parts&... parts) {
  TextSink measure;
  (PutPart(&measure, parts), ...);
  std::string text(measure.size, '\0');
  TextSink write{text.data()};
  (PutPart(&write, parts), ...);
  return text;
}

}  // namespace kavreader
