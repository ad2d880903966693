// The allocation seam: what each kind of call, with and without an armed failure, does to the
// count of live blocks. Every other test that counts leaks trusts this bookkeeping.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "logging/log_alloc.h"
#include "tests/logging/log_test_support.h"

namespace {

using logtest::LeakCheckedTest;

// Runs the allocation functions through one ordered table of calls and compares each call's change
// to the live count, and whether it returned a block, with what its row expects. The rows depend
// on each other: blocks stay in their slots from row to row, and an armed failure waits for a
// later call to spend it or a later arming to replace it. A row therefore cannot be moved or
// dropped alone. A separate test reads back the contents of a zeroed block.
enum class Op { kZeroed, kAlloc, kResize, kRelease, kArm, kArmFrom };

// One call of a script run in order. slot names the block a call makes, resizes or releases;
// arm is the n of rt_AllocFailNth or rt_AllocFailFrom.
struct Call {
  const char* what;
  Op op;
  int slot;
  size_t count;
  size_t size;
  int64_t arm;
  // Measured against the count just before this call, not since the start. A resize of an existing
  // block expects 0 whether it succeeds or fails.
  int64_t liveChange;
  // Compared only for the operations that return a block; release and arm rows leave it false.
  bool fails;
};

constexpr int kSlots = 5;

// Arming with n = 2 lets one counted call through: the release in between does not count, the
// plain block succeeds and the resize after it fails. A single armed failure is spent by that
// call, while kArmFrom goes on failing calls until it is armed anew or disarmed.
const Call kScript[] = {
    {"zeroed block", Op::kZeroed, 0, 3, 8, 0, +1, false},
    {"zeroed block of no elements", Op::kZeroed, 1, 0, 8, 0, +1, false},
    {"zeroed block of empty elements", Op::kZeroed, 2, 3, 0, 0, +1, false},
    {"release", Op::kRelease, 1, 0, 0, 0, -1, false},
    {"release", Op::kRelease, 2, 0, 0, 0, -1, false},
    {"plain block", Op::kAlloc, 1, 0, 16, 0, +1, false},
    {"plain block of no bytes", Op::kAlloc, 2, 0, 0, 0, +1, false},
    {"resize larger", Op::kResize, 1, 0, 64, 0, 0, false},
    {"resize to no bytes", Op::kResize, 2, 0, 0, 0, 0, false},
    {"resize of null makes a block", Op::kResize, 3, 0, 8, 0, +1, false},
    {"release", Op::kRelease, 3, 0, 0, 0, -1, false},
    {"release of null", Op::kRelease, 3, 0, 0, 0, 0, false},
    {"arm the next call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"armed zeroed block", Op::kZeroed, 3, 2, 8, 0, 0, true},
    {"after the failure", Op::kZeroed, 3, 2, 8, 0, +1, false},
    {"release", Op::kRelease, 3, 0, 0, 0, -1, false},
    {"arm the next call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"armed plain block", Op::kAlloc, 3, 0, 8, 0, 0, true},
    {"arm the next call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"armed resize keeps the block", Op::kResize, 1, 0, 128, 0, 0, true},
    {"arm the next call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"armed resize of null", Op::kResize, 3, 0, 8, 0, 0, true},
    {"arm the second call", Op::kArm, 0, 0, 0, 2, 0, false},
    {"release is no call that counts", Op::kRelease, 2, 0, 0, 0, -1, false},
    {"first call", Op::kAlloc, 2, 0, 8, 0, +1, false},
    {"second call", Op::kResize, 2, 0, 16, 0, 0, true},
    {"arm the next call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"disarm with 0", Op::kArm, 0, 0, 0, 0, 0, false},
    {"disarmed", Op::kAlloc, 3, 0, 8, 0, +1, false},
    {"release", Op::kRelease, 3, 0, 0, 0, -1, false},
    {"arm the next call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"disarm with a negative n", Op::kArm, 0, 0, 0, -5, 0, false},
    {"disarmed", Op::kZeroed, 3, 1, 8, 0, +1, false},
    {"release", Op::kRelease, 3, 0, 0, 0, -1, false},
    {"arm from the second call on", Op::kArmFrom, 0, 0, 0, 2, 0, false},
    {"first call", Op::kAlloc, 3, 0, 8, 0, +1, false},
    {"second call", Op::kResize, 3, 0, 16, 0, 0, true},
    {"and every one after", Op::kAlloc, 4, 0, 8, 0, 0, true},
    {"a zeroed one too", Op::kZeroed, 4, 1, 8, 0, 0, true},
    {"a resize of null too", Op::kResize, 4, 0, 8, 0, 0, true},
    {"release still releases", Op::kRelease, 3, 0, 0, 0, -1, false},
    {"armed anew for one call", Op::kArm, 0, 0, 0, 1, 0, false},
    {"the armed call", Op::kAlloc, 4, 0, 8, 0, 0, true},
    {"the one after it", Op::kAlloc, 4, 0, 8, 0, +1, false},
    {"release", Op::kRelease, 4, 0, 0, 0, -1, false},
    {"arm from the next call on", Op::kArmFrom, 0, 0, 0, 1, 0, false},
    {"fails", Op::kZeroed, 4, 1, 8, 0, 0, true},
    {"disarm with 0", Op::kArm, 0, 0, 0, 0, 0, false},
    {"disarmed", Op::kZeroed, 4, 1, 8, 0, +1, false},
};

TEST_F(LeakCheckedTest, EachCallAndArmedFailureChangesTheLiveCountAsItShould) {
  void* slots[kSlots] = {};
  for (const Call& call : kScript) {
    const int64_t before = rt_AllocLiveCount();
    void*& slot = slots[call.slot];
    void* result = nullptr;
    switch (call.op) {
      case Op::kZeroed: result = rt_AllocZeroed(call.count, call.size); break;
      case Op::kAlloc: result = rt_Alloc(call.size); break;
      case Op::kResize: result = rt_Resize(slot, call.size); break;
      // Clearing the slot lets a later row pass null on purpose, as "release of null" does, and
      // keeps the final loop from releasing the block twice.
      case Op::kRelease: rt_Release(slot); slot = nullptr; break;
      case Op::kArm: rt_AllocFailNth(call.arm); break;
      case Op::kArmFrom: rt_AllocFailFrom(call.arm); break;
    }
    EXPECT_EQ(rt_AllocLiveCount() - before, call.liveChange) << call.what;
    // Release and arm rows leave result null with fails false, so checking them here would report
    // a mismatch.
    if (call.op == Op::kZeroed || call.op == Op::kAlloc || call.op == Op::kResize) {
      EXPECT_EQ(result == nullptr, call.fails) << call.what;
      // A failed resize leaves the block where it was.
      if (result != nullptr) slot = result;
    }
  }
  // After the last row slots 0, 1, 2 and 4 still hold blocks and slot 3 is null, which the script
  // has shown to be harmless to release. The last arming row disarmed the seam.
  for (void* block : slots) rt_Release(block);
}

TEST_F(LeakCheckedTest, ZeroedBlocksHoldZeros) {
  auto* bytes = static_cast<unsigned char*>(rt_AllocZeroed(5, 7));
  ASSERT_NE(bytes, nullptr);
  // 5 elements of 7 bytes make 35 bytes, so the comparison covers the whole block up to its last
  // element.
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 35), std::vector<unsigned char>(35, 0));
  rt_Release(bytes);
}

}  // namespace
