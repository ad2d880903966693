// The reader when memory runs out: the seam through which it allocates.
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/kavreader/kav_alloc.h"
#include "tools/kavreader/kav_reader.h"

namespace {

// The seam: what each kind of call, with and without an armed failure, does to the count of
// live blocks.
TEST(KavMemory, EachCallAndArmedFailureChangesTheLiveCountAsItShould) {
  enum class Op { kAlloc, kZeroed, kRelease, kArm };
  const struct {
    const char* what;
    Op op;
    int slot;
    size_t size;
    int64_t arm;
    int64_t liveChange;
    bool fails;
  } script[] = {
      {"block", Op::kAlloc, 0, 16, 0, +1, false},
      {"block of no bytes", Op::kAlloc, 1, 0, 0, +1, false},
      {"zeroed block", Op::kZeroed, 2, 8, 0, +1, false},
      {"zeroed block of no bytes", Op::kZeroed, 3, 0, 0, +1, false},
      {"release", Op::kRelease, 1, 0, 0, -1, false},
      {"release", Op::kRelease, 3, 0, 0, -1, false},
      {"release of null", Op::kRelease, 3, 0, 0, 0, false},
      {"arm the next call", Op::kArm, 0, 0, 1, 0, false},
      {"armed block", Op::kAlloc, 1, 8, 0, 0, true},
      {"after the failure", Op::kAlloc, 1, 8, 0, +1, false},
      {"arm the next call", Op::kArm, 0, 0, 1, 0, false},
      {"armed zeroed block", Op::kZeroed, 3, 8, 0, 0, true},
      {"arm the second call", Op::kArm, 0, 0, 2, 0, false},
      {"release is no call that counts", Op::kRelease, 1, 0, 0, -1, false},
      {"first call", Op::kZeroed, 1, 8, 0, +1, false},
      {"second call", Op::kAlloc, 3, 8, 0, 0, true},
      {"arm the next call", Op::kArm, 0, 0, 1, 0, false},
      {"disarm with 0", Op::kArm, 0, 0, 0, 0, false},
      {"disarmed", Op::kAlloc, 3, 8, 0, +1, false},
      {"release", Op::kRelease, 3, 0, 0, -1, false},
      {"arm the next call", Op::kArm, 0, 0, 1, 0, false},
      {"disarm with a negative n", Op::kArm, 0, 0, -5, 0, false},
      {"disarmed", Op::kZeroed, 3, 8, 0, +1, false},
  };
  const int64_t liveAtStart = kav_AllocLiveCount();
  void* slots[4] = {};
  for (const auto& call : script) {
    const int64_t before = kav_AllocLiveCount();
    void*& slot = slots[call.slot];
    void* result = nullptr;
    switch (call.op) {
      case Op::kAlloc: result = kavreader::Allocate(call.size); break;
      case Op::kZeroed: result = kavreader::AllocateZeroed(call.size, 4); break;
      case Op::kRelease: kavreader::Release(slot); slot = nullptr; break;
      case Op::kArm: kav_AllocFailNth(call.arm); break;
    }
    EXPECT_EQ(kav_AllocLiveCount() - before, call.liveChange) << call.what;
    if (call.op == Op::kAlloc || call.op == Op::kZeroed) {
      EXPECT_EQ(result == nullptr, call.fails) << call.what;
      if (result != nullptr) slot = result;
    }
  }
  for (void* block : slots) kavreader::Release(block);
  EXPECT_EQ(kav_AllocLiveCount(), liveAtStart);
}

}  // namespace
