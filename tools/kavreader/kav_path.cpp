// Finding what a path such as "rt_sigs.signals[1].values" names in an open file.
#include <limits>
#include <string>
#include <vector>

#include "tools/kavreader/kav_layout.h"
#include "tools/kavreader/kav_reader.h"

using kavreader::Num;

namespace {

// One step of a path: a name and, when given, an element index.
struct PathStep {
  std::string name;
  bool indexed = false;
  uint64_t index = 0;
};

bool ParsePath(const std::string& path, std::vector<PathStep>* steps, std::string* error) {
  size_t i = 0;
  while (true) {
    PathStep step;
    while (i < path.size() && path[i] != '.' && path[i] != '[' && path[i] != ']') {
      step.name += path[i++];
    }
    if (step.name.empty()) {
      *error = "bad path \"" + path + "\": expected a name at character " + Num(i + 1);
      return false;
    }
    if (i < path.size() && path[i] == '[') {
      ++i;
      const size_t digitsStart = i;
      uint64_t value = 0;
      while (i < path.size() && path[i] >= '0' && path[i] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(path[i] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
          *error = "bad path \"" + path + "\": index too large";
          return false;
        }
        value = value * 10 + digit;
        ++i;
      }
      if (i == digitsStart || i >= path.size() || path[i] != ']') {
        *error = "bad path \"" + path + "\": expected digits and ']' at character " +
                 Num(digitsStart + 1);
        return false;
      }
      ++i;
      step.indexed = true;
      step.index = value;
    }
    steps->push_back(std::move(step));
    if (i == path.size()) return true;
    if (path[i] != '.') {
      *error = "bad path \"" + path + "\": expected '.' at character " + Num(i + 1);
      return false;
    }
    ++i;
  }
}

bool VariableNamed(const KavFileView& file, const std::string& name, KavMatrixView* found) {
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, found); at = found->end) {
    if (found->name == name) return true;
  }
  return false;
}

}  // namespace

KavViewTarget kav_FindPath(const KavFileView& file, const std::string& path, std::string* error) {
  std::vector<PathStep> steps;
  if (!ParsePath(path, &steps, error)) return {};
  KavMatrixView reached;
  std::string walked;
  int64_t current = -1;
  for (size_t s = 0; s < steps.size(); ++s) {
    const PathStep& step = steps[s];
    KavMatrixView found;
    if (s == 0) {
      if (!VariableNamed(file, step.name, &found)) {
        *error = "no variable named " + step.name;
        return {};
      }
      walked = step.name;
    } else {
      if (reached.arrayClass != kKavClassStruct) {
        *error = walked + " is not a struct";
        return {};
      }
      uint64_t element = 0;
      if (current >= 0) {
        element = static_cast<uint64_t>(current);
      } else if (kav_ElementCount(reached) != 1) {
        *error = walked + " is a struct array of " + Num(kav_ElementCount(reached)) +
                 " elements; pick one with " + walked + "[i], counted from 0";
        return {};
      }
      if (!kav_FieldValue(file, reached, element, step.name, &found)) {
        *error = walked + " has no field " + step.name;
        return {};
      }
      walked += "." + step.name;
    }
    reached = found;
    current = -1;
    if (step.indexed) {
      if (found.arrayClass != kKavClassStruct) {
        *error = walked + " is not a struct array; [i] picks an element of a struct array";
        return {};
      }
      const uint64_t count = kav_ElementCount(found);
      if (step.index >= count || step.index > static_cast<uint64_t>(INT64_MAX)) {
        *error = "index " + Num(step.index) + " is out of range for " + walked + " (" +
                 Num(count) + " elements)";
        return {};
      }
      current = static_cast<int64_t>(step.index);
      walked += "[" + Num(step.index) + "]";
    }
  }
  KavViewTarget target;
  target.found = true;
  target.matrix = reached;
  target.element = current;
  return target;
}
