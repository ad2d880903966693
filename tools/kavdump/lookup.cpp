// Looking up a NAME argument in a file, with kavdump's message when it names nothing.
#include "tools/kavdump/lookup.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// A file of this many variables or fewer lists them when a name is not among them.
constexpr size_t kFewVariables = 8;
constexpr size_t kMostSuggestions = 3;

// A labelled signal of a structure variable: the variable's name, the label, and the path of
// the signal's values.
struct Signal {
  std::string structure;
  std::string label;
  std::string path;
  uint64_t index;
};

// The labelled signals of every structure variable of one element that holds a "signals"
// struct array with "values" and "label", in the file's order.
std::vector<Signal> Signals(const KavFileView& file) {
  std::vector<Signal> signals;
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) {
    KavMatrixView array;
    if (m.arrayClass != kKavClassStruct || kav_ElementCount(m) != 1 ||
        !kav_FieldValue(file, m, 0, "signals", &array) || array.arrayClass != kKavClassStruct ||
        kav_FieldIndex(array, "values") < 0) {
      continue;
    }
    const int64_t labelField = kav_FieldIndex(array, "label");
    if (labelField < 0) continue;
    const uint64_t count = kav_ElementCount(array);
    const std::string structure(m.name);
    size_t fieldAt = array.firstField;
    KavMatrixView field;
    bool whole = true;
    for (uint64_t e = 0; e < count && whole; ++e) {
      std::string label;
      for (size_t f = 0; f < array.fieldCount; ++f, fieldAt = field.end) {
        whole = kav_MatrixAt(file, fieldAt, &field);
        if (!whole) break;
        if (static_cast<int64_t>(f) == labelField && field.arrayClass == kKavClassChar) label = kav_CharText(field);
      }
      if (!whole || label.empty()) continue;
      const std::string element = count == 1 ? "" : "[" + std::to_string(e) + "]";
      signals.push_back({structure, label, structure + ".signals" + element + ".values", e});
    }
  }
  return signals;
}

// Whether text matches pattern, in which * stands for any text and ? for any one character.
bool Matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The star takes one more character, and the rest is tried again after it.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits that turn a into b, letter case aside: a character put in, left out, changed, or two
// neighbours swapped.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same = Folded(a[i - 1]) == Folded(b[j - 1]);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) && Folded(a[i - 2]) == Folded(b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

// The names nearest to what was asked for, and how near they are.
struct Nearest {
  std::string asked;
  size_t distance;  // the farthest a name may be, then the nearest found
  std::vector<std::string> names;
};

Nearest NearestTo(const std::string& asked) { return {asked, std::max<size_t>(1, asked.size() / 4), {}}; }

void Consider(Nearest* nearest, const std::string& name) {
  const size_t gap = name.size() > nearest->asked.size() ? name.size() - nearest->asked.size()
                                                         : nearest->asked.size() - name.size();
  if (gap > nearest->distance || name == nearest->asked) return;
  const size_t d = Distance(nearest->asked, name);
  if (d > nearest->distance) return;
  if (d < nearest->distance && !nearest->names.empty()) nearest->names.clear();
  nearest->distance = d;
  if (nearest->names.size() < kMostSuggestions &&
      std::find(nearest->names.begin(), nearest->names.end(), name) == nearest->names.end()) {
    nearest->names.push_back(name);
  }
}

std::string Listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += i + 1 == names.size() ? last : ", ";
    text += kav_PrintableName(names[i]);
  }
  return text;
}

// The steps of a path: at each '.'.
std::vector<std::string> Steps(const std::string& name) {
  std::vector<std::string> steps;
  size_t start = 0;
  for (size_t dot = name.find('.'); dot != std::string::npos; start = dot + 1, dot = name.find('.', start)) {
    steps.push_back(name.substr(start, dot - start));
  }
  steps.push_back(name.substr(start));
  return steps;
}

// A second line for a message about a name that a file of few variables does not hold: their
// list. Empty for a file of more.
std::string Holdings(const KavFileView& file) {
  std::vector<std::string> variables;
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) {
    if (variables.size() == kFewVariables) return "";
    variables.emplace_back(m.name);
  }
  const size_t count = variables.size();
  return "\nit holds " + std::to_string(count) + (count == 1 ? " variable" : " variables") +
         (count == 0 ? "" : ": " + Listed(variables, ", "));
}

