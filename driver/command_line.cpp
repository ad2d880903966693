// The command line: the usage text, --help and --version, and the final time.
#include "driver/command_line.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/rt_model.h"

namespace {

constexpr const char* kFinalTimeOption = "-tf";
constexpr const char* kPortOption = "-port";
constexpr const char* kRunForeverWord = "inf";
constexpr int kMaxPositionalArgs = 2;
constexpr size_t kMaxWordLength = 200;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first white-space-delimited word of text, cut to kMaxWordLength characters.
void FirstWord(const char* text, char* word) {
  const char* p = text;
  while (*p != '\0' && IsBlank(*p)) {
    ++p;
  }
  size_t n = 0;
  while (n < kMaxWordLength && p[n] != '\0' && !IsBlank(p[n])) {
    word[n] = p[n];
    ++n;
  }
  word[n] = '\0';
}

// Only the exact word "inf" means no limit; any other infinity, a NaN or a number the reader
// takes beyond the double range is refused, so a typo never runs on silently.
bool ReadFinalTime(const char* value, double* finalTime) {
  char word[kMaxWordLength + 1];
  FirstWord(value, word);
  if (std::strcmp(word, kRunForeverWord) == 0) {
    *finalTime = kRunForever;
    return true;
  }
  double number = 0.0;
  char rest[2];
  if (word[0] == '\0' || std::sscanf(word, "%lf%1s", &number, rest) != 1 ||
      !std::isfinite(number) || number < 0.0) {
    std::printf("finaltime must be a positive, real value or inf\n");
    return false;
  }
  *finalTime = number;
  return true;
}

void PrintParseErrorUsage() {
  std::printf("\nUsage: %s -option1 val1 -option2 val2 -option3 ...\n\n", kModelName);
  std::printf("\t-tf 20 - sets final time to 20 seconds\n");
}

}  // namespace

// The text lists -w and -port although the program accepts neither (both are refused as
// unexpected arguments): the usage text is kept word for word as users and scripts know it.
void rt_PrintUsage() {
  std::printf("usage: %s -tf <finaltime> -w -port <TCPport>\n", kModelName);
  std::printf("arguments:\n");
  std::printf(
      "  -tf <finaltime> - overrides final time specified in Veldris (inf for no limit).\n");
  std::printf("  -w              - waits for Veldris to start model in External Mode.\n");
  std::printf(
      "  -port <TCPport> - overrides 17725 default port in External Mode, valid range 256 to "
      "65535.\n");
}

bool rt_ReadCommandLine(int argc, const char* const* argv, double* finalTime) {
  *finalTime = kNoFinalTime;

  // A leading bare value is the final time, and a second one the port; they are read as if
  // given with their options, so a second one is refused by the name "-port".
  const char* rebuilt[1 + 2 * kMaxPositionalArgs];
  if (argc > 1 && argv[1][0] != '-') {
    if (argc - 1 > kMaxPositionalArgs) {
      rt_PrintUsage();
      return false;
    }
    rebuilt[0] = argv[0];
    rebuilt[1] = kFinalTimeOption;
    rebuilt[2] = argv[1];
    if (argc == 3) {
      rebuilt[3] = kPortOption;
      rebuilt[4] = argv[2];
    }
    argc = 2 * argc - 1;
    argv = rebuilt;
  }

  // Every "-tf" is read before leftovers are looked at, so a bad value is reported even
  // when an unexpected argument comes first.
  int firstUnexpected = 0;
  int i = 1;
  while (i < argc) {
    if (std::strcmp(argv[i], kFinalTimeOption) == 0 && i + 1 < argc) {
      if (!ReadFinalTime(argv[i + 1], finalTime)) {
        PrintParseErrorUsage();
        return false;
      }
      i += 2;
    } else {
      if (firstUnexpected == 0) {
        firstUnexpected = i;
      }
      ++i;
    }
  }

  if (firstUnexpected != 0) {
    std::printf("Unexpected command line argument: %s\n", argv[firstUnexpected]);
    return false;
  }
  return true;
}

bool rt_AnswerHelpOrVersion(int argc, const char* const* argv) {
  // Asked alone, as the conventions of the command line have it; anywhere else these words are
  // refused as any other unexpected argument.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    rt_PrintUsage();
    return true;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kModelName, TAVRIN_VERSION);
    return true;
  }
  return false;
}
