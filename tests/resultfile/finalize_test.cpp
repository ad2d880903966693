// Finalising: unrolling and transposing in memory and through the scratch file, the wrap
// warnings, and every failure of the scratch file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "logging/log_alloc.h"
#include "logging/log_var.h"
#include "resultfile/finalize.h"
#include "resultfile/results_stream.h"
#include "tests/resultfile/limited_stream.h"
#include "tests/support/kav_test_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_files.h"

namespace {

// Checks rt_FinalizeLogVar on ring buffers built by hand against results worked out separately.
// MakeRing fills a variable row by row with wrapping, Expected places the same Value numbers
// directly in their final order, and ExpectFinalized compares the two byte for byte. Setting
// rt_AllocFailNth(1) before the call sends finalising to the scratch file, and
// rt_SetScratchFileOpener lets a test supply that file. An opener takes no arguments, so the tests
// steer and watch it through globals that are set afresh in each round.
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
  // Counting from 1 keeps zero out of the real values, so a cleared element cannot pass for a
  // written one. With 3 columns, sample 2 at column 1 gives 2 * 3 + 1 + 1 = 8. The imaginary value
  // is the complement and so differs from the real one in every bit, which exposes swapped parts.
  const uint64_t v = static_cast<uint64_t>(sample * nCols + col + 1);
  return imag ? ~v : v;
}

// Copies the first elementSize bytes of v, its low bytes on a little-endian machine. The size may
// be at most 8.
void Put(void* buffer, size_t index, uint32_t elementSize, uint64_t v) {
  std::memcpy(static_cast<uint8_t*>(buffer) + index * elementSize, &v, elementSize);
}

// A variable filled the way appending fills it: row after row, wrapping at nRows.
LogVar* MakeRing(const RingCase& c) {
  // Zeroed memory starts nextRow, wrapCount and pointCount at 0 and leaves imagData null for real
  // variables, which FreeRing tests for.
  auto* var = static_cast<LogVar*>(rt_AllocZeroed(1, sizeof(LogVar)));
  std::strcpy(var->name, "ring");
  var->nRows = c.nRows;
  var->nCols = c.nCols;
  var->dimCount = c.dimCount;
  // A matrix-valued sample is 2 by nCols / 2, so those cases need an even nCols: 6 elements make a
  // 2 by 3 page.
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
    // A wrap counts as soon as the last row is filled, not when a row is first overwritten: 8
    // samples in 8 rows end with wrapCount 1 and nextRow 0. With 7 samples in 5 rows, nextRow ends
    // at 2, rows 0 and 1 hold samples 5 and 6, and row 2 holds the oldest, sample 2.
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
    // The oldest sample still held comes first: 7 samples in 5 rows keep samples 2 to 6, so k = 0
    // stands for sample 2.
    const int64_t sample = c.samples - held + k;
    for (int64_t col = 0; col < c.nCols; ++col) {
      // With 5 rows held, column 1 of the oldest sample goes to 1 * 5 + 0 = 5, right after the
      // whole of column 0. In pages of 6, element 1 of the second sample goes to 1 * 6 + 1 = 7.
      const size_t index = static_cast<size_t>(c.dimCount == 2 ? k * c.nCols + col : col * held + k);
      Put(out.data(), index, c.elementSize, Value(sample, col, c.nCols, imag));
    }
  }
  return out;
}

using kavtest::Bytes;

// The cycles named here are those of rotating the rows in place, as many as the greatest common
// divisor of nRows and the final nextRow. 10 samples in 6 rows stop at row 4, giving 2 cycles; 21
// in 12 stop at row 9, giving 3; 7 in 5 stop at row 2, giving 1.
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
  // pointCount covers overwritten samples too, while nRows shrinks to the rows really held: 2
  // samples in 10 rows leave both at 2.
  EXPECT_EQ(var->pointCount, c.samples);
  EXPECT_EQ(var->nRows, held);
  EXPECT_EQ(var->nextRow, var->wrapCount > 0 ? 0 : c.samples);
  const size_t bytes = static_cast<size_t>(held) * c.nCols * c.elementSize;
  EXPECT_EQ(Bytes(var->realData, bytes), Expected(c, false));
  if (c.complex) {
    EXPECT_EQ(Bytes(var->imagData, bytes), Expected(c, true));
  }
}

