// The reader's allocation seam, with its test controls.
#include "tools/kavreader/kav_alloc.h"

#include <cstdlib>

#include "tools/kavreader/kav_reader.h"

namespace {

// Allocations left until the armed failure; 0 when none is armed.
int64_t failCountdown = 0;
int64_t liveBlocks = 0;

bool FailThisCall() { return failCountdown != 0 && --failCountdown == 0; }

void* Counted(void* block) {
  if (block != nullptr) ++liveBlocks;
  return block;
}

}  // namespace

namespace kavreader {

// A request of no bytes still gets a block of its own, so that null always means failure.
void* Allocate(size_t size) {
  if (FailThisCall()) return nullptr;
  return Counted(std::malloc(size == 0 ? 1 : size));
}

void* AllocateZeroed(size_t count, size_t size) {
  if (FailThisCall()) return nullptr;
  return Counted(count == 0 || size == 0 ? std::calloc(1, 1) : std::calloc(count, size));
}

void Release(void* block) {
  if (block == nullptr) return;
  --liveBlocks;
  std::free(block);
}

}  // namespace kavreader

void KavTextRelease::operator()(char* text) const { kavreader::Release(text); }

void kav_AllocFailNth(int64_t n) { failCountdown = n < 0 ? 0 : n; }

int64_t kav_AllocLiveCount() { return liveBlocks; }
