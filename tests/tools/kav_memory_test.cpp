// The reader when memory runs out: every failed allocation is reported as kKavMemoryError,
// nothing is left allocated, and no operation allocates but through the reader's seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/support/test_files.h"
#include "tests/tools/counted_new.h"
#include "tools/kavreader/kav_alloc.h"
#include "tools/kavreader/kav_reader.h"

namespace {

// The seam: what each kind of call, with and without an armed failure, does to the count of
// live blocks. The walks below trust this bookkeeping.
TEST(KavMemory, EachCallAndArmedFailureChangesTheLiveCountAsItShould) {
  enum class Op { kAlloc, kZeroed, kRelease, kArm, kArmFrom };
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
      {"release", Op::kRelease, 3, 0, 0, -1, false},
      {"arm from the second call on", Op::kArmFrom, 0, 0, 2, 0, false},
      {"first call", Op::kAlloc, 3, 8, 0, +1, false},
      {"second call", Op::kZeroed, 1, 8, 0, 0, true},
      {"and every one after", Op::kAlloc, 1, 8, 0, 0, true},
      {"release still releases", Op::kRelease, 3, 0, 0, -1, false},
      {"armed anew for one call", Op::kArm, 0, 0, 1, 0, false},
      {"the armed call", Op::kAlloc, 3, 8, 0, 0, true},
      {"the one after it", Op::kAlloc, 3, 8, 0, +1, false},
      {"release", Op::kRelease, 3, 0, 0, -1, false},
      {"arm from the next call on", Op::kArmFrom, 0, 0, 1, 0, false},
      {"fails", Op::kZeroed, 3, 8, 0, 0, true},
      {"disarm with 0", Op::kArm, 0, 0, 0, 0, false},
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
      case Op::kArmFrom: kav_AllocFailFrom(call.arm); break;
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

// What a walk reads: a rich file, opened by path, read whole and looked into by path; the same
// file cut short, in a buffer; and a file that is not there.
struct Walk {
  std::string richPath;
  std::string missingPath = "/nonexistent/dir/tavrin.kav";
  std::vector<uint8_t> cutBytes;
  KavFileView rich;
  KavFileView cut;
  KavViewTarget target;
  uint64_t matrices = 0;  // the views read of the rich file
};

// Every view, value, field and field name in m, nested ones included, as a caller reads them.
void ReadWhole(const KavFileView& file, const KavMatrixView& m, uint64_t* matrices) {
  static volatile double total;
  ++*matrices;
  for (const KavDataView* data : {&m.real, &m.imag}) {
    for (uint64_t i = 0; i < kav_ValueCount(*data); ++i) total = total + kav_DoubleAt(*data, i);
  }
  total = total + static_cast<double>(kav_DataBytes(file, m) + kav_ElementCount(m));
  if (m.arrayClass != kKavClassStruct) return;
  KavMatrixView field;
  for (size_t f = 0; f < m.fieldCount; ++f) {
    if (kav_FieldValue(file, m, 0, kav_FieldName(m, f), &field)) {
      total = total + static_cast<double>(field.offset);
    }
  }
  for (size_t at = m.firstField; at < m.end && kav_MatrixAt(file, at, &field); at = field.end) {
    ReadWhole(file, field, matrices);
  }
}

// One step of a walk and what it gives when no allocation fails.
struct Step {
  const char* what;
  KavError (*run)(Walk* walk);
  KavErrorKind kind;
  size_t offset;
  const char* message;
};

KavError OpenRich(Walk* walk) { return kav_OpenPath(walk->richPath, &walk->rich); }

KavError ReadRich(Walk* walk) {
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(walk->rich, at, &m); at = m.end) {
    ReadWhole(walk->rich, m, &walk->matrices);
  }
  return {};
}

KavError FindPath(Walk* walk) {
  KavError error;
  walk->target = kav_FindPath(walk->rich, "rt_sigs.signals[1].values", &error);
  return error;
}

KavError FindMissingField(Walk* walk) {
  KavError error;
  (void)kav_FindPath(walk->rich, "rt_sigs.signals[1].nothing", &error);
  return error;
}

KavError CheckUnchanged(Walk* walk) { return kav_CheckUnchanged(walk->rich, walk->richPath); }

KavError OpenCut(Walk* walk) {
  return kav_OpenBuffer(walk->cutBytes.data(), walk->cutBytes.size(), &walk->cut);
}

KavError OpenMissing(Walk* walk) {
  KavFileView none;
  KavError error = kav_OpenPath(walk->missingPath, &none);
  kav_Close(&none);
  return error;
}

const Step kSteps[] = {
    {"open rich", OpenRich, kKavOk, 0, ""},
    {"read rich", ReadRich, kKavOk, 0, ""},
    {"find path", FindPath, kKavOk, 0, ""},
    {"find missing field", FindMissingField, kKavPathError, 0,
     "rt_sigs.signals[1] has no field nothing"},
    {"see rich unchanged", CheckUnchanged, kKavOk, 0, ""},
    {"open cut", OpenCut, kKavFormatError, 3796,
     "expected at most 312 bytes of data after this tag, found a byte count of 320"},
    {"open missing", OpenMissing, kKavIoError, 0,
     "cannot open /nonexistent/dir/tavrin.kav: No such file or directory"},
};

// Where a walk ended: at the step that ran out of memory, or after the last.
struct Ending {
  size_t step = std::size(kSteps);
  KavError error;
};

// Runs the steps until one reports a memory error. Every other outcome is kept in outcomes.
Ending RunSteps(Walk* walk, KavError* outcomes) {
  Ending ending;
  for (size_t s = 0; s < std::size(kSteps); ++s) {
    KavError error = kSteps[s].run(walk);
    if (error.kind == kKavMemoryError) {
      ending.step = s;
      ending.error = std::move(error);
      return ending;
    }
    outcomes[s] = std::move(error);
  }
  return ending;
}

// The lowest free file descriptor: one that a walk leaves open takes its place.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

class KavMemoryWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = MakeTempDirectory("kav-memory");
    ASSERT_FALSE(dir.empty());
    dir_ = dir;
    const std::vector<uint8_t> bytes = kavtest::File(kavtest::RichVariables());
    walk_.richPath = (dir_ / "rich.kav").string();
    WriteFile(walk_.richPath, bytes);
    walk_.cutBytes.assign(bytes.begin(), bytes.end() - 8);
    kav_AllocFailNth(0);
    liveAtStart_ = kav_AllocLiveCount();
  }
  void TearDown() override {
    kav_AllocFailNth(0);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  Walk walk_;
  int64_t liveAtStart_ = 0;
};

