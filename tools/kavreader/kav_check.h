// Checking a whole file: the KAV header, then every byte of the matrix elements behind it.
// Internal to the reader; kav_OpenBuffer and kav_OpenPath run it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/kavreader/kav_reader.h"

namespace kavreader {

// Checks the 128 header bytes at bytes; size is the size of the whole file. header's text
// points into bytes.
[[nodiscard]] KavError CheckHeader(const uint8_t* bytes, size_t size, KavHeader* header);
// Checks every variable after a sound header, counting the sound ones in file->variableCount.
[[nodiscard]] KavError CheckVariables(KavFileView* file);

}  // namespace kavreader
