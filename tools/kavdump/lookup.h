// Finding what a NAME argument names: a variable or field path as the reader takes it, or a
// signal by its label, or with a pattern every signal whose label matches; with the message
// kavdump gives when it names nothing, which offers the nearest names.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/kavreader/kav_reader.h"

// What a NAME names: the field path it stands for (a label's is the path of its signal's
// values, such as rt_sigsOut.signals[4].values) and what that path names.
struct KdNamed {
  std::string path;
  KavViewTarget target;
  // Named by a label: the structure variable that holds the signal, and the signal's index in
  // its signals array.
  bool labelled = false;
  std::string structure;
  uint64_t signal = 0;
};

// A path, or else a signal's label: bare (delayIn) or after the structure variable that holds
// the signal (rt_sigsOut.delayIn). A label that several signals carry names none of them: the
// error lists their paths. False with error when name names nothing, with the nearest names
// and, in a file of few variables, a second line that lists them.
[[nodiscard]] bool kd_Resolve(const KavFileView& file, const std::string& name, KdNamed* named,
                              std::string* error);

// Whether a NAME is a pattern: * stands for any text, ? for any one character.
[[nodiscard]] bool kd_IsPattern(const std::string& name);

// What kd_Resolve finds, or for a pattern every signal whose label matches it, in the file's
// order: bare, or after its structure variable (rt_sigsOut.pulse*). False with error when
// nothing matches.
[[nodiscard]] bool kd_ResolveAll(const KavFileView& file, const std::string& name, std::vector<KdNamed>* named,
                                 std::string* error);

// Prints an error of the file at path: each of its lines as "kavdump: PATH: line".
void kd_PrintError(FILE* err, const std::string& path, const std::string& error);

// kd_Resolve, and kd_ResolveAll, that print "kavdump: PATH: why" on err when name names
// nothing; path is the file's.
[[nodiscard]] bool kd_Lookup(const KavFileView& file, const std::string& path, const std::string& name, FILE* err,
                             KdNamed* named);
[[nodiscard]] bool kd_LookupAll(const KavFileView& file, const std::string& path, const std::string& name,
                                FILE* err, std::vector<KdNamed>* named);

// The label of the signal whose values path names (path ends in ".values"); empty when there is
// none.
[[nodiscard]] std::string kd_SignalLabel(const KavFileView& file, const std::string& path);
