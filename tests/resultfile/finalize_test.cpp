#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "logging/log_alloc.h"
#include "logging/log_var.h"
#include "resultfile/finalize.h"
#include "tests/resultfile/scratch_dir.h"

namespace {

struct RingCase {
  const char* what;
  int32_t nRows;
  int32_t nCols;
  int32_t samples;
  int32_t dimCount;
  bool complex;
  uint32_t elementSize;
};

// Distinct per sample and column even in one byte, for the small cases that use one byte.
uint64_t Value(int64_t sample, int64_t col, int64_t nCols, bool imag) {
  const uint64_t v = static_cast<uint64_t>(sample * nCols + col + 1);
  return imag ? ~v : v;
}

void Put(void* buffer, size_t index, uint32_t elementSize, uint64_t v) {
  std::memcpy(static_cast<uint8_t*>(buffer) + index * elementSize, &v, elementSize);
}

// A variable filled the way appending fills it: row after row, wrapping at nRows.
LogVar* MakeRing(const RingCase& c) {
  auto* var = static_cast<LogVar*>(rt_AllocZeroed(1, sizeof(LogVar)));
  std::strcpy(var->name, "ring");
  var->nRows = c.nRows;
  var->nCols = c.nCols;
  var->dimCount = c.dimCount;
  var->dimensions[0] = c.dimCount == 2 ? 2 : c.nCols;
  var->dimensions[1] = c.dimCount == 2 ? c.nCols / 2 : 0;
  var->elementSize = c.elementSize;
  var->complexFlag = c.complex ? 2048 : 0;
  const size_t bytes = static_cast<size_t>(c.nRows) * c.nCols * c.elementSize;
  var->realData = rt_Alloc(bytes);
  if (c.complex) var->imagData = rt_Alloc(bytes);
  for (int32_t s = 0; s < c.samples; ++s) {
    for (int32_t col = 0; col < c.nCols; ++col) {
      const size_t index = static_cast<size_t>(var->nextRow) * c.nCols + col;
      Put(var->realData, index, c.elementSize, Value(s, col, c.nCols, false));
      if (c.complex) Put(var->imagData, index, c.elementSize, Value(s, col, c.nCols, true));
    }
    if (++var->nextRow == var->nRows) {
      var->nextRow = 0;
      ++var->wrapCount;
    }
  }
  return var;
}

void FreeRing(LogVar* var) {
  rt_Release(var->realData);
  if (var->imagData != nullptr) rt_Release(var->imagData);
  rt_Release(var);
}

// What the results file wants: the last rows held, oldest first, each column together
// (or whole sample pages in time order for matrix-valued samples).
std::vector<uint8_t> Expected(const RingCase& c, bool imag) {
  const int64_t held = c.samples < c.nRows ? c.samples : c.nRows;
  std::vector<uint8_t> out(static_cast<size_t>(held * c.nCols) * c.elementSize);
  for (int64_t k = 0; k < held; ++k) {
    const int64_t sample = c.samples - held + k;
    for (int64_t col = 0; col < c.nCols; ++col) {
      const size_t index = static_cast<size_t>(c.dimCount == 2 ? k * c.nCols + col : col * held + k);
      Put(out.data(), index, c.elementSize, Value(sample, col, c.nCols, imag));
    }
  }
  return out;
}

std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + size);
}

const RingCase kRingCases[] = {
    {"5 rows, 7 samples", 5, 1, 7, 1, false, 8},
    {"never wrapped, width 3", 10, 3, 2, 1, false, 8},
    {"exactly full", 8, 3, 8, 1, false, 8},
    {"width 3, coprime rotation", 5, 3, 7, 1, false, 8},
    {"rotation in two cycles", 6, 2, 10, 1, false, 8},
    {"one column, three cycles", 12, 1, 21, 1, false, 8},
    {"complex, two cycles", 6, 2, 10, 1, true, 8},
    {"complex one column", 7, 1, 17, 1, true, 4},
    {"int16, width 4", 7, 4, 17, 1, false, 2},
    {"bytes, three cycles", 9, 2, 15, 1, false, 1},
    {"matrix-valued pages", 4, 6, 6, 2, false, 8},
    {"complex pages, two cycles", 6, 4, 16, 2, true, 8},
    {"larger than a tile", 1000, 70, 2500, 1, false, 8},
    {"larger than a tile, complex singles", 300, 130, 450, 1, true, 4},
    {"no sample", 5, 3, 0, 1, false, 8},
};

