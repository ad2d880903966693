// The allocation seam of logging and finalising, with its test controls.
#include "logging/log_alloc.h"

#include <cstdlib>

namespace {

// Calls left until the armed failure; 0 when none is armed. With failFromThenOn, the armed
// failure is the first of an unbroken run of them, and failing is set once it has come.
int64_t failCountdown = 0;
bool failFromThenOn = false;
bool failing = false;
int64_t liveBlocks = 0;

// A zero-byte request still gets a block of its own, so that null always means failure.
size_t AtLeastOneByte(size_t size) { return size == 0 ? 1 : size; }

bool FailThisCall() {
  if (failing) return true;
  if (failCountdown == 0 || --failCountdown != 0) return false;
  failing = failFromThenOn;
  return true;
}

void Arm(int64_t n, bool fromThenOn) {
  failCountdown = n < 0 ? 0 : n;
  failFromThenOn = fromThenOn;
  failing = false;
}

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

void rt_AllocFailNth(int64_t n) { Arm(n, false); }

void rt_AllocFailFrom(int64_t n) { Arm(n, true); }

int64_t rt_AllocLiveCount() { return liveBlocks; }