// What follows the reader's message for a name that names nothing: the names nearest to the
// step that named nothing, and, when the first did, the variables of a file that holds few.
std::string Hints(const KavFileView& file, const std::string& name, const std::vector<Signal>& signals) {
  const std::vector<std::string> steps = Steps(name);
  // The longest run of steps that names something, and the struct it names.
  std::string reached;
  KdNamed parent;
  size_t known = 0;
  for (; known + 1 < steps.size(); ++known) {
    const std::string next = known == 0 ? steps[0] : reached + "." + steps[known];
    KavError ignored;
    const KavViewTarget target = kav_FindPath(file, next, &ignored);
    if (!target.found) break;
    reached = next;
    parent.target = target;
  }
  Nearest nearest = NearestTo(known == 0 ? steps[0] : reached + "." + steps[known]);
  if (known == 0) {
    KavMatrixView m;
    for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) Consider(&nearest, std::string(m.name));
    if (steps.size() == 1) {
      for (const Signal& s : signals) Consider(&nearest, s.label);
    }
  } else {
    const KavMatrixView& s = parent.target.matrix;
    const bool single = parent.target.element >= 0 || kav_ElementCount(s) == 1;
    for (size_t f = 0; single && s.arrayClass == kKavClassStruct && f < s.fieldCount; ++f) {
      Consider(&nearest, reached + "." + std::string(kav_FieldName(s, f)));
    }
    for (const Signal& signal : signals) {
      if (signal.structure == reached) Consider(&nearest, reached + "." + signal.label);
    }
  }
  std::string hints;
  if (!nearest.names.empty()) hints += "; did you mean " + Listed(nearest.names, " or ") + "?";
  if (known == 0) hints += Holdings(file);
  return hints;
}

}  // namespace

bool kd_Resolve(const KavFileView& file, const std::string& name, KdNamed* named, std::string* error) {
  KavError failure;
  named->target = kav_FindPath(file, name, &failure);
  named->path = name;
  if (named->target.found) return true;
  if (failure.kind == kKavMemoryError) {
    *error = std::string(failure.message);
    return false;
  }
  const std::vector<Signal> signals = Signals(file);
  std::vector<std::string> paths;
  std::vector<std::string> structures;
  for (const Signal& s : signals) {
    if (s.label != name && s.structure + "." + s.label != name) continue;
    paths.push_back(s.path);
    named->labelled = true;
    named->structure = s.structure;
    named->signal = s.index;
    if (std::find(structures.begin(), structures.end(), s.structure) == structures.end()) {
      structures.push_back(s.structure);
    }
  }
  if (paths.size() == 1) {
    named->path = paths[0];
    named->target = kav_FindPath(file, named->path, &failure);
    *error = std::string(failure.message);
    return named->target.found;
  }
  if (paths.size() > 1) {
    *error = name + " is the label of " + std::to_string(paths.size()) + " signals: " + Listed(paths, ", ");
    if (structures.size() > 1) *error += "; name its structure too, as " + kav_PrintableName(structures[0]) + "." + name;
    return false;
  }
  *error = std::string(failure.message) + Hints(file, name, signals);
  return false;
}

bool kd_IsPattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool kd_ResolveAll(const KavFileView& file, const std::string& name, std::vector<KdNamed>* named,
                   std::string* error) {
  named->clear();
  if (!kd_IsPattern(name)) {
    named->emplace_back();
    return kd_Resolve(file, name, &named->back(), error);
  }
  const size_t dot = name.find('.');
  for (const Signal& s : Signals(file)) {
    const bool inStructure = dot != std::string::npos && name.compare(0, dot, s.structure) == 0 &&
                             dot == s.structure.size() && Matches(std::string_view(name).substr(dot + 1), s.label);
    if (!inStructure && !Matches(name, s.label)) continue;
    KavError failure;
    named->push_back({s.path, kav_FindPath(file, s.path, &failure), true, s.structure, s.index});
    if (!named->back().target.found) {
      *error = std::string(failure.message);
      return false;
    }
  }
  if (named->empty()) {
    *error = "no signal's label matches " + name + Holdings(file);
    return false;
  }
  return true;
}

void kd_PrintError(FILE* err, const std::string& path, const std::string& error) {
  size_t start = 0;
  for (size_t end = error.find('\n'); ; start = end + 1, end = error.find('\n', start)) {
    std::fprintf(err, "kavdump: %s: %s\n", path.c_str(), error.substr(start, end - start).c_str());
    if (end == std::string::npos) return;
  }
}

bool kd_Lookup(const KavFileView& file, const std::string& path, const std::string& name, FILE* err,
               KdNamed* named) {
  std::string error;
  if (kd_Resolve(file, name, named, &error)) return true;
  kd_PrintError(err, path, error);
  return false;
}

bool kd_LookupAll(const KavFileView& file, const std::string& path, const std::string& name, FILE* err,
                  std::vector<KdNamed>* named) {
  std::string error;
  if (kd_ResolveAll(file, name, named, &error)) return true;
  kd_PrintError(err, path, error);
  return false;
}

std::string kd_SignalLabel(const KavFileView& file, const std::string& path) {
  const std::string suffix = ".values";
  if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  KavError ignored;
  const KavViewTarget parent = kav_FindPath(file, path.substr(0, path.size() - suffix.size()), &ignored);
  KavMatrixView label;
  if (!parent.found || parent.matrix.arrayClass != kKavClassStruct) return "";
  const uint64_t element = parent.element < 0 ? 0 : static_cast<uint64_t>(parent.element);
  if (!kav_FieldValue(file, parent.matrix, element, "label", &label) || label.arrayClass != kKavClassChar) {
    return "";
  }
  return kav_CharText(label);
}