class KavMemorySweep : public KavMemoryWalk, public testing::WithParamInterface<bool> {};

// Fails the first allocation, then the second, and so on, until the walk needs no more than
// were let through; each failure is reported where it happens, and leaves nothing allocated or
// open. With the parameter, every allocation after the one that fails fails too, so that the
// clean-up after it and the report of it have no memory either.
TEST_P(KavMemorySweep, EachFailedAllocationIsAMemoryErrorAndLeavesNothingAllocated) {
  const bool fromThenOn = GetParam();
  constexpr int64_t kMostAllocations = 100;
  std::vector<std::string> failures;  // "STEP: OFFSET: MESSAGE" of the memory error of each walk
  bool completed = false;
  for (int64_t n = 1; n <= kMostAllocations && !completed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    {
      KavError outcomes[std::size(kSteps)];
      walk_.matrices = 0;
      const int freeDescriptor = LowestFreeDescriptor();
      const int64_t libraryBefore = kavtest::LibraryAllocations();
      if (fromThenOn) {
        kav_AllocFailFrom(n);
      } else {
        kav_AllocFailNth(n);
      }
      const Ending ending = RunSteps(&walk_, outcomes);
      kav_AllocFailNth(0);
      kav_Close(&walk_.rich);
      kav_Close(&walk_.cut);
      EXPECT_EQ(kavtest::LibraryAllocations(), libraryBefore);
      EXPECT_EQ(LowestFreeDescriptor(), freeDescriptor);
      completed = ending.step == std::size(kSteps);
      if (!completed) {
        failures.push_back(std::string(kSteps[ending.step].what) + ": " +
                           std::to_string(ending.error.offset) + ": " +
                           std::string(ending.error.message));
      }
      for (size_t s = 0; s < ending.step; ++s) {
        SCOPED_TRACE(kSteps[s].what);
        EXPECT_EQ(outcomes[s].kind, kSteps[s].kind);
        EXPECT_EQ(outcomes[s].offset, kSteps[s].offset);
        EXPECT_EQ(outcomes[s].message, kSteps[s].message);
      }
    }
    EXPECT_EQ(kav_AllocLiveCount(), liveAtStart_);
  }
  ASSERT_TRUE(completed);
  EXPECT_EQ(walk_.matrices, 37u);
  EXPECT_TRUE(walk_.target.found);
  EXPECT_EQ(walk_.target.matrix.real.size, 128u);
  // The file's mapping, then a table for each struct of more than one field, to find a name
  // given twice; the cut file is refused at the last struct, before its table.
  const std::vector<std::string> expected = {
      "open rich: 0: not enough memory to open the file",
      "open rich: 1048: not enough memory to check the 3 field names at byte offset 1048",
      "open rich: 1400: not enough memory to check the 5 field names at byte offset 1400",
      "open rich: 2800: not enough memory to check the 2 field names at byte offset 2800",
      "open rich: 3056: not enough memory to check the 5 field names at byte offset 3056",
      "open rich: 3856: not enough memory to check the 2 field names at byte offset 3856",
      "find missing field: 0: not enough memory to report the error",
      "open cut: 1048: not enough memory to check the 3 field names at byte offset 1048",
      "open cut: 1400: not enough memory to check the 5 field names at byte offset 1400",
      "open cut: 2800: not enough memory to check the 2 field names at byte offset 2800",
      "open cut: 3056: not enough memory to check the 5 field names at byte offset 3056",
      "open cut: 3796: not enough memory to report the error",
      "open missing: 0: not enough memory to report the error",
  };
  // With no memory left to compose the message of a failure, it falls back on a fixed one, at
  // the same offset.
  const std::vector<std::string> expectedFromThenOn = {
      "open rich: 0: not enough memory to open the file",
      "open rich: 1048: not enough memory to report the error",
      "open rich: 1400: not enough memory to report the error",
      "open rich: 2800: not enough memory to report the error",
      "open rich: 3056: not enough memory to report the error",
      "open rich: 3856: not enough memory to report the error",
      "find missing field: 0: not enough memory to report the error",
      "open cut: 1048: not enough memory to report the error",
      "open cut: 1400: not enough memory to report the error",
      "open cut: 2800: not enough memory to report the error",
      "open cut: 3056: not enough memory to report the error",
      "open cut: 3796: not enough memory to report the error",
      "open missing: 0: not enough memory to report the error",
  };
  EXPECT_EQ(failures, fromThenOn ? expectedFromThenOn : expected);
}

INSTANTIATE_TEST_SUITE_P(Failures, KavMemorySweep, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FromThenOn" : "Once");
                         });

}  // namespace
