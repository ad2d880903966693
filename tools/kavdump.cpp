// kavdump: lists, prints, exports and checks results files.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kavreader/kav_reader.h"

namespace {

// Command-line arguments become an Options, the whole results file is read into a KavFile, and one
// of four modes then runs on it. Checking and listing work on the file as a whole, while printing
// values and CSV first resolve one name or field path to a matrix. Matrix values are stored first
// index fastest, so both printers compute a flat index for each cell and pass it to ValueText,
// which turns the stored bytes into text. Results go to stdout and diagnostics to stderr, and the
// exit status separates an unsound file from a wrong call or an unreadable one.
constexpr int kExitOk = 0;
constexpr int kExitUnsound = 1;
constexpr int kExitUsage = 2;
constexpr int kIndentStep = 2;
// These widths are minimums: a longer name, class or dimension text is printed whole and pushes
// the later columns to the right.
constexpr int kNameWidth = 28;
constexpr int kClassWidth = 16;
constexpr int kDimsWidth = 16;

constexpr const char* kUsage =
    "Usage: kavdump FILE\n"
    "       kavdump -v NAME FILE\n"
    "       kavdump --csv NAME FILE\n"
    "       kavdump --check FILE\n"
    "       kavdump --help\n"
    "\n"
    "Lists, prints, exports or checks a results file.\n"
    "  FILE             one line per variable, nested fields indented:\n"
    "                   name, class, dimensions, data bytes\n"
    "  -v NAME FILE     the values of a variable or of a field path such as\n"
    "                   rt_sigs.signals[1].values ([i] picks a struct element, from 0)\n"
    "  --csv NAME FILE  a numeric variable as CSV, one row per sample: a 2-D variable\n"
    "                   row by row; an N-D variable one row per index of its last\n"
    "                   dimension, the values of that sample first index fastest;\n"
    "                   complex values take two columns, real then imaginary\n"
    "  --check FILE     exit 0 when the file is sound, 1 with the first error\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 success; 1 the file is not sound; 2 bad arguments, an unknown\n"
    "name or an unreadable file.\n";

enum class Mode { kList, kValues, kCsv, kCheck };

// The default mode is the form with a bare FILE; name stays empty unless -v or --csv fills it.
struct Options {
  Mode mode = Mode::kList;
  std::string name;
  std::string path;
};

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "kavdump: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

std::string DimensionText(const std::vector<int32_t>& dims) {
  std::string text;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i != 0) text += " x ";
    text += std::to_string(dims[i]);
  }
  return text;
}

// The prefixes stack outward, so a logical double reads "logical double" and a complex one
// "complex double". Logical uint8 drops its storage class and reads just "logical".
std::string ClassText(const KavMatrix& m) {
  std::string text = kav_ClassName(m.arrayClass);
  if (m.logical) text = m.arrayClass == kKavClassUint8 ? "logical" : "logical " + text;
  if (m.complex) text = "complex " + text;
  return text;
}

void PrintLine(int indent, const std::string& label, const KavMatrix& m) {
  const std::string name = std::string(static_cast<size_t>(indent), ' ') + label;
  std::printf("%-*s %-*s %-*s %" PRIu64 " bytes\n", kNameWidth, name.c_str(), kClassWidth,
              ClassText(m).c_str(), kDimsWidth, DimensionText(m.dimensions).c_str(),
              kav_DataBytes(m));
}

// Declared ahead because PrintTree and PrintFields call each other, one level of nesting per
// round.
void PrintFields(int indent, const KavMatrix& m, int64_t onlyElement);

void PrintTree(int indent, const std::string& label, const KavMatrix& m) {
  PrintLine(indent, label, m);
  if (m.arrayClass == kKavClassStruct) PrintFields(indent + kIndentStep, m, -1);
}

// The field lines of a struct; onlyElement >= 0 restricts them to one element.
void PrintFields(int indent, const KavMatrix& m, int64_t onlyElement) {
  const size_t fieldCount = m.fieldNames.size();
  // A struct without fields has nothing to list, and the division below would be by zero.
  if (fieldCount == 0) return;
  const size_t elements = m.fieldValues.size() / fieldCount;
  for (size_t e = 0; e < elements; ++e) {
    if (onlyElement >= 0 && e != static_cast<size_t>(onlyElement)) continue;
    // With several elements each line carries its index, as in "[1].values", the same form a field
    // path takes. A lone element needs no index, and a selected one was already named by the
    // caller.
    const std::string prefix =
        (elements == 1 || onlyElement >= 0) ? "" : "[" + std::to_string(e) + "].";
    for (size_t f = 0; f < fieldCount; ++f) {
      // Values lie element by element, so with 2 fields the second field of element 1 is at 1 * 2
      // + 1 = 3.
      PrintTree(indent, prefix + m.fieldNames[f], m.fieldValues[e * fieldCount + f]);
    }
  }
}

