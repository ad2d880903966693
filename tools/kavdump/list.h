// The listing's lines, which -v also shows for a struct.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tools/kavreader/kav_reader.h"

// The field lines of a struct, indented; onlyElement >= 0 restricts them to one element.
void kd_PrintFields(FILE* out, int indent, const KavFileView& file, const KavMatrixView& m,
                    int64_t onlyElement);
