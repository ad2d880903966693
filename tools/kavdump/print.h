// How kavdump prints names, numbers and classes: every mode goes through these, so that a label
// or a value reads the same everywhere. Texts are appended to a line buffer that the caller
// writes out with kd_Flush.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/kavreader/kav_reader.h"

// The digits of a floating-point value: kKdShortest for the shortest text that reads back to
// the same bits, or a number of significant digits from 1 to kKdMaxDigits.
inline constexpr int kKdShortest = 0;
inline constexpr int kKdMaxDigits = 17;

// A value: floating point with the digits asked for (a single value in its own precision),
// integers exactly; withSign puts + before a value that has no sign of its own.
void kd_AppendValue(std::string* line, const KavDataView& data, uint64_t index, int digits,
                    bool withSign = false);
// The same for a double.
void kd_AppendDouble(std::string* line, double value, int digits);
// An element of a matrix: its value, or re+imi for a complex one.
void kd_AppendNumber(std::string* line, const KavMatrixView& matrix, uint64_t index, int digits);
// A name from the file, its bytes outside printable ASCII as \xNN.
void kd_AppendName(std::string* line, std::string_view name);
// A text as one CSV field: in double quotes, with quotes doubled, when it holds a comma, a
// double quote or a line break.
void kd_AppendCsvField(std::string* line, std::string_view text);
// A text as XML character data or attribute value: markup characters as entities, bytes
// outside printable ASCII as character references (a byte above 127 as that code point).
void kd_AppendXmlText(std::string* line, std::string_view text);

// "double", "logical", "complex double", ... as the listing shows it.
std::string kd_ClassText(const KavMatrixView& matrix);

// Writes the buffer out and empties it. Write when it has grown past kKdFlushSize.
inline constexpr size_t kKdFlushSize = 1 << 16;
void kd_Flush(FILE* out, std::string* buffer);