void ExpectFinalized(const RingCase& c, const LogVar* var) {
  const int32_t held = c.samples < c.nRows ? c.samples : c.nRows;
  EXPECT_EQ(var->pointCount, c.samples);
  EXPECT_EQ(var->nRows, held);
  EXPECT_EQ(var->nextRow, var->wrapCount > 0 ? 0 : c.samples);
  const size_t bytes = static_cast<size_t>(held) * c.nCols * c.elementSize;
  EXPECT_EQ(Bytes(var->realData, bytes), Expected(c, false));
  if (c.complex) {
    EXPECT_EQ(Bytes(var->imagData, bytes), Expected(c, true));
  }
}

class Finalize : public InScratchDir {
 protected:
  void TearDown() override {
    rt_FinalizeParallelBytes(0);
    rt_FinalizeWorkerFailNth(0);
    InScratchDir::TearDown();
  }
};

TEST_F(Finalize, UnrollsAndTransposesThroughMemoryAndThroughTheScratchFile) {
  for (const RingCase& c : kRingCases) {
    for (bool throughFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (throughFile ? ", scratch file" : ", memory"));
      LogVar* var = MakeRing(c);
      const int64_t live = rt_AllocLiveCount();
      if (throughFile) rt_AllocFailNth(1);
      EXPECT_EQ(rt_FinalizeLogVar(var), nullptr);
      rt_AllocFailNth(0);
      EXPECT_EQ(rt_AllocLiveCount(), live);

      ExpectFinalized(c, var);
      EXPECT_TRUE(Entries().empty());
      FreeRing(var);
    }
  }
}

// Shares of about a hundred rows each, with the wrap point inside a share, on a share
// boundary, or absent; more threads than rows leaves some shares empty.
const RingCase kSharedCases[] = {
    {"wrap inside a share", 1001, 3, 1701, 1, false, 8},
    {"wrap on a share boundary, bytes", 1000, 2, 1500, 1, false, 1},
    {"complex singles wrapped twice", 997, 5, 2007, 1, true, 4},
    {"int16 never wrapped", 503, 4, 400, 1, false, 2},
    {"fewer rows than threads", 3, 2, 5, 1, false, 8},
};

TEST_F(Finalize, ThreadsSharingTheTranspositionGiveTheSameBytesEvenWhenOneCannotStart) {
  rt_FinalizeParallelBytes(1);
  std::vector<RingCase> cases(std::begin(kRingCases), std::end(kRingCases));
  cases.insert(cases.end(), std::begin(kSharedCases), std::end(kSharedCases));
  // With eight threads, 1 and 7 are the first and last worker of the first transposition;
  // 9 is a worker of the imaginary values' one.
  for (const RingCase& c : cases) {
    for (int64_t failing : {0, 1, 7, 9}) {
      for (bool throughFile : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", worker " + std::to_string(failing) +
                     " fails" + (throughFile ? ", scratch file" : ""));
        LogVar* var = MakeRing(c);
        // A share left undone must not pass by finding an earlier run's values.
        const size_t bytes = static_cast<size_t>(c.nRows) * c.nCols * c.elementSize;
        if (void* stale = rt_Alloc(bytes)) {
          std::memset(stale, 0xA5, bytes);
          rt_Release(stale);
        }
        const int64_t live = rt_AllocLiveCount();
        rt_FinalizeWorkerFailNth(failing);
        if (throughFile) rt_AllocFailNth(1);
        EXPECT_EQ(rt_FinalizeLogVar(var), nullptr);
        rt_AllocFailNth(0);
        rt_FinalizeWorkerFailNth(0);
        EXPECT_EQ(rt_AllocLiveCount(), live);
        ExpectFinalized(c, var);
        EXPECT_TRUE(Entries().empty());
        FreeRing(var);
      }
    }
  }
}

