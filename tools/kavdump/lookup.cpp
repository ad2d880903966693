// Looking up a NAME argument in a file, with kavdump's message when it names nothing.
#include "tools/kavdump/lookup.h"

bool kd_Lookup(const KavFileView& file, const std::string& path, const std::string& name, FILE* err,
               KavViewTarget* target) {
  KavError error;
  *target = kav_FindPath(file, name, &error);
  if (!target->found) std::fprintf(err, "kavdump: %s: %s\n", path.c_str(), error.message.data());
  return target->found;
}
