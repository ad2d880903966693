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

void PrintLine(FILE* out, int indent, const std::string& label, const KavFileView& file,
               const KavMatrixView& m) {
  std::string name(static_cast<size_t>(indent), ' ');
  kd_AppendName(&name, label);
  std::fprintf(out, "%-*s %-*s %-*s %" PRIu64 " bytes\n", kNameWidth, name.c_str(), kClassWidth,
               kd_ClassText(m).c_str(), kDimsWidth, kav_DimensionText(m.dimensions).c_str(),
               kav_DataBytes(file, m));
}

void PrintTree(FILE* out, int indent, const std::string& label, const KavFileView& file,
               const KavMatrixView& m) {
  PrintLine(out, indent, label, file, m);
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
      if (shown) PrintTree(out, indent, prefix + std::string(kav_FieldName(m, f)), file, field);
    }
    if (onlyElement >= 0 && e == static_cast<uint64_t>(onlyElement)) return;
  }
}

int kd_List(const KavFileView* files, const KdOptions&, FILE* out, FILE*) {
  const KavFileView& file = files[0];
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) {
    PrintTree(out, 0, std::string(m.name), file, m);
  }
  return kKdExitOk;
}
