// The command line: the usage text, --help and --version, and the final time.
#pragma once

// The program's name, as its usage text and its messages give it.
inline constexpr const char* kModelName = "tavrin";

// The final-time value when the command line sets none.
inline constexpr double kNoFinalTime = -2.0;

void rt_PrintUsage();

// True when the command line is --help, -h or --version alone, after printing the answer on
// standard output: the program then ends with status 0 and runs nothing.
[[nodiscard]] bool rt_AnswerHelpOrVersion(int argc, const char* const* argv);

// Reads the final time from the command line into *finalTime (kNoFinalTime when none is
// given). False after a refused command line, whose message has been printed.
[[nodiscard]] bool rt_ReadCommandLine(int argc, const char* const* argv, double* finalTime);
