#include "tools/kavdump/print.h"

#include <cinttypes>

namespace {

constexpr size_t kNumberBuffer = 40;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

void AppendFormatted(std::string* line, const char* format, double value) {
  char buffer[kNumberBuffer];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  line->append(buffer, static_cast<size_t>(n));
}

}  // namespace

void kd_AppendDouble(std::string* line, double value) { AppendFormatted(line, "%.17g", value); }

void kd_AppendValue(std::string* line, const KavDataView& data, uint64_t index, bool withSign) {
  const KavValue v = kav_ValueAt(data, index);
  char buffer[kNumberBuffer];
  int n = 0;
  switch (v.kind) {
    case KavValue::kFloat:
      AppendFormatted(line, withSign ? "%+.17g" : "%.17g", v.f);
      return;
    case KavValue::kSigned:
      n = std::snprintf(buffer, sizeof buffer, withSign ? "%+" PRId64 : "%" PRId64, v.s);
      break;
    case KavValue::kUnsigned:
      n = std::snprintf(buffer, sizeof buffer, "%s%" PRIu64, withSign ? "+" : "", v.u);
      break;
  }
  line->append(buffer, static_cast<size_t>(n));
}

void kd_AppendNumber(std::string* line, const KavMatrixView& matrix, uint64_t index) {
  kd_AppendValue(line, matrix.real, index);
  if (matrix.complex) {
    kd_AppendValue(line, matrix.imag, index, true);
    *line += 'i';
  }
}

void kd_AppendName(std::string* line, std::string_view name) { *line += kav_PrintableName(name); }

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
      char ref[12];
      std::snprintf(ref, sizeof ref, "&#x%X;", byte);
      *line += ref;
    } else {
      // Control characters cannot stand in an XML document at all.
      *line += "\\x";
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      *line += hex;
    }
  }
}

std::string kd_ClassText(const KavMatrixView& matrix) {
  std::string text = kav_ClassName(matrix.arrayClass);
  if (matrix.logical) text = matrix.arrayClass == kKavClassUint8 ? "logical" : "logical " + text;
  if (matrix.complex) text = "complex " + text;
  return text;
}

void kd_Flush(FILE* out, std::string* buffer) {
  if (!buffer->empty()) std::fwrite(buffer->data(), 1, buffer->size(), out);
  buffer->clear();
}
