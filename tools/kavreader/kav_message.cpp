// Composing the reader's messages: measured first, then written into one allocation.
#include "tools/kavreader/kav_message.h"

#include <charconv>
#include <cstring>

namespace kavreader {

namespace {

// The longest 64-bit integer in decimal: 20 digits, or a sign and 19.
constexpr size_t kMaxDigits = 20;

// Counts the character even when nothing is stored, so the measuring and writing passes advance
// size equally for the same parts.
void PutChar(TextSink* sink, char c) {
  if (sink->at != nullptr) sink->at[sink->size] = c;
  ++sink->size;
}

template <typename T>
void PutInteger(TextSink* sink, T value) {
  char digits[kMaxDigits];
  // to_chars adds no zero byte, so the length comes from end.ptr; the buffer fits any uint64_t or
  // int64_t, the two types passed here.
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  PutPart(sink, std::string_view(digits, static_cast<size_t>(end.ptr - digits)));
}

const char* KnownClassName(uint32_t arrayClass) {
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
    default: return nullptr;
  }
}

}  // namespace

// Nothing here checks the room left: a writing sink needs a buffer sized by measuring the same
// parts first.
void PutPart(TextSink* sink, std::string_view text) {
  if (sink->at != nullptr) std::memcpy(sink->at + sink->size, text.data(), text.size());
  sink->size += text.size();
}

void PutPart(TextSink* sink, const Printable& part) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : part.name) {
    // Made unsigned first, since a negative char would shift to a negative index into kHex. Byte
    // 0x0A comes out as the four characters \x0A; a backslash is printable and passes through
    // unescaped.
    const auto byte = static_cast<uint8_t>(c);
    if (IsPrintable(byte)) {
      PutChar(sink, c);
    } else {
      PutPart(sink, "\\x");
      PutChar(sink, kHex[byte >> 4]);
      PutChar(sink, kHex[byte & 0xF]);
    }
  }
}

void PutPart(TextSink* sink, const DimensionsOf& part) {
  for (size_t i = 0; i < part.matrix.dimensionCount; ++i) {
    if (i != 0) PutPart(sink, " x ");
    PutSigned(sink, part.matrix.dimensions[i]);
  }
}

void PutPart(TextSink* sink, const ClassNameOf& part) {
  if (const char* name = KnownClassName(part.arrayClass)) {
    PutPart(sink, name);
  } else {
    PutPart(sink, "class ");
    PutUnsigned(sink, part.arrayClass);
  }
}

void PutUnsigned(TextSink* sink, uint64_t value) { PutInteger(sink, value); }

void PutSigned(TextSink* sink, int64_t value) { PutInteger(sink, value); }

// Takes ownership of text. The message points into that heap block, not into the record, so it
// stays valid when the error is moved.
KavError Composed(KavErrorKind kind, size_t offset, char* text, size_t size) {
  KavError error;
  error.offset = offset;
  // The literal has static storage, so error.text stays null and nothing is freed; the offset is
  // kept, the requested kind is not.
  if (text == nullptr) {
    error.kind = kKavMemoryError;
    error.message = "not enough memory to report the error";
    return error;
  }
  text[size] = '\0';
  error.kind = kind;
  error.text.reset(text);
  error.message = std::string_view(text, size);
  return error;
}

}  // namespace kavreader
