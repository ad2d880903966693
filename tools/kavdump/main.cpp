// kavdump: lists, prints, exports, plots, views, compares and checks results files. This file reads
// the command line and runs the mode it names; each mode lives in a file of its own.
#include <algorithm>
#include <cctype>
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

// One mode: its word, whether the word takes the NAME after it, how many FILE arguments it
// takes, what may stand beside them, and the status for a file that is not sound. A new mode is
// a row here, its function in kavdump.h and its lines in usage.cpp.
struct Mode {
  const char* word;
  ModeRun run;
  bool named;           // the argument after the word is its NAME
  size_t files;         // kEachFile: one or more
  size_t moreFiles;     // files it may take beyond those (the second of --plot and --html)
  bool morePaths;       // PATH arguments may follow the files
  bool moreNames;       // more NAME arguments may stand before the file
  bool headed;          // several files: each file's output follows a line with its name
  bool nameList;        // its NAME is a comma-separated list of names
  int unsoundStatus;
  const char* missing;  // what the error says when the arguments do not fit
};

constexpr Mode kModes[] = {
    {"", kd_List, false, kEachFile, 0, false, false, true, false, kKdExitUnsound, "missing FILE"},
    {"-v", kd_Values, true, 1, 0, false, false, false, false, kKdExitUnsound, "-v needs NAME and FILE"},
    {"--csv", kd_Csv, true, 1, 0, false, false, false, false, kKdExitUnsound, "--csv needs NAME and FILE"},
    {"--stats", kd_Stats, true, 1, 0, false, true, false, false, kKdExitUnsound, "--stats needs NAME and FILE"},
    {"--plot", kd_Plot, true, 1, 1, false, false, false, true, kKdExitUnsound,
     "--plot needs NAME[,NAME...] and FILE"},
    {"--compare", kd_Compare, false, 2, 0, true, false, false, false, kKdExitUsage,
     "--compare needs two files, A and B"},
    {"--html", kd_Html, false, 1, 1, false, false, false, false, kKdExitUnsound,
     "--html needs FILE, or FILE and FILE2"},
    {"--check", kd_Check, false, kEachFile, 0, false, false, false, false, kKdExitUnsound, "--check needs FILE"},
};

bool ParseTolerance(const char* option, const std::string& text, double* value,
                    std::string* problem) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(*value) || *value < 0) {
    *problem = std::string(option) + " takes a number of 0 or more, found \"" + text + "\"";
    return false;
  }
  return true;
}

