// kavdump: lists, prints, exports, plots, compares and checks results files. This file reads
// the command line and runs the mode it names; each mode lives in a file of its own.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/kavdump/kavdump.h"

namespace {

// The short usage lines, which a usage error repeats, and the rest of the help text.
constexpr const char* kUsageLines =
    "Usage: kavdump FILE\n"
    "       kavdump -v NAME FILE\n"
    "       kavdump --csv NAME FILE\n"
    "       kavdump --plot NAME[,NAME...] FILE [-o OUT] [--steps] [--panels]\n"
    "                      [--time NAME]\n"
    "       kavdump --compare A B [--rtol R] [--atol T]\n"
    "       kavdump --check FILE\n"
    "       kavdump --help | --version\n";
constexpr const char* kHelp =
    "\n"
    "Lists, prints, exports, plots, compares or checks results files.\n"
    "  FILE             one line per variable, nested fields indented:\n"
    "                   name, class, dimensions, data bytes\n"
    "  -v NAME FILE     the values of a variable or of a field path such as\n"
    "                   rt_sigs.signals[1].values ([i] picks a struct element, from 0)\n"
    "  --csv NAME FILE  a numeric variable as CSV, one row per sample: a 2-D variable\n"
    "                   row by row; an N-D variable one row per index of its last\n"
    "                   dimension, the values of that sample first index fastest;\n"
    "                   complex values take two columns, real then imaginary.\n"
    "                   A structure variable with a signals struct array gives one\n"
    "                   table: a header time,<label>,... (label[1], label[2], ... for\n"
    "                   a wider signal), then one row per logged step\n"
    "  --plot NAME[,NAME...] FILE\n"
    "                   an SVG image of the named variables or fields, one line per\n"
    "                   column: a structure variable's signals and a field of one\n"
    "                   against the structure's time, a matrix against its row index\n"
    "    -o OUT         write the image to OUT instead of standard output\n"
    "    --steps        draw each sample held until the next one\n"
    "    --panels       one panel per variable or signal, each with its own y axis,\n"
    "                   stacked over the shared time axis\n"
    "    --time NAME    plot matrices against the variable NAME instead\n"
    "  --compare A B    whether two files agree: a line per variable or field, then a\n"
    "                   summary line; values agree when their bits are equal, or\n"
    "    --rtol R       with a tolerance, when |a - b| <= T + R * |b|\n"
    "    --atol T       (then two NaNs agree, and so do +0 and -0)\n"
    "  --check FILE     exit 0 when the file is sound, 1 with the first error\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Exit status: 0 success, or the files agree; 1 the file is not sound, or the\n"
    "files differ; 2 bad arguments, an unknown name, a file that cannot be read\n"
    "(for --compare also one that is not sound), or too little memory.\n";

using ModeRun = int (*)(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err);

// One mode: its word, the NAME and FILE arguments it takes, the options it knows, and the
// status for a file that is not sound.
struct Mode {
  const char* word;
  ModeRun run;
  size_t names;
  size_t files;
  bool hasOptions;
  int unsoundStatus;
  const char* missing;  // what the error says when the arguments do not fit
};

constexpr Mode kModes[] = {
    {"", kd_List, 0, 1, false, kKdExitUnsound, "expected one FILE"},
    {"-v", kd_Values, 1, 1, false, kKdExitUnsound, "-v needs NAME and FILE"},
    {"--csv", kd_Csv, 1, 1, false, kKdExitUnsound, "--csv needs NAME and FILE"},
    {"--plot", kd_Plot, 1, 1, true, kKdExitUnsound, "--plot needs NAME[,NAME...] and FILE"},
    {"--compare", kd_Compare, 0, 2, true, kKdExitUsage, "--compare needs two files, A and B"},
    {"--check", kd_Check, 0, 1, false, kKdExitUnsound, "--check needs FILE"},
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

// The options of --plot and --compare, wherever they stand after the mode word.
bool ParseOption(const Mode& mode, const std::vector<std::string>& args, size_t* i,
                 KdOptions* options, std::string* problem) {
  const std::string& arg = args[*i];
  const bool plot = std::strcmp(mode.word, "--plot") == 0;
  const bool takesValue = plot ? (arg == "-o" || arg == "--time") : (arg == "--rtol" || arg == "--atol");
  if (plot && (arg == "--steps" || arg == "--panels")) {
    (arg == "--steps" ? options->steps : options->panels) = true;
    return true;
  }
  if (!takesValue) {
    *problem = "unknown option " + arg + " for " + mode.word;
    return false;
  }
  if (*i + 1 == args.size()) {
    *problem = arg + (arg == "-o" ? " needs a file name" : arg == "--time" ? " needs NAME" : " needs a number");
    return false;
  }
  const std::string& value = args[++*i];
  if (arg == "-o") {
    options->output = value;
  } else if (arg == "--time") {
    options->timeName = value;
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
  if (args.empty()) {
    *status = UsageError("missing FILE");
    return false;
  }
  *mode = &kModes[0];
  for (const Mode& m : kModes) {
    if (*m.word != '\0' && args[0] == m.word) *mode = &m;
  }
  const Mode& chosen = **mode;
  if (*chosen.word == '\0' && !args[0].empty() && args[0][0] == '-') {
    *status = UsageError("unknown option " + args[0]);
    return false;
  }
  options->mode = chosen.word;
  std::vector<std::string> positional;
  for (size_t i = *chosen.word == '\0' ? 0 : 1; i < args.size(); ++i) {
    if (chosen.hasOptions && args[i].size() > 1 && args[i][0] == '-') {
      std::string problem;
      if (!ParseOption(chosen, args, &i, options, &problem)) {
        *status = UsageError(problem);
        return false;
      }
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != chosen.names + chosen.files) {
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
  options->paths.assign(positional.begin() + static_cast<std::ptrdiff_t>(chosen.names), positional.end());
  return true;
}

int Run(int argc, char** argv) {
  const Mode* mode = nullptr;
  KdOptions options;
  int status = kKdExitOk;
  if (!ParseArguments(argc, argv, &mode, &options, &status)) return status;

  KavFileView files[2];
  status = kKdExitOk;
  for (size_t i = 0; i < mode->files && status == kKdExitOk; ++i) {
    const std::string& path = options.paths[i];
    const KavError error = kav_OpenPath(path, &files[i]);
    if (error.kind == kKavIoError) {
      std::fprintf(stderr, "kavdump: %s\n", error.message.c_str());
      status = kKdExitUsage;
    } else if (error.kind != kKavOk) {
      std::fprintf(stderr, "kavdump: %s: %s\n", path.c_str(), kav_FormatError(error).c_str());
      status = error.kind == kKavMemoryError ? kKdExitUsage : mode->unsoundStatus;
    }
  }
  if (status == kKdExitOk) status = mode->run(files, options, stdout, stderr);
  for (KavFileView& file : files) kav_Close(&file);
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
