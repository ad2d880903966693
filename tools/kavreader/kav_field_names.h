// Checking what a struct's field-name slots hold. Internal to the reader.
#pragma once

#include "tools/kavreader/kav_layout.h"

namespace kavreader {

// Each of m's slots (read by ReadFieldNameSlots, whose element tag is names) holds one name,
// ended by zero bytes that fill the slot, and no name is given twice. The first fault in the
// file is the one reported.
[[nodiscard]] KavError CheckFieldNames(const Source& src, const KavMatrixView& m, const Tag& names);

}  // namespace kavreader
