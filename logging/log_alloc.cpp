// The allocation seam of logging and finalising, with its test controls.
#include "logging/log_alloc.h"

#include <cstdlib>

namespace {

// Calls left until the armed failure; 0 when none is armed.
int64_t failCountdown = 0;
int64_t liveBlocks = 0;

// A zero-byte request still gets a block of its own, so that null always means failure.
size_t AtLeastOneByte(size_t size) { return size == 0 ? 1 : size; }

bool FailThisCall() { return failCountdown != 0 && --failCountdown == 0; }

}  // namespace

void* rt_AllocZeroed(size_t count, size_t size) {
  if (FailThisCall()) {
    return nullptr;
  }
  void* block = (count == 0 || size == 0) ? std::calloc(1, 1) : std::calloc(count, size);
  if (block != nullptr) {
    ++liveBlocks;
  }
  return block;
}

void* rt_Alloc(size_t size) {
  if (FailThisCall()) {
    return nullptr;
  }
  void* block = std::malloc(AtLeastOneByte(size));
  if (block != nullptr) {
    ++liveBlocks;
  }
  return block;
}

void* rt_Resize(void* block, size_t size) {
  if (FailThisCall()) {
    return nullptr;
  }
  void* resized = std::realloc(block, AtLeastOneByte(size));
  if (resized != nullptr && block == nullptr) {
    ++liveBlocks;
  }
  return resized;
}

void rt_Release(void* block) {
  if (block != nullptr) {
    --liveBlocks;
    std::free(block);
  }
}

void rt_AllocFailNth(int64_t n) { failCountdown = n < 0 ? 0 : n; }

int64_t rt_AllocLiveCount() { return liveBlocks; }
