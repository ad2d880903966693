// Finding what a path such as "rt_sigs.signals[1].values" names in an open file.
#include <limits>

#include "tools/kavreader/kav_message.h"
#include "tools/kavreader/kav_reader.h"

namespace kavreader {

namespace {

// One step of a path: a name and, when given, an element index.
struct PathStep {
  std::string_view name;
  bool indexed = false;
  uint64_t index = 0;
};

enum class PathFault { kNone, kName, kIndexTooLarge, kDigits, kDot };

// Reads the step that begins at *at and the '.' after it, if any; *more tells whether a step
// follows. On a fault *at is the character at fault.
PathFault ReadStep(std::string_view path, size_t* at, PathStep* step, bool* more) {
  size_t i = *at;
  *step = PathStep{};
  while (i < path.size() && path[i] != '.' && path[i] != '[' && path[i] != ']') ++i;
  step->name = path.substr(*at, i - *at);
  if (step->name.empty()) {
    *at = i;
    return PathFault::kName;
  }
  if (i < path.size() && path[i] == '[') {
    const size_t digitsStart = ++i;
    for (; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) {
      const uint64_t digit = static_cast<uint64_t>(path[i] - '0');
      if (step->index > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
        return PathFault::kIndexTooLarge;
      }
      step->index = step->index * 10 + digit;
    }
    if (i == digitsStart || i >= path.size() || path[i] != ']') {
      *at = digitsStart;
      return PathFault::kDigits;
    }
    ++i;
    step->indexed = true;
  }
  *at = i;
  *more = i < path.size();
  if (*more && path[i] != '.') return PathFault::kDot;
  if (*more) ++*at;
  return PathFault::kNone;
}

// "bad path "PATH": ..." for the first fault of a path; kKavOk when it has none.
KavError CheckSyntax(std::string_view path) {
  PathStep step;
  size_t at = 0;
  for (bool more = true; more;) {
    switch (ReadStep(path, &at, &step, &more)) {
      case PathFault::kNone: break;
      case PathFault::kName:
        return Compose(kKavPathError, 0, "bad path \"", path, "\": expected a name at character ",
                       at + 1);
      case PathFault::kIndexTooLarge:
        return Compose(kKavPathError, 0, "bad path \"", path, "\": index too large");
      case PathFault::kDigits:
        return Compose(kKavPathError, 0, "bad path \"", path,
                       "\": expected digits and ']' at character ", at + 1);
      case PathFault::kDot:
        return Compose(kKavPathError, 0, "bad path \"", path, "\": expected '.' at character ",
                       at + 1);
    }
  }
  return {};
}

// The part of a sound path walked so far, as messages tell it: its first steps, indices in
// plain digits, and the name of the next step when withName is set.
struct Walked {
  std::string_view path;
  size_t steps;
  bool withName;
};

void PutPart(TextSink* sink, const Walked& part) {
  PathStep step;
  size_t at = 0;
  bool more = true;
  for (size_t s = 0; s < part.steps + (part.withName ? 1 : 0); ++s) {
    ReadStep(part.path, &at, &step, &more);
    if (s != 0) PutPart(sink, ".");
    PutPart(sink, step.name);
    if (s == part.steps) break;
    if (step.indexed) {
      PutPart(sink, "[");
      PutUnsigned(sink, step.index);
      PutPart(sink, "]");
    }
  }
}

bool VariableNamed(const KavFileView& file, std::string_view name, KavMatrixView* found) {
  std::string_view variable;
  for (size_t at = kKavHeaderSize, end = 0; kav_MatrixNameAt(file, at, &variable, &end); at = end) {
    if (variable == name) return kav_MatrixAt(file, at, found);
  }
  return false;
}

}  // namespace

}  // namespace kavreader

KavViewTarget kav_FindPath(const KavFileView& file, std::string_view path, KavError* error) {
  using kavreader::Compose;
  using kavreader::Walked;
  // A path that is no path says so before anything is looked up; its steps read soundly after.
  *error = kavreader::CheckSyntax(path);
  if (error->kind != kKavOk) return {};
  KavMatrixView reached;
  int64_t current = -1;
  kavreader::PathStep step;
  size_t at = 0;
  bool more = true;
  for (size_t s = 0; more; ++s) {
    kavreader::ReadStep(path, &at, &step, &more);
    KavMatrixView found;
    if (s == 0) {
      if (!kavreader::VariableNamed(file, step.name, &found)) {
        *error = Compose(kKavPathError, 0, "no variable named ", step.name);
        return {};
      }
    } else {
      const Walked walked{path, s, false};
      if (reached.arrayClass != kKavClassStruct) {
        *error = Compose(kKavPathError, 0, walked, " is not a struct");
        return {};
      }
      uint64_t element = 0;
      if (current >= 0) {
        element = static_cast<uint64_t>(current);
      } else if (kav_ElementCount(reached) != 1) {
        *error = Compose(kKavPathError, 0, walked, " is a struct array of ",
                         kav_ElementCount(reached), " elements; pick one with ", walked,
                         "[i], counted from 0");
        return {};
      }
      if (!kav_FieldValue(file, reached, element, step.name, &found)) {
        *error = Compose(kKavPathError, 0, walked, " has no field ", step.name);
        return {};
      }
    }
    reached = found;
    current = -1;
    if (step.indexed) {
      const Walked walked{path, s, true};
      if (found.arrayClass != kKavClassStruct) {
        *error = Compose(kKavPathError, 0, walked,
                         " is not a struct array; [i] picks an element of a struct array");
        return {};
      }
      const uint64_t count = kav_ElementCount(found);
      if (step.index >= count || step.index > static_cast<uint64_t>(INT64_MAX)) {
        *error = Compose(kKavPathError, 0, "index ", step.index, " is out of range for ", walked,
                         " (", count, " elements)");
        return {};
      }
      current = static_cast<int64_t>(step.index);
    }
  }
  KavViewTarget target;
  target.found = true;
  target.matrix = reached;
  target.element = current;
  return target;
}
