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

namespace {

// The short usage lines, which a usage error repeats, and the rest of the help text.
constexpr const char* kUsageLines =
    "Usage: kavdump FILE...\n"
    "       kavdump -v NAME FILE [--precision N]\n"
    "       kavdump --csv NAME FILE [--precision N]\n"
    "       kavdump --plot NAME[,NAME...] FILE [-o OUT] [--steps] [--panels]\n"
    "                      [--time NAME]\n"
    "       kavdump --compare A B [PATH...] [--all] [--rtol R] [--atol T]\n"
    "                         [--time NAME] [--precision N]\n"
    "       kavdump --check FILE...\n"
    "       kavdump --help | --version\n";
constexpr const char* kHelp =
    "\n"
    "Lists, prints, exports, plots, compares or checks results files.\n"
    "  FILE...          one line per variable, nested fields indented: name, class,\n"
    "                   dimensions, data bytes, and the text of a char array or the\n"
    "                   first and last value of a time; several files one after\n"
    "                   the other, each under its name\n"
    "  -v NAME FILE     the values of a variable or of a field path such as\n"
    "                   rt_sigsOut.signals[4].values ([i] picks an element, from 0)\n"
    "  --csv NAME FILE  a numeric variable as CSV, one row per sample: a 2-D variable\n"
    "                   row by row; an N-D variable one row per index of its last\n"
    "                   dimension, the values of that sample first index fastest;\n"
    "                   complex values take two columns, real then imaginary.\n"
    "                   A structure variable with a signals struct array gives one\n"
    "                   table: a header time,<label>,... (label[1], label[2], ... for\n"
    "                   a wider signal), then one row per logged step\n"
    "    --precision N  N significant digits (1 to 17), also for --compare; without\n"
    "                   it a number is the shortest text that reads back to the same\n"
    "                   bits, with it the text need not read back exactly\n"
    "  --plot NAME[,NAME...] FILE\n"
    "                   an SVG image of the named variables or fields, one line per\n"
    "                   column: a structure variable's signals and a field of one\n"
    "                   against the structure's time, a matrix against its row index\n"
    "    -o OUT         write the image to OUT instead of standard output\n"
    "    --steps        draw each sample held until the next one\n"
    "    --panels       one panel per variable or signal, each with its own y axis,\n"
    "                   stacked over the shared time axis\n"
    "    --time NAME    plot matrices against the variable NAME instead\n"
    "  --compare A B [PATH...]\n"
    "                   whether two files agree, whole or in the variables or field\n"
    "                   paths named: a line for each that differs, then a summary\n"
    "                   line. Values agree when their bits are equal, or\n"
    "    --rtol R       with a tolerance, when |a - b| <= T + R * |b|\n"
    "    --atol T       (then two NaNs agree, and so do +0 and -0)\n"
    "    --all          a line for each that agrees, too\n"
    "    --time NAME    a matrix with as many rows as NAME (else rt_tout) is a time\n"
    "                   series: a difference gives its time, and a series of another\n"
    "                   length is compared at the times both files hold\n"
    "  --check FILE...  a line per file: sound, or its first error\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Exit status: 0 success, or the files agree; 1 a file is not sound or not a\n"
    "results file, or the files differ; 2 bad arguments, an unknown name, a file\n"
    "that cannot be read or that changed while it was read (for --compare also one\n"
    "that is not sound or not a results file), an output that cannot be written,\n"
    "or too little memory. Of several files, the worst.\n";

using ModeRun = int (*)(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);

// Files of a mode that takes one or more, each run on its own as if it were the only one.
constexpr size_t kEachFile = 0;

// One mode: its word, the NAME and FILE arguments it takes, and the status for a file that is
// not sound.
struct Mode {
  const char* word;
  ModeRun run;
  size_t names;
  size_t files;         // kEachFile: one or more
  bool morePaths;       // PATH arguments may follow the files
  bool headed;          // several files: each file's output follows a line with its name
  int unsoundStatus;
  const char* missing;  // what the error says when the arguments do not fit
};

constexpr Mode kModes[] = {
    {"", kd_List, 0, kEachFile, false, true, kKdExitUnsound, "missing FILE"},
    {"-v", kd_Values, 1, 1, false, false, kKdExitUnsound, "-v needs NAME and FILE"},
    {"--csv", kd_Csv, 1, 1, false, false, kKdExitUnsound, "--csv needs NAME and FILE"},
    {"--plot", kd_Plot, 1, 1, false, false, kKdExitUnsound, "--plot needs NAME[,NAME...] and FILE"},
    {"--compare", kd_Compare, 0, 2, true, false, kKdExitUsage, "--compare needs two files, A and B"},
    {"--check", kd_Check, 0, kEachFile, false, false, kKdExitUnsound, "--check needs FILE"},
};

// An option: its word, what must follow it (null for none) and the modes that take it.
struct Option {
  const char* word;
  const char* value;
  std::initializer_list<const char*> modes;
};

const Option kOptions[] = {
    {"-o", "a file name", {"--plot"}},
    {"--steps", nullptr, {"--plot"}},
    {"--panels", nullptr, {"--plot"}},
    {"--time", "NAME", {"--plot", "--compare"}},
    {"--rtol", "a number", {"--compare"}},
    {"--atol", "a number", {"--compare"}},
    {"--all", nullptr, {"--compare"}},
    {"--precision", "a number", {"-v", "--csv", "--compare"}},
};

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "kavdump: %s\n%sTry 'kavdump --help' for more.\n", problem.c_str(), kUsageLines);
  return kKdExitUsage;
}

bool ParseTolerance(const std::string& option, const std::string& text, double* value,
                    std::string* problem) {
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(*value) || *value < 0) {
    *problem = option + " takes a number of 0 or more, found \"" + text + "\"";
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
  if (option->value == nullptr) {
    if (arg == "--steps") options->steps = true;
    if (arg == "--panels") options->panels = true;
    if (arg == "--all") options->all = true;
    return true;
  }
  if (*i + 1 == args.size()) {
    *problem = arg + " needs " + option->value;
    return false;
  }
  const std::string& value = args[++*i];
  if (arg == "-o") {
    options->output = value;
  } else if (arg == "--time") {
    options->timeName = value;
  } else if (arg == "--precision") {
    return ParseDigits(value, &options->digits, problem);
  } else {
    options->tolerance = true;
    return ParseTolerance(arg, value, arg == "--rtol" ? &options->rtol : &options->atol, problem);
  }
  return true;
}

// The NAME[,NAME...] list of --plot.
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
    std::fputs(kUsageLines, stdout);
    std::fputs(kHelp, stdout);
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
    const bool listed = chosen.run == kd_Plot ? SplitNames(positional[0], &options->names)
                                              : (options->names.push_back(positional[0]), true);
    if (!listed) {
      *status = UsageError("--plot needs NAME[,NAME...] without empty names, found \"" +
                           positional[0] + "\"");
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
  // Output that did not all arrive is a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "kavdump: cannot write standard output: %s\n", std::strerror(errno));
    return kKdExitUsage;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing here throws but a failed allocation of the standard library.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("kavdump: not enough memory\n", stderr);
    return kKdExitUsage;
  }
}