bool IsFloat(int32_t type) { return type == kKavDouble || type == kKavSingle; }

// One value exactly: floating point with %.17g, integers as integers.
std::string ValueText(const KavData& data, size_t index, bool withSign) {
  // The stored element type sets the width and the format, not the matrix's class. The index is
  // not checked here, so callers must keep it below the number of stored values.
  const size_t width = kav_ElementTypeSize(data.elementType);
  const uint8_t* at = data.bytes.data() + index * width;
  char buffer[64];
  const char* sign = withSign ? "+" : "";
  if (IsFloat(data.elementType)) {
    double value = 0;
    if (data.elementType == kKavDouble) {
      // Copied rather than cast, since a position in a byte buffer need not be aligned for a
      // double.
      std::memcpy(&value, at, sizeof value);
    } else {
      float single = 0;
      std::memcpy(&single, at, sizeof single);
      // Widening is exact, so the digits show what the single really holds: 0.1 stored as single
      // prints as 0.10000000149011612.
      value = single;
    }
    std::snprintf(buffer, sizeof buffer, withSign ? "%+.17g" : "%.17g", value);
    return buffer;
  }
  // Signed and unsigned values are widened separately, so that a uint64 above the int64 maximum
  // does not turn negative.
  int64_t s = 0;
  uint64_t u = 0;
  bool isUnsigned = false;
  switch (data.elementType) {
    case kKavInt8: { int8_t v; std::memcpy(&v, at, 1); s = v; break; }
    case kKavUint8: { uint8_t v; std::memcpy(&v, at, 1); u = v; isUnsigned = true; break; }
    case kKavInt16: { int16_t v; std::memcpy(&v, at, 2); s = v; break; }
    case kKavUint16: { uint16_t v; std::memcpy(&v, at, 2); u = v; isUnsigned = true; break; }
    case kKavInt32: { int32_t v; std::memcpy(&v, at, 4); s = v; break; }
    case kKavUint32: { uint32_t v; std::memcpy(&v, at, 4); u = v; isUnsigned = true; break; }
    case kKavInt64: std::memcpy(&s, at, 8); break;
    case kKavUint64: std::memcpy(&u, at, 8); isUnsigned = true; break;
    default: return "?";
  }
  if (isUnsigned) {
    // The plus flag has no effect on unsigned conversions, so the sign is written as text.
    std::snprintf(buffer, sizeof buffer, "%s%" PRIu64, sign, u);
  } else {
    std::snprintf(buffer, sizeof buffer, withSign ? "%+" PRId64 : "%" PRId64, s);
  }
  return buffer;
}

std::string NumberText(const KavMatrix& m, size_t index) {
  std::string text = ValueText(m.real, index, false);
  // The forced sign joins the two parts: 3 and 4 give "3+4i", 3 and -4 give "3-4i".
  if (m.complex) text += ValueText(m.imag, index, true) + "i";
  return text;
}

// Rows and columns of one page; the dimensions past the second count the pages.
void PageShape(const KavMatrix& m, uint64_t* rows, uint64_t* cols, uint64_t* pages) {
  *rows = static_cast<uint64_t>(m.dimensions[0]);
  *cols = static_cast<uint64_t>(m.dimensions[1]);
  *pages = (*rows == 0 || *cols == 0) ? 0 : kav_ElementCount(m) / (*rows * *cols);
}

void PrintValues(const KavMatrix& m) {
  uint64_t rows = 0, cols = 0, pages = 0;
  // Needs at least two dimensions. A 2 x 3 x 4 matrix gives 24 / 6 = 4 pages; an empty one gives
  // none, so nothing is printed.
  PageShape(m, &rows, &cols, &pages);
  const bool isChar = m.arrayClass == kKavClassChar;
  const std::string text = isChar ? kav_CharText(m) : std::string();
  for (uint64_t p = 0; p < pages; ++p) {
    if (m.dimensions.size() > 2) std::printf("[:,:,%" PRIu64 "]\n", p);
    for (uint64_t r = 0; r < rows; ++r) {
      std::string line;
      for (uint64_t c = 0; c < cols; ++c) {
        // Skips whole pages, then whole columns, then rows: in 2 x 3 pages, page 1, row 1, column
        // 2 is 6 + 4 + 1 = 11.
        const size_t index = static_cast<size_t>(p * rows * cols + c * rows + r);
        if (isChar) {
          line += text[index];
        } else {
          if (c != 0) line += ' ';
          line += NumberText(m, index);
        }
      }
      std::printf("%s\n", line.c_str());
    }
  }
}

