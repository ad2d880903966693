// The one seam through which logging and finalising allocate. Tests can make the n-th
// call from now fail, or every call from the n-th on, and can count what is still allocated.
#pragma once

#include <cstddef>
#include <cstdint>

[[nodiscard]] void* rt_AllocZeroed(size_t count, size_t size);
[[nodiscard]] void* rt_Alloc(size_t size);
[[nodiscard]] void* rt_Resize(void* block, size_t size);
void rt_Release(void* block);

// Test controls: the n-th allocating call (zeroed, plain or resize) from now fails, or with
// rt_AllocFailFrom the n-th and every one after it, so that the clean-up after a failure meets
// failures too; 0 makes none fail.
void rt_AllocFailNth(int64_t n);
void rt_AllocFailFrom(int64_t n);
// Blocks handed out by the seam and not yet released.
[[nodiscard]] int64_t rt_AllocLiveCount();
