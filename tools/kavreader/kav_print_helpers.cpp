// The printing helpers: errors, names made safe to print, class names, dimensions, char text.
#include "tools/kavreader/kav_message.h"
#include "tools/kavreader/kav_reader.h"

using kavreader::Printed;

// Only format errors print their offset; path, I/O and memory messages stand alone. The result is
// a copy, so it may outlive error and its text.
std::string kav_FormatError(const KavError& error) {
  switch (error.kind) {
    case kKavFormatError: return Printed("byte offset ", error.offset, ": ", error.message);
    case kKavNotResultsFile: return Printed("not a results file (", error.message, ")");
    default: return std::string(error.message);
  }
}

std::string kav_PrintableName(std::string_view name) {
  return Printed(kavreader::Printable{name});
}

std::string kav_ClassName(uint32_t arrayClass) {
  return Printed(kavreader::ClassNameOf{arrayClass});
}

std::string kav_DimensionText(const KavMatrixView& matrix) {
  return Printed(kavreader::DimensionsOf{matrix});
}

std::string kav_CharText(const KavMatrixView& matrix) {
  constexpr uint64_t kLastByte = 0xFF;
  constexpr uint64_t kFirstWidened = 0xFF80;
  std::string text;
  // Data of any other element type gives an empty string, not an error.
  if (matrix.real.elementType != kKavUint16) return text;
  const uint64_t count = kav_ValueCount(matrix.real);
  text.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t code = kav_ValueAt(matrix.real, i).u;
    // Each code gives one byte: 0x0041 is 'A', 0xFFE9 is masked to 0xE9, and 0x0141 lies between
    // the two ranges and becomes '?'.
    text += code <= kLastByte || code >= kFirstWidened ? static_cast<char>(code & kLastByte) : '?';
  }
  return text;
}
