// Decoding written results files with the reader, and the checks every test wants of them.
#include "tests/resultfile/kav_check.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

// Decodes results files for the tests and checks that their matrices lie end to end. CheckExtents
// walks the siblings in file order, carrying the offset where the next must start, and goes down
// into field values, whose last matrix must end where its parent ends.
void CheckExtents(const std::vector<KavMatrix>& siblings, size_t firstOffset, size_t end,
                  bool knowFirst, const std::string& where) {
  size_t next = firstOffset;
  for (size_t i = 0; i < siblings.size(); ++i) {
    const KavMatrix& m = siblings[i];
    if (i > 0 || knowFirst) {
      EXPECT_EQ(m.offset, next) << where << ": matrix " << m.name << " does not follow on";
    }
    // The 8 bytes are the tag before the content: a matrix at 128 with 2864 bytes of content ends
    // at 3000.
    next = m.offset + 8 + m.contentSize;
    if (!m.fieldValues.empty()) {
      // Where the first field value starts is not known here, so only those after it are checked
      // for position.
      CheckExtents(m.fieldValues, 0, next, false, where + "/" + m.name);
    }
  }
  if (!siblings.empty()) {
    EXPECT_EQ(next, end) << where << ": last matrix does not reach the end";
  }
}

}  // namespace

KavFile DecodeChecked(const std::vector<uint8_t>& bytes) {
  KavFile file;
  const KavError error = kav_ReadBuffer(bytes.data(), bytes.size(), &file);
  EXPECT_EQ(error.kind, kKavOk) << kav_FormatError(error);
  CheckExtents(file.variables, kKavHeaderSize, bytes.size(), true, "file");
  return file;
}

KavFile ReadChecked(const std::string& path) { return DecodeChecked(ReadFileBytes(path)); }

std::vector<double> Values(const KavData& data) {
  std::vector<double> values;
  EXPECT_TRUE(kav_ValuesAsDoubles(data, &values));
  return values;
}

// The pointer leads into file and is valid only as long as file is; null comes with a recorded
// failure.
const KavMatrix* Variable(const KavFile& file, const std::string& name) {
  for (const KavMatrix& m : file.variables) {
    if (m.name == name) return &m;
  }
  ADD_FAILURE() << "no variable " << name;
  return nullptr;
}