// Every test puts the standard scratch opener back.
class Finalize : public InScratchDir {
 protected:
  // These settings outlast a test, and a failed ASSERT leaves the body before its own resets, so
  // they are undone here as well.
  void TearDown() override {
    rt_SetScratchFileOpener(nullptr);
    rt_AllocFailNth(0);
    InScratchDir::TearDown();
  }
};

TEST_F(Finalize, UnrollsAndTransposesThroughMemoryAndThroughTheScratchFile) {
  for (const RingCase& c : kRingCases) {
    for (bool throughFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (throughFile ? ", scratch file" : ", memory"));
      LogVar* var = MakeRing(c);
      // Counted after MakeRing, so the variable's own buffers are included and an equal count
      // afterwards means finalising kept no extra block.
      const int64_t live = rt_AllocLiveCount();
      if (throughFile) rt_AllocFailNth(1);
      EXPECT_EQ(rt_FinalizeLogVar(var), nullptr);
      // Switched off even if finalising allocated nothing, since a refusal still pending could hit
      // the next MakeRing.
      rt_AllocFailNth(0);
      EXPECT_EQ(rt_AllocLiveCount(), live);

      ExpectFinalized(c, var);
      EXPECT_TRUE(Entries().empty());
      FreeRing(var);
    }
  }
}

