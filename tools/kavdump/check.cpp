// --check: the file was checked when it was opened; say so.
#include "tools/kavdump/kavdump.h"

int kd_Check(const KavFileView* files, const KdOptions& options, FILE* out, FILE*) {
  const size_t count = files[0].variableCount;
  std::fprintf(out, "%s: sound, %zu variable%s\n", options.paths[0].c_str(), count,
               count == 1 ? "" : "s");
  return kKdExitOk;
}
