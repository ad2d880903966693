// Finding what a NAME argument names, with the message kavdump gives when it is not there.
#pragma once

#include <cstdio>
#include <string>

#include "tools/kavreader/kav_reader.h"

// Looks up name in the file at path; prints "kavdump: PATH: why" on err and returns false when
// it is not there.
bool kd_Lookup(const KavFileView& file, const std::string& path, const std::string& name, FILE* err,
               KavViewTarget* target);
