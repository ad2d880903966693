// The listing: one line per variable and per nested field, fields indented under their struct.
#include "tools/kavdump/list.h"

#include <cinttypes>

#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/print.h"

namespace {

constexpr int kIndentStep = 2;
constexpr int kNameWidth = 28;
constexpr int kClassWidth = 16;
constexpr int kDimsWidth = 16;
// Longer texts are cut here, so that a line stays a line.
constexpr size_t kShownText = 60;

// What the line shows of the values: a text of one row, or the first and last value of a time.
std::string Glimpse(const KavMatrixView& m, bool time) {
  const int32_t* d = m.dimensions;
  if (m.arrayClass == kKavClassChar && m.dimensionCount == 2 && d[0] <= 1) {
    const std::string text = kav_CharText(m);
    const bool cut = text.size() > kShownText;
    return "  \"" + kav_PrintableName(std::string_view(text).substr(0, kShownText)) + (cut ? "...\"" : "\"");
  }
  const bool vector = m.dimensionCount == 2 && (d[0] == 1 || d[1] == 1);
  const uint64_t count = kav_ElementCount(m);
  if (!time || !vector || count == 0 || m.complex || m.arrayClass == kKavClassStruct ||
      m.arrayClass == kKavClassChar) {
    return "";
  }
  std::string glimpse = "  ";
  kd_AppendValue(&glimpse, m.real, 0, kKdShortest);
  if (count > 1) {
    glimpse += " ... ";
    kd_AppendValue(&glimpse, m.real, count - 1, kKdShortest);
  }
  return glimpse;
}

// time: the matrix is a time, the program's rt_tout or a struct's time field.
void PrintLine(FILE* out, int indent, const std::string& label, const KavFileView& file,
               const KavMatrixView& m, bool time) {
  std::string name(static_cast<size_t>(indent), ' ');
  kd_AppendName(&name, label);
  std::fprintf(out, "%-*s %-*s %-*s %" PRIu64 " bytes%s\n", kNameWidth, name.c_str(), kClassWidth,
               kd_ClassText(m).c_str(), kDimsWidth, kav_DimensionText(m).c_str(),
               kav_DataBytes(file, m), Glimpse(m, time).c_str());
}

void PrintTree(FILE* out, int indent, const std::string& label, const KavFileView& file,
               const KavMatrixView& m, bool time) {
  PrintLine(out, indent, label, file, m, time);
  if (m.arrayClass == kKavClassStruct) kd_PrintFields(out, indent + kIndentStep, file, m, -1);
}

}  // namespace

void kd_PrintFields(FILE* out, int indent, const KavFileView& file, const KavMatrixView& m,
                    int64_t onlyElement) {
  if (m.fieldCount == 0) return;
  const uint64_t elements = kav_ElementCount(m);
  KavMatrixView field;
  size_t at = m.firstField;
  for (uint64_t e = 0; e < elements; ++e) {
    const bool shown = onlyElement < 0 || e == static_cast<uint64_t>(onlyElement);
    const std::string prefix =
        (elements == 1 || onlyElement >= 0) ? "" : "[" + std::to_string(e) + "].";
    for (size_t f = 0; f < m.fieldCount; ++f, at = field.end) {
      if (!kav_MatrixAt(file, at, &field)) return;
      if (!shown) continue;
      const std::string_view name = kav_FieldName(m, f);
      PrintTree(out, indent, prefix + std::string(name), file, field, name == "time");
    }
    if (onlyElement >= 0 && e == static_cast<uint64_t>(onlyElement)) return;
  }
}

int kd_List(const KavFileView* files, const KdOptions&, FILE* out, FILE*) {
  const KavFileView& file = files[0];
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) {
    PrintTree(out, 0, std::string(m.name), file, m, m.name == "rt_tout");
  }
  return kKdExitOk;
}
