// kavdump's printing helpers: values, names, CSV fields, XML text and class names, into a line
// buffer.
#include "tools/kavdump/print.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace {

// Room for the longest number: a sign, 17 digits, a point and a three-digit exponent, or the
// 20 digits of a 64-bit integer and a sign.
constexpr size_t kNumberBuffer = 32;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

// Takes kKdShortest for the fewest digits that read back to the same Float, or a count of
// significant digits, which must keep the text within kNumberBuffer.
template <typename Float>
void AppendFloat(std::string* line, Float value, int digits, bool withSign) {
  char buffer[kNumberBuffer];
  char* first = buffer;
  // The sign bit decides, not a comparison with zero: negative zero brings its own minus, and a
  // test of value >= 0 would give "+-0".
  if (withSign && !std::signbit(value)) *first++ = '+';
  const std::to_chars_result r =
      digits == kKdShortest
          ? std::to_chars(first, std::end(buffer), value)
          : std::to_chars(first, std::end(buffer), value, std::chars_format::general, digits);
  // std::to_chars writes no terminating null, so the end of the text comes from r.ptr.
  line->append(buffer, r.ptr);
}

template <typename Integer>
void AppendInteger(std::string* line, Integer value, bool withSign) {
  char buffer[kNumberBuffer];
  char* first = buffer;
  bool positive = true;
  // Zero counts as positive, so it becomes "+0" when a sign is asked for.
  if constexpr (std::is_signed_v<Integer>) positive = value >= 0;
  if (withSign && positive) *first++ = '+';
  line->append(buffer, std::to_chars(first, std::end(buffer), value).ptr);
}

}  // namespace

void kd_AppendDouble(std::string* line, double value, int digits) {
  AppendFloat(line, value, digits, false);
}

void kd_AppendValue(std::string* line, const KavDataView& data, uint64_t index, int digits,
                    bool withSign) {
  const KavValue v = kav_ValueAt(data, index);
  switch (v.kind) {
    case KavValue::kFloat:
      // A single value reads back to its own bits in fewer digits than its widened double.
      if (data.elementType == kKavSingle) {
        // The single nearest 0.1 gives "0.1" here in its shortest form; widened to double it would
        // give "0.10000000149011612".
        AppendFloat(line, static_cast<float>(v.f), digits, withSign);
      } else {
        AppendFloat(line, v.f, digits, withSign);
      }
      return;
    case KavValue::kSigned: AppendInteger(line, v.s, withSign); return;
    case KavValue::kUnsigned: AppendInteger(line, v.u, withSign); return;
  }
}

void kd_AppendNumber(std::string* line, const KavMatrixView& matrix, uint64_t index, int digits) {
  kd_AppendValue(line, matrix.real, index, digits);
  if (matrix.complex) {
    // The forced sign is what separates the two parts: 1 and 2 give "1+2i", 1 and -2 give "1-2i".
    kd_AppendValue(line, matrix.imag, index, digits, true);
    *line += 'i';
  }
}

void kd_AppendName(std::string* line, std::string_view name) { *line += kav_PrintableName(name); }

// Text without a comma, quote or line break goes in as it stands, and empty text adds nothing.
// Otherwise the field is quoted and its quotes doubled: a"b becomes "a""b".
void kd_AppendCsvField(std::string* line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line->append(text);
    return;
  }
  *line += '"';
  for (char c : text) {
    if (c == '"') *line += '"';
    *line += c;
  }
  *line += '"';
}

// Works byte by byte and appends only printable ASCII, whatever the text holds. The escapes serve
// attribute values as well as element text, since both kinds of quote are replaced.
void kd_AppendXmlText(std::string* line, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    switch (c) {
      case '&': *line += "&amp;"; continue;
      case '<': *line += "&lt;"; continue;
      case '>': *line += "&gt;"; continue;
      case '"': *line += "&quot;"; continue;
      case '\'': *line += "&apos;"; continue;
      default: break;
    }
    if (byte >= kFirstPrintable && byte <= kLastPrintable) {
      *line += c;
    } else if (byte > kLastPrintable) {
      // A byte becomes the character of the same number: 0xE9 gives "&#xE9;".
      char ref[12];
      std::snprintf(ref, sizeof ref, "&#x%X;", byte);
      *line += ref;
    } else {
      // Control characters cannot stand in an XML document at all.
      *line += "\\x";
      // Two digits and the terminating null; a tab ends up as the four visible characters \x09.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      *line += hex;
    }
  }
}

std::string kd_ClassText(const KavMatrixView& matrix) {
  std::string text = kav_ClassName(matrix.arrayClass);
  // Logical goes in before complex, so a matrix that is both starts with "complex logical".
  if (matrix.logical) text = matrix.arrayClass == kKavClassUint8 ? "logical" : "logical " + text;
  if (matrix.complex) text = "complex " + text;
  return text;
}

// Empties the buffer even when the write fails, so callers can go on filling the same string. The
// failure stays in the stream's error flag, which kd_FinishOutput reads before closing a file.
void kd_Flush(FILE* out, std::string* buffer) {
  if (!buffer->empty()) std::fwrite(buffer->data(), 1, buffer->size(), out);
  buffer->clear();
}
