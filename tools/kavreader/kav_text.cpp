// The texts the reader hands out: names made safe to print, class names, dimensions, errors.
#include <cstdio>

#include "tools/kavreader/kav_layout.h"
#include "tools/kavreader/kav_reader.h"

std::string kav_PrintableName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (kavreader::IsPrintable(byte)) {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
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

std::string kav_DimensionText(const KavMatrixView& matrix) { return kavreader::DimensionText(matrix); }

std::string kav_FormatError(const KavError& error) {
  switch (error.kind) {
    case kKavFormatError: return "byte offset " + kavreader::Num(error.offset) + ": " + error.message;
    case kKavNotResultsFile: return "not a results file (" + error.message + ")";
    default: return error.message;
  }
}
