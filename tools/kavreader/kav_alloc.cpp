// The reader's allocation seam, with its test controls.
#include "tools/kavreader/kav_alloc.h"

#include <cstdlib>

#include "tools/kavreader/kav_reader.h"

namespace {

// Allocations left until the armed failure; 0 when none is armed. With failFromThenOn, the
// armed failure is the first of an unbroken run of them, and failing is set once it has come.
int64_t failCountdown = 0;
bool failFromThenOn = false;
bool failing = false;
int64_t liveBlocks = 0;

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

void kav_AllocFailNth(int64_t n) { Arm(n, false); }

void kav_AllocFailFrom(int64_t n) { Arm(n, true); }

int64_t kav_AllocLiveCount() { return liveBlocks; }
