// The one seam through which the reader allocates. A null result is a failure the caller
// reports as kKavMemoryError; tests make the n-th allocation fail (kav_AllocFailNth), or every
// one from the n-th on (kav_AllocFailFrom), and count what is still allocated
// (kav_AllocLiveCount). Internal to the reader.
#pragma once

#include <cstddef>

namespace kavreader {

[[nodiscard]] void* Allocate(size_t size);
[[nodiscard]] void* AllocateZeroed(size_t count, size_t size);
void Release(void* block);

}  // namespace kavreader
