// kavdump: lists, prints, exports, plots, compares and checks results files. This file reads
// the command line and runs the mode it names; each mode lives in a file of its own.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/output.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/usage.h"

namespace {

using ModeRun = int (*)(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);

// Files of a mode that takes one or more, each run on its own as if it were the only one.
constexpr size_t kEachFile = 0;

// One mode: its word, the NAME and FILE arguments it takes, and the status for a file that is
// not sound. A new mode is a row here, its function in kavdump.h and its lines in usage.cpp.
struct Mode {
  const char* word;
  ModeRun run;
  size_t names;
  size_t files;         // kEachFile: one or more
  bool morePaths;       // PATH arguments may follow the files
  bool headed;          // several files: each file's output follows a line with its name
  bool nameList;        // its NAME is a comma-separated list of names
  int unsoundStatus;
  const char* missing;  // what the error says when the arguments do not fit
};

constexpr Mode kModes[] = {
    {"", kd_List, 0, kEachFile, false, true, false, kKdExitUnsound, "missing FILE"},
    {"-v", kd_Values, 1, 1, false, false, false, kKdExitUnsound, "-v needs NAME and FILE"},
    {"--csv", kd_Csv, 1, 1, false, false, false, kKdExitUnsound, "--csv needs NAME and FILE"},
    {"--plot", kd_Plot, 1, 1, false, false, true, kKdExitUnsound,
     "--plot needs NAME[,NAME...] and FILE"},
    {"--compare", kd_Compare, 0, 2, true, false, false, kKdExitUsage,
     "--compare needs two files, A and B"},
    {"--check", kd_Check, 0, kEachFile, false, false, false, kKdExitUnsound, "--check needs FILE"},
};

bool ParseTolerance(const char* option, const std::string& text, double* value,
                    std::string* problem) {
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(*value) || *value < 0) {
    *problem = std::string(option) + " takes a number of 0 or more, found \"" + text + "\"";
    return false;
  }
  return true;
}

bool ParseDigits(const std::string& text, int* digits, std::string* problem) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value < 1 || value > kKdMaxDigits) {
    *problem = "--precision takes a whole number from 1 to " + std::to_string(kKdMaxDigits) +
               ", found \"" + text + "\"";
    return false;
  }
  *digits = value;
  return true;
}

// What an option sets: its value (empty for an option without one) goes into options, or a
// refusal into problem.
using OptionSetter = bool (*)(const std::string& value, KdOptions* options, std::string* problem);

// An option: its word, what must follow it (null for none), the modes that take it and its
// setter. A new option is one row.
struct Option {
  const char* word;
  const char* value;
  std::initializer_list<const char*> modes;
  OptionSetter set;
};

const Option kOptions[] = {
    {"-o", "a file name", {"--plot"},
     [](const std::string& value, KdOptions* options, std::string*) {
       options->output = value;
       return true;
     }},
    {"--steps", nullptr, {"--plot"},
     [](const std::string&, KdOptions* options, std::string*) {
       options->steps = true;
       return true;
     }},
    {"--panels", nullptr, {"--plot"},
     [](const std::string&, KdOptions* options, std::string*) {
       options->panels = true;
       return true;
     }},
    {"--time", "NAME", {"--plot", "--compare"},
     [](const std::string& value, KdOptions* options, std::string*) {
       options->timeName = value;
       return true;
     }},
    {"--rtol", "a number", {"--compare"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->tolerance = true;
       return ParseTolerance("--rtol", value, &options->rtol, problem);
     }},
    {"--atol", "a number", {"--compare"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->tolerance = true;
       return ParseTolerance("--atol", value, &options->atol, problem);
     }},
    {"--all", nullptr, {"--compare"},
     [](const std::string&, KdOptions* options, std::string*) {
       options->all = true;
       return true;
     }},
    {"--precision", "a number", {"-v", "--csv", "--compare"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       return ParseDigits(value, &options->digits, problem);
     }},
};

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "kavdump: %s\n%sTry 'kavdump --help' for more.\n", problem.c_str(), kKdUsageLines);
  return kKdExitUsage;
}

// One option of the mode, wherever it stands after the mode word, with its value.
bool ParseOption(const Mode& mode, const std::vector<std::string>& args, size_t* i,
                 KdOptions* options, std::string* problem) {
  const std::string& arg = args[*i];
  const Option* option = nullptr;
  for (const Option& o : kOptions) {
    for (const char* word : o.modes) {
      if (arg == o.word && std::strcmp(word, mode.word) == 0) option = &o;
    }
  }
  if (option == nullptr) {
    *problem = "unknown option " + arg + (*mode.word == '\0' ? "" : std::string(" for ") + mode.word);
    return false;
  }
  if (option->value == nullptr) return option->set(std::string(), options, problem);
  if (*i + 1 == args.size()) {
    *problem = arg + " needs " + option->value;
    return false;
  }
  return option->set(args[++*i], options, problem);
}