// A time of --at, --from or --to: any finite number.
bool ParseTime(const char* option, const std::string& text, double* value, std::string* problem) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(*value)) {
    *problem = std::string(option) + " takes a time, a finite number, found \"" + text + "\"";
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

// The image is SVG, whatever the name says: a name of another image format is refused with the
// way to that format.
bool ParseOutput(const std::string& name, std::string* output, std::string* problem) {
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (extension == "png" || extension == "jpg" || extension == "jpeg") {
    *problem = "-o " + name + ": the plot is an SVG image; write it to " + stem +
               ".svg and make a PNG of it with 'rsvg-convert " + stem + ".svg -o " + stem + ".png'";
    return false;
  }
  if (extension == "pdf") {
    *problem = "-o " + name + ": the plot is an SVG image; write it to " + stem +
               ".svg and make a PDF of it with 'rsvg-convert -f pdf " + stem + ".svg -o " + name + "'";
    return false;
  }
  *output = name;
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
    {"-o", "a file name", {"--plot", "--html"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       return ParseOutput(value, &options->output, problem);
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
    {"--time", "NAME", {"-v", "--csv", "--stats", "--plot", "--compare", "--html"},
     [](const std::string& value, KdOptions* options, std::string*) {
       options->timeName = value;
       return true;
     }},
    {"--at", "a time", {"-v", "--csv"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->at = true;
       return ParseTime("--at", value, &options->atTime, problem);
     }},
    {"--from", "a time", {"-v", "--csv", "--stats", "--plot", "--compare"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->window.set = true;
       return ParseTime("--from", value, &options->window.from, problem);
     }},
    {"--to", "a time", {"-v", "--csv", "--stats", "--plot", "--compare"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->window.set = true;
       return ParseTime("--to", value, &options->window.to, problem);
     }},
    {"--rtol", "a number", {"--compare", "--html"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->tolerance = true;
       return ParseTolerance("--rtol", value, &options->rtol, problem);
     }},
    {"--atol", "a number", {"--compare", "--html"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       options->tolerance = true;
       return ParseTolerance("--atol", value, &options->atol, problem);
     }},
    {"--all", nullptr, {"--compare"},
     [](const std::string&, KdOptions* options, std::string*) {
       options->all = true;
       return true;
     }},
    {"--common", nullptr, {"--compare"},
     [](const std::string&, KdOptions* options, std::string*) {
       options->common = true;
       return true;
     }},
    {"--precision", "a number", {"-v", "--csv", "--stats", "--compare"},
     [](const std::string& value, KdOptions* options, std::string* problem) {
       return ParseDigits(value, &options->digits, problem);
     }},
};

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "kavdump: %s\n%sTry 'kavdump --help' for more.\n", problem.c_str(), kKdUsageLines);
  return kKdExitUsage;
}

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// An option as it stood: its row, or null for a word that is none, and its value.
struct Given {
  std::string word;
  const Option* option;
  std::string value;
};

// The option of the mode, with its value, into options.
bool SetOption(const Mode& mode, const Given& given, KdOptions* options, std::string* problem) {
  const Option* option = given.option;
  const bool taken = option != nullptr && std::any_of(option->modes.begin(), option->modes.end(),
                                                      [&mode](const char* m) { return std::strcmp(m, mode.word) == 0; });
  if (!taken) {
    *problem = "unknown option " + given.word + (*mode.word == '\0' ? "" : std::string(" for ") + mode.word);
    return false;
  }
  return option->set(given.value, options, problem);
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

// Whether the mode takes count operands beside its NAME.
bool Fits(const Mode& mode, bool named, size_t count) {
  if (mode.named && !named) return false;
  if (count < std::max<size_t>(mode.files, 1)) return false;
  return mode.files == kEachFile || mode.morePaths || mode.moreNames || count <= mode.files + mode.moreFiles;
}

// The words of the command line, as getopt takes them: the mode word and the options stand
// anywhere, before or after the operands, each with the value that follows it; after "--"
// everything is an operand.
bool ReadWords(const std::vector<std::string>& args, const Mode** mode, std::string* name, bool* named,
               std::vector<Given>* given, std::vector<std::string>* operands, std::string* problem) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      operands->insert(operands->end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return true;
    }
    if (!IsOption(arg)) {
      operands->push_back(arg);
      continue;
    }
    const auto word = std::find_if(std::begin(kModes), std::end(kModes),
                                   [&arg](const Mode& m) { return *m.word != '\0' && arg == m.word; });
    if (word != std::end(kModes)) {
      if (*(*mode)->word != '\0') {
        *problem = "one mode at a time: " + std::string((*mode)->word) + " and " + arg;
        return false;
      }
      *mode = word;
      // The mode's NAME follows its word; an option there (-v --precision 3 NAME FILE, as
      // earlier versions took it) leaves the NAME to the first operand.
      if (word->named && i + 1 < args.size() && !IsOption(args[i + 1])) {
        *name = args[++i];
        *named = true;
      }
      continue;
    }
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&arg](const Option& o) { return arg == o.word; });
    Given g{arg, option == std::end(kOptions) ? nullptr : option, ""};
    if (g.option != nullptr && g.option->value != nullptr) {
      if (i + 1 == args.size()) {
        *problem = arg + " needs " + g.option->value;
        return false;
      }
      g.value = args[++i];
    }
    given->push_back(std::move(g));
  }
  return true;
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
  std::string name, problem;
  bool named = false;
  std::vector<Given> given;
  std::vector<std::string> operands;
  if (!ReadWords(args, mode, &name, &named, &given, &operands, &problem)) {
    *status = UsageError(problem);
    return false;
  }
  const Mode& chosen = **mode;
  options->mode = chosen.word;
  if (chosen.named && !named && !operands.empty()) {
    name = operands.front();
    operands.erase(operands.begin());
    named = true;
  }
  for (const Given& g : given) {
    if (!SetOption(chosen, g, options, &problem)) {
      *status = UsageError(problem);
      return false;
    }
  }
  if (options->at && options->window.set) {
    *status = UsageError("--at picks one sample: it does not go with --from or --to");
    return false;
  }
  if (options->window.from > options->window.to) {
    *status = UsageError("--from comes after --to: no time is between them");
    return false;
  }
  if (!Fits(chosen, named, operands.size())) {
    *status = UsageError(chosen.missing);
    return false;
  }
  if (chosen.named) {
    const bool listed = chosen.nameList ? SplitNames(name, &options->names) : (options->names.push_back(name), true);
    if (!listed) {
      *status = UsageError(std::string(chosen.word) + " needs NAME[,NAME...] without empty names, found \"" +
                           name + "\"");
      return false;
    }
  }
  // --stats NAME... FILE: the file comes last.
  const auto files = chosen.moreNames ? operands.end() - 1 : operands.begin();
  options->names.insert(options->names.end(), operands.begin(), files);
  const auto more = chosen.morePaths ? files + static_cast<std::ptrdiff_t>(chosen.files) : operands.end();
  options->paths.assign(files, more);
  options->names.insert(options->names.end(), more, operands.end());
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
    for (size_t i = 0; i < options.paths.size() && status == kKdExitOk; ++i) {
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