void PrintCsv(const KavMatrix& m) {
  // A 2-D variable logs one sample per row; more dimensions log one sample per last index.
  uint64_t samples = static_cast<uint64_t>(m.dimensions.back());
  uint64_t perSample = samples == 0 ? 0 : kav_ElementCount(m) / samples;
  const bool rowWise = m.dimensions.size() == 2;
  if (rowWise) {
    // For two dimensions the samples are the rows, which replaces the split by last index made
    // above.
    samples = static_cast<uint64_t>(m.dimensions[0]);
    perSample = static_cast<uint64_t>(m.dimensions[1]);
  }
  for (uint64_t s = 0; s < samples; ++s) {
    std::string line;
    for (uint64_t k = 0; k < perSample; ++k) {
      // In a 3 x 4 variable, row 1, column 2 is 2 * 3 + 1 = 7, a stride of one column. In a 2 x 3
      // x 4 variable a sample is 6 adjacent values, so value 1 of sample 2 is at 2 * 6 + 1 = 13.
      const size_t index = static_cast<size_t>(rowWise ? k * samples + s : s * perSample + k);
      if (k != 0) line += ',';
      line += ValueText(m.real, index, false);
      if (m.complex) line += "," + ValueText(m.imag, index, false);
    }
    std::printf("%s\n", line.c_str());
  }
}

// Returns false when the program should end at once, with the exit code in status; that covers
// help, which succeeds, as well as errors. On true, status is left alone.
bool ParseArguments(int argc, char** argv, Options* options, int* status) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    *status = kExitOk;
    return false;
  }
  if (args.empty()) {
    *status = UsageError("missing FILE");
    return false;
  }
  const std::string& first = args[0];
  // Counts the option itself along with its operands.
  size_t expected = 1;
  if (first == "-v" || first == "--csv") {
    options->mode = first == "-v" ? Mode::kValues : Mode::kCsv;
    expected = 3;
  } else if (first == "--check") {
    options->mode = Mode::kCheck;
    expected = 2;
  } else if (!first.empty() && first[0] == '-') {
    *status = UsageError("unknown option " + first);
    return false;
  }
  if (args.size() != expected) {
    const std::string what = expected == 3 ? first + " needs NAME and FILE"
                             : expected == 2 ? first + " needs FILE"
                                             : "expected one FILE";
    *status = UsageError(what);
    return false;
  }
  if (expected == 3) options->name = args[1];
  options->path = args.back();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = kExitOk;
  if (!ParseArguments(argc, argv, &options, &status)) return status;

  KavFile file;
  const KavError error = kav_ReadPath(options.path, &file);
  // Tested before the general error, because a file that could not be read says nothing about its
  // soundness and exits with 2 instead of 1.
  if (error.kind == kKavIoError) {
    std::fprintf(stderr, "kavdump: %s\n", error.message.c_str());
    return kExitUsage;
  }
  if (error.kind != kKavOk) {
    std::fprintf(stderr, "kavdump: %s: %s\n", options.path.c_str(), kav_FormatError(error).c_str());
    return kExitUnsound;
  }

  // Every mode gets here only with a file that was read without error, so the check has nothing
  // left to do but report.
  switch (options.mode) {
    case Mode::kCheck:
      std::printf("%s: sound, %zu variable%s\n", options.path.c_str(), file.variables.size(),
                  file.variables.size() == 1 ? "" : "s");
      return kExitOk;
    case Mode::kList:
      for (const KavMatrix& variable : file.variables) PrintTree(0, variable.name, variable);
      return kExitOk;
    case Mode::kValues:
    case Mode::kCsv:
      break;
  }

  std::string lookupError;
  const KavPathTarget target = kav_FindPath(file, options.name, &lookupError);
  if (target.matrix == nullptr) {
    std::fprintf(stderr, "kavdump: %s: %s\n", options.path.c_str(), lookupError.c_str());
    return kExitUsage;
  }
  const KavMatrix& m = *target.matrix;
  const bool isStruct = m.arrayClass == kKavClassStruct;
  if (options.mode == Mode::kCsv) {
    // A path ending in an element index is refused even if the matrix it points into would pass,
    // and the message names that case first.
    if (isStruct || target.element >= 0 || m.arrayClass == kKavClassChar) {
      std::fprintf(stderr, "kavdump: %s: %s is %s, not a numeric variable\n", options.path.c_str(),
                   options.name.c_str(), target.element >= 0 ? "a struct element"
                                         : isStruct          ? "a struct"
                                                             : "a char array");
      return kExitUsage;
    }
    PrintCsv(m);
  } else if (isStruct) {
    // A struct has no values of its own to print, so its fields are listed instead: those of the
    // chosen element, or of all when element is negative.
    PrintFields(0, m, target.element);
  } else {
    PrintValues(m);
  }
  return kExitOk;
}