// The NAME[,NAME...] list of a mode that takes several names (--plot).
bool SplitNames(const std::string& list, std::vector<std::string>* names) {
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    names->push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (names->back().empty()) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Whether the mode takes count arguments after its word.
bool Fits(const Mode& mode, size_t count) {
  if (count < mode.names + std::max<size_t>(mode.files, 1)) return false;
  return mode.files == kEachFile || mode.morePaths || count == mode.names + mode.files;
}

// Fills options and mode; false with status set when there is nothing to run.
bool ParseArguments(int argc, char** argv, const Mode** mode, KdOptions* options, int* status) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kKdUsageLines, stdout);
    std::fputs(kKdHelpText, stdout);
    *status = kKdExitOk;
    return false;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("kavdump " TAVRIN_VERSION "\n", stdout);
    *status = kKdExitOk;
    return false;
  }
  *mode = &kModes[0];
  for (const Mode& m : kModes) {
    if (*m.word != '\0' && !args.empty() && args[0] == m.word) *mode = &m;
  }
  const Mode& chosen = **mode;
  options->mode = chosen.word;
  std::vector<std::string> positional;
  for (size_t i = *chosen.word == '\0' ? 0 : 1; i < args.size(); ++i) {
    if (args[i].size() > 1 && args[i][0] == '-') {
      std::string problem;
      if (!ParseOption(chosen, args, &i, options, &problem)) {
        *status = UsageError(problem);
        return false;
      }
    } else {
      positional.push_back(args[i]);
    }
  }
  if (!Fits(chosen, positional.size())) {
    *status = UsageError(chosen.missing);
    return false;
  }
  if (chosen.names == 1) {
    const bool listed = chosen.nameList ? SplitNames(positional[0], &options->names)
                                        : (options->names.push_back(positional[0]), true);
    if (!listed) {
      *status = UsageError(std::string(chosen.word) +
                           " needs NAME[,NAME...] without empty names, found \"" + positional[0] + "\"");
      return false;
    }
  }
  const auto files = positional.begin() + static_cast<std::ptrdiff_t>(chosen.names);
  const auto more = chosen.morePaths ? files + static_cast<std::ptrdiff_t>(chosen.files) : positional.end();
  options->paths.assign(files, more);
  options->names.insert(options->names.end(), more, positional.end());
  return true;
}

// Opens the file at path; the status it ends with when it cannot be read or is not sound.
int Open(const Mode& mode, const std::string& path, KavFileView* file) {
  const KavError error = kav_OpenPath(path, file);
  if (error.kind == kKavIoError) {
    std::fprintf(stderr, "kavdump: %s\n", error.message.data());
    return kKdExitUsage;
  }
  if (error.kind != kKavOk) {
    std::fprintf(stderr, "kavdump: %s: %s\n", path.c_str(), kav_FormatError(error).c_str());
    return error.kind == kKavMemoryError ? kKdExitUsage : mode.unsoundStatus;
  }
  return kKdExitOk;
}

// Runs the mode on its files, open and checked, into its output, which is put in place only
// once the files are found unchanged.
int RunMode(const Mode& mode, const KavFileView* files, const KdOptions& options) {
  KdOutput output;
  int status = kd_OpenOutput(options, &output, stderr);
  if (status != kKdExitOk) return status;
  status = mode.run(files, options, output.stream, stderr);
  return kd_FinishOutput(&output, files, options.paths, status, stderr);
}

// Runs a mode of one or more files on each in turn, each closed before the next is opened, and
// ends with the worst status of them.
int RunEach(const Mode& mode, const KdOptions& options) {
  int worst = kKdExitOk;
  KdOptions one = options;
  for (size_t i = 0; i < options.paths.size(); ++i) {
    const std::string& path = options.paths[i];
    one.paths = {path};
    if (mode.headed && options.paths.size() > 1) {
      std::fprintf(stdout, "%s%s:\n", i == 0 ? "" : "\n", path.c_str());
    }
    // What went before stands before this file's message on a terminal too.
    std::fflush(stdout);
    KavFileView file;
    int status = Open(mode, path, &file);
    if (status == kKdExitOk) status = RunMode(mode, &file, one);
    kav_Close(&file);
    worst = std::max(worst, status);
  }
  return worst;
}

int Run(int argc, char** argv) {
  const Mode* mode = nullptr;
  KdOptions options;
  int status = kKdExitOk;
  if (!ParseArguments(argc, argv, &mode, &options, &status)) return status;

  if (mode->files == kEachFile) {
    status = RunEach(*mode, options);
  } else {
    KavFileView files[2];
    for (size_t i = 0; i < mode->files && status == kKdExitOk; ++i) {
      status = Open(*mode, options.paths[i], &files[i]);
    }
    if (status == kKdExitOk) status = RunMode(*mode, files, options);
    for (KavFileView& file : files) kav_Close(&file);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = kKdExitUsage;
  // Nothing here throws but a failed allocation of the standard library.
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("kavdump: not enough memory\n", stderr);
  }
  // Output that did not all arrive is a failure, not a success, whatever was asked for.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "kavdump: standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return std::max(status, kKdExitUnsound);
  }
  return status;
}