TEST_F(Finalize, WarnsOnlyWhenADefaultSizeBufferWrapped) {
  struct Case {
    int32_t samples;
    bool defaultBuffer;
    const char* out;
  };
  // 1024 samples exactly fill the buffer and already count as one wrap, although nothing was
  // overwritten. 2500 is 2 * 1024 + 452, hence two wraps. The suggested size is the number of
  // samples taken, and the last case wraps just as often but stays silent because its size was not
  // the default.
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

// The stream finalising gets for its scratch file: the test's own, or none.
LimitedSink gScratch;
size_t gScratchBuffer = 0;
std::FILE* RefusingScratch() { return nullptr; }
// Reads both globals at the moment finalising opens the file, so they must be set before
// rt_FinalizeLogVar is called.
std::FILE* LimitedScratch() { return OpenLimitedScratchStream(&gScratch, gScratchBuffer); }

// Every way the scratch file can fail: it cannot be opened, a write is refused at any element
// (each write seen at once, or only when the buffered stream is flushed), or the read-back
// finds nothing.
TEST_F(Finalize, ScratchFileFailuresLeaveTheVariableAsItWasAndNoFileBehind) {
  // 10 samples in 6 rows give one wrap and nextRow 4, so a failed call has both a rotation and a
  // transposition to leave undone. Each part takes 96 bytes.
  const RingCase ring{"", 6, 2, 10, 1, false, 8};
  const size_t bytes = 6 * 2 * 8;
  struct Case {
    std::string what;
    ScratchFileOpener opener;
    size_t limit;
    size_t buffer;
    bool refuseReads;
    const char* reason;
    const char* diagnostic;
  };
  // With a limit of 95 and a 4096-byte buffer, the 96 bytes of a part fit in the buffer, so the
  // refusal of the last byte shows only at the flush.
  std::vector<Case> cases = {
      {"cannot open", RefusingScratch, SIZE_MAX, 0, false, "unable to open data file\n",
       "*** Error opening ring_ovx_pqa.pqa"},
      {"refused on the flush", LimitedScratch, bytes - 1, 4096, false,
       "unable to write data file\n", "*** Error writing ring_ovx_pqa.pqa"},
      {"nothing to read back", LimitedScratch, SIZE_MAX, 0, true, "unable to read data file\n",
       "*** Error reading ring_ovx_pqa.pqa"},
  };
  // Steps of 4 through 8-byte elements stop the writing both between elements and halfway through
  // one, from 0 up to 92 bytes.
  for (size_t limit = 0; limit < bytes; limit += 4) {
    cases.push_back({"refused after " + std::to_string(limit) + " bytes", LimitedScratch, limit, 0,
                     false, "unable to write data file\n", "*** Error writing ring_ovx_pqa.pqa"});
  }
  for (const Case& c : cases) {
    for (bool complex : {false, true}) {
      SCOPED_TRACE(c.what + (complex ? ", complex" : ""));
      // A fresh sink for each round, or bytes accepted earlier would use up the limit and closed
      // would still be true.
      gScratch = LimitedSink{};
      gScratch.limit = c.limit;
      gScratch.refuseReads = c.refuseReads;
      gScratchBuffer = c.buffer;
      rt_SetScratchFileOpener(c.opener);
      RingCase withComplex = ring;
      withComplex.complex = complex;
      LogVar* var = MakeRing(withComplex);
      // Kept to show that a failed call leaves the same buffers in place, not copies of them.
      void* real = var->realData;
      void* imag = var->imagData;
      const std::vector<uint8_t> before = Bytes(real, bytes);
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
      // MakeRing leaves pointCount at 0, so even a failed call sets it: 1 wrap * 6 rows + 4 = 10.
      EXPECT_EQ(var->pointCount, 10);
      // Only a failed read has already overwritten the values, which nobody reads any more.
      if (!c.refuseReads) {
        EXPECT_EQ(Bytes(var->realData, before.size()), before);
      }
      // A stream that was opened must be closed on every failure path; RefusingScratch opens none,
      // so closed stays false.
      EXPECT_EQ(gScratch.closed, c.opener == LimitedScratch);
      EXPECT_TRUE(Entries().empty());
      FreeRing(var);
    }
  }
}

// What the standard opener gives, seen while the scratch file is open.
struct ScratchSeen {
  bool opened = false;
  // Starts at 1 so that the check for 0 links fails if the file was never examined.
  nlink_t links = 1;
  bool inWorkingDirectory = false;
  std::vector<std::string> entries;
};
ScratchSeen gSeen;
// Holds the opener that WatchedScratch passes the call on to; it must be set before finalising
// runs.
ScratchFileOpener gStandardScratch = nullptr;

std::FILE* WatchedScratch() {
  std::FILE* fp = gStandardScratch();
  gSeen.opened = fp != nullptr;
  struct stat file {};
  struct stat here {};
  // The file is examined through its descriptor, as it has no name to look up. Its place is judged
  // by device number, which shows that it shares the working directory's file system.
  if (fp != nullptr && fstat(fileno(fp), &file) == 0 && stat(".", &here) == 0) {
    gSeen.links = file.st_nlink;
    gSeen.inWorkingDirectory = file.st_dev == here.st_dev;
  }
  // Listed while the stream is still open, when a scratch file with a name would show up as an
  // extra entry.
  gSeen.entries = SortedEntries(".");
  return fp;
}

// A file, a symbolic link or a FIFO of the scratch file's name is never opened, changed or
// removed, and the scratch file itself has no name at any time, in the working directory.
TEST_F(Finalize, TheScratchFileIsAnonymousAndTouchesNoExistingName) {
  const RingCase ring{"width 3, coprime rotation", 5, 3, 7, 1, false, 8};
  for (const char* planted : {"file", "link", "fifo"}) {
    SCOPED_TRACE(planted);
    const std::string name = "ring_ovx_pqa.pqa";
    const std::string kept = "an earlier file";
    if (std::string(planted) == "file") {
      WriteFile(name, kept);
    } else if (std::string(planted) == "link") {
      WriteFile("target", kept);
      std::filesystem::create_symlink("target", name);
    } else {
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    }
    const std::vector<std::string> before = Entries();

    gSeen = ScratchSeen{};
    gStandardScratch = rt_SetScratchFileOpener(WatchedScratch);
    LogVar* var = MakeRing(ring);
    rt_AllocFailNth(1);
    EXPECT_EQ(rt_FinalizeLogVar(var), nullptr);
    rt_AllocFailNth(0);
    // Without this the next round would get WatchedScratch back as the standard opener, and it
    // would call itself without end.
    rt_SetScratchFileOpener(nullptr);
    ExpectFinalized(ring, var);
    FreeRing(var);

    EXPECT_TRUE(gSeen.opened);
    EXPECT_EQ(gSeen.links, 0u);
    EXPECT_TRUE(gSeen.inWorkingDirectory);
    EXPECT_EQ(gSeen.entries, before);
    EXPECT_EQ(Entries(), before);
    // A FIFO is checked by type alone, because opening one to read waits for a writer.
    if (std::string(planted) == "fifo") {
      EXPECT_TRUE(std::filesystem::is_fifo(name));
    } else {
      // ReadFile follows the link, so in that round it is the target's text that must be
      // unchanged.
      EXPECT_EQ(std::string(planted) == "link", std::filesystem::is_symlink(name));
      EXPECT_EQ(ReadFile(name), kept);
    }
    // Removes the link itself, not its target; removing a target that was never made does nothing.
    std::filesystem::remove(name);
    std::filesystem::remove("target");
  }
}

}  // namespace
