// Feeds arbitrary bytes to the results-file reader and walks what it returns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kavreader/kav_reader.h"

namespace {

void Walk(const KavMatrix& m) {
  std::vector<double> values;
  (void)kav_ValuesAsDoubles(m.real, &values);
  (void)kav_ValuesAsDoubles(m.imag, &values);
  (void)kav_CharText(m);
  (void)kav_DataBytes(m);
  for (const std::string& field : m.fieldNames) (void)kav_FieldValue(m, 0, field);
  for (const KavMatrix& field : m.fieldValues) Walk(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KavFile file;
  const KavError error = kav_ReadBuffer(data, size, &file);
  (void)kav_FormatError(error);
  for (const KavMatrix& variable : file.variables) {
    Walk(variable);
    std::string lookupError;
    (void)kav_FindPath(file, variable.name + ".signals[0].values", &lookupError);
  }
  return 0;
}