TEST_F(Finalize, WarnsOnlyWhenADefaultSizeBufferWrapped) {
  struct Case {
    int32_t samples;
    bool defaultBuffer;
    const char* out;
  };
  const Case cases[] = {
      {1024, true,
       "*** Log variable ring has wrapped 1 times\n    using a circular buffer of size 1024\n"
       "*** To avoid wrapping, explicitly specify a\n    buffer size of 1024 in your Veldris model.\n"},
      {2500, true,
       "*** Log variable ring has wrapped 2 times\n    using a circular buffer of size 1024\n"
       "*** To avoid wrapping, explicitly specify a\n    buffer size of 2500 in your Veldris model.\n"},
      {1000, true, ""},
      {2500, false, ""},
  };
  for (const Case& c : cases) {
    LogVar* var = MakeRing({"default", 1024, 1, c.samples, 1, false, 8});
    var->defaultBuffer = c.defaultBuffer;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rt_FinalizeLogVar(var), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.samples;
    EXPECT_EQ(var->nRows, c.samples < 1024 ? c.samples : 1024);
    FreeRing(var);
  }
}

// The scratch file's name is made to point somewhere that fails in the way wanted.
TEST_F(Finalize, ScratchFileFailuresLeaveTheVariableAsItWasAndNoFileBehind) {
  struct Case {
    const char* what;
    const char* target;  // null: a directory of that name, which cannot be opened as a file
    const char* reason;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"cannot open", nullptr, "unable to open data file\n", "*** Error opening ring_ovx_pqa.pqa"},
      {"disk full", "/dev/full", "unable to write data file\n",
       "*** Error writing ring_ovx_pqa.pqa"},
      {"nothing to read back", "/dev/null", "unable to read data file\n",
       "*** Error reading ring_ovx_pqa.pqa"},
  };
  for (const Case& c : cases) {
    for (bool complex : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (complex ? ", complex" : ""));
      if (c.target == nullptr) {
        ASSERT_TRUE(std::filesystem::create_directory("ring_ovx_pqa.pqa"));
      } else {
        std::filesystem::create_symlink(c.target, "ring_ovx_pqa.pqa");
      }
      const RingCase ring{"", 6, 2, 10, 1, complex, 8};
      LogVar* var = MakeRing(ring);
      void* real = var->realData;
      void* imag = var->imagData;
      const std::vector<uint8_t> before = Bytes(real, 6 * 2 * 8);
      const int64_t live = rt_AllocLiveCount();

      rt_AllocFailNth(1);
      testing::internal::CaptureStderr();
      const char* reason = rt_FinalizeLogVar(var);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic);
      rt_AllocFailNth(0);
      ASSERT_NE(reason, nullptr);
      EXPECT_STREQ(reason, c.reason);
      EXPECT_EQ(rt_AllocLiveCount(), live);
      EXPECT_EQ(var->realData, real);
      EXPECT_EQ(var->imagData, imag);
      EXPECT_EQ(var->nRows, 6);
      EXPECT_EQ(var->nextRow, 4);
      EXPECT_EQ(var->pointCount, 10);
      // Only a failed read has already overwritten the values, which nobody reads any more.
      if (c.target == nullptr || std::string(c.target) == "/dev/full") {
        EXPECT_EQ(Bytes(var->realData, before.size()), before);
      }
      if (c.target == nullptr) {
        std::filesystem::remove("ring_ovx_pqa.pqa");
      } else {
        EXPECT_FALSE(Exists("ring_ovx_pqa.pqa"));
      }
      EXPECT_TRUE(Entries().empty());
      FreeRing(var);
    }
  }
}

}  // namespace
