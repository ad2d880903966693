// The one order in which every mode's output is ended: the mode's writes, then the check that no
// input changed while it was read, then, for a file, putting it in place.
#include "tools/kavdump/output.h"

#include <cerrno>
#include <cstring>

namespace {

// A write that failed is never taken for a whole file, whatever errno was left.
int Failure() { return errno != 0 ? errno : EIO; }

}  // namespace

int kd_OpenOutput(const KdOptions& options, KdOutput* output, FILE* err) {
  output->name = options.output;
  output->stream = stdout;
  if (output->name.empty()) return kKdExitOk;
  output->stream = nullptr;
  const char* name = output->name.c_str();
  int error = rt_FindOutput(name, &output->target);
  for (const std::string& path : options.paths) {
    if (error == 0 && rt_OutputIsFile(output->target, path.c_str())) {
      std::fprintf(err, "kavdump: cannot write %s: it is the input file\n", name);
      return kKdExitUsage;
    }
  }
  if (error == 0) error = rt_OpenOutput(&output->target, &output->stream);
  if (output->stream == nullptr) {
    std::fprintf(err, "kavdump: cannot write %s: %s\n", name, rt_OutputErrorText(error));
    return kKdExitUsage;
  }
  return kKdExitOk;
}

int kd_FinishOutput(KdOutput* output, const KavFileView* files,
                    const std::vector<std::string>& paths, int status, FILE* err) {
  int error = 0;
  if (output->stream != stdout && output->stream != nullptr) {
    error = std::ferror(output->stream) != 0 ? Failure() : 0;
    if (std::fclose(output->stream) != 0 && error == 0) error = Failure();
    output->stream = nullptr;
  }
  // What was read of a file that changed meanwhile is not what the file holds.
  for (size_t i = 0; i < paths.size(); ++i) {
    const KavError change = kav_CheckUnchanged(files[i], paths[i]);
    if (change.kind == kKavOk) continue;
    std::fprintf(err, "kavdump: %s\n", change.message.data());
    status = kKdExitUsage;
  }
  if (output->name.empty()) return status;
  const char* name = output->name.c_str();
  if (status == kKdExitOk && error == 0) error = rt_PlaceOutput(&output->target);
  if (status == kKdExitOk && error == 0) return kKdExitOk;
  if (status == kKdExitOk) {
    std::fprintf(err, "kavdump: cannot write %s: %s\n", name, std::strerror(error));
  }
  const int removal = rt_RemoveTemporary(&output->target);
  if (removal != 0) {
    std::fprintf(err, "kavdump: cannot remove %s: %s\n", output->target.temporary,
                 std::strerror(removal));
  }
  return kKdExitUsage;
}
