// Finalising a log variable: its circular buffer in the column order the file wants, in memory
// or, when memory is short, through an unnamed scratch file.
#include "resultfile/finalize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "logging/log_alloc.h"
#include "logging/log_var.h"
#include "resultfile/results_stream.h"

namespace {

// Rows and columns per tile: a tile of doubles fits the first-level cache comfortably, and
// every output run within it is contiguous.
constexpr int64_t kTile = 64;
constexpr size_t kScratchNameSize = kNameSize + 16;

struct Layout {
  int64_t held;   // rows held, the length of each output column
  int64_t nCols;
  int64_t shift;  // row that becomes row 0
};

template <typename T>
void TransposeRows(const T* src, T* dst, const Layout& layout, int64_t srcRow0, int64_t dstRow0,
                   int64_t count) {
  const int64_t nCols = layout.nCols;
  for (int64_t r0 = 0; r0 < count; r0 += kTile) {
    const int64_t r1 = std::min(count, r0 + kTile);
    for (int64_t c0 = 0; c0 < nCols; c0 += kTile) {
      const int64_t c1 = std::min(nCols, c0 + kTile);
      for (int64_t c = c0; c < c1; ++c) {
        const T* in = src + srcRow0 * nCols + c;
        T* out = dst + c * layout.held + dstRow0;
        for (int64_t r = r0; r < r1; ++r) out[r] = in[r * nCols];
      }
    }
  }
}

// The rows from the oldest one on come first, so the circular buffer is unrolled in the same
// sweep.
template <typename T>
void TransposeTyped(const void* src, void* dst, const Layout& layout) {
  const T* in = static_cast<const T*>(src);
  T* out = static_cast<T*>(dst);
  const int64_t wrap = layout.held - layout.shift;
  TransposeRows(in, out, layout, layout.shift, 0, wrap);
  TransposeRows(in, out, layout, 0, wrap, layout.shift);
}

// Every element is moved as one unsigned word of its size; the data type table has no other
// sizes. An unknown type has elements of 0 bytes and buffers that hold nothing to move.
constexpr bool AllElementsAreWords() {
  for (const uint32_t size : kTypeElementSizes) {
    if (size != sizeof(uint8_t) && size != sizeof(uint16_t) && size != sizeof(uint32_t) &&
        size != sizeof(uint64_t)) {
      return false;
    }
  }
  return true;
}
static_assert(AllElementsAreWords(), "finalising moves elements of 1, 2, 4 or 8 bytes only");

// Calls move with a zero of the unsigned word type of elementSize bytes, which names the type
// the elements are moved as.
template <typename Move>
void AsWords(uint32_t elementSize, Move move) {
  switch (elementSize) {
    case sizeof(uint8_t): move(uint8_t{}); break;
    case sizeof(uint16_t): move(uint16_t{}); break;
    case sizeof(uint32_t): move(uint32_t{}); break;
    case sizeof(uint64_t): move(uint64_t{}); break;
  }
}

// dst column c, row k = src row (k + shift) mod held, column c.
void Transpose(const void* src, void* dst, const Layout& layout, uint32_t elementSize) {
  AsWords(elementSize,
          [&](auto word) { TransposeTyped<decltype(word)>(src, dst, layout); });
}

// Rotates count elements so that element first becomes element 0.
void Rotate(void* data, size_t count, size_t first, uint32_t elementSize) {
  AsWords(elementSize, [&](auto word) {
    auto* begin = static_cast<decltype(word)*>(data);
    std::rotate(begin, begin + first, begin + count);
  });
}

// An anonymous file in the working directory: it never meets an existing name, and the
// system removes it when it is closed or the process ends, however it ends. The working
// directory rather than the system's directory for temporary files, which may be held in
// memory, of which there is too little when the scratch file is wanted. Where the file
// system cannot make an anonymous file, the C library's temporary file is the fallback.
std::FILE* OpenAnonymousScratch() {
#ifdef O_TMPFILE
  const int fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    if (std::FILE* fp = fdopen(fd, "w+b")) return fp;
    close(fd);
  }
#endif
  return std::tmpfile();
}

ScratchFileOpener gScratchOpener = OpenAnonymousScratch;

[[nodiscard]] const char* ScratchFailure(std::FILE* fp, const char* name, const char* what,
                                         const char* reason) {
  std::fclose(fp);
  std::fprintf(stderr, "*** Error %s %s", what, name);
  return reason;
}

// The real values go through a file when memory for a second buffer cannot be had; the
// imaginary values are transposed into the real buffer once the real ones are safe. The
// messages name the file by the variable's scratch name, although it has no name on disk.
[[nodiscard]] const char* TransposeThroughFile(LogVar* var, const Layout& layout) {
  char path[kScratchNameSize];
  std::snprintf(path, sizeof path, "%s%s", var->name, kScratchFileSuffix);
  std::FILE* fp = gScratchOpener();
  if (fp == nullptr) {
    std::fprintf(stderr, "*** Error opening %s", path);
    return kScratchOpenError;
  }
  const size_t elementSize = var->elementSize;
  const auto* real = static_cast<const unsigned char*>(var->realData);
  for (int64_t c = 0; c < layout.nCols; ++c) {
    for (int64_t k = 0; k < layout.held; ++k) {
      int64_t row = k + layout.shift;
      if (row >= layout.held) row -= layout.held;
      const auto* element = real + static_cast<size_t>(row * layout.nCols + c) * elementSize;
      if (std::fwrite(element, elementSize, 1, fp) != 1) {
        return ScratchFailure(fp, path, "writing", kScratchWriteError);
      }
    }
  }
  if (std::fflush(fp) != 0) return ScratchFailure(fp, path, "writing", kScratchWriteError);
  std::rewind(fp);

  const bool isComplex = var->imagData != nullptr;
  if (isComplex) {
    Transpose(var->imagData, var->realData, layout, var->elementSize);
    std::swap(var->realData, var->imagData);
  }
  const size_t count = static_cast<size_t>(layout.held * layout.nCols);
  if (std::fread(var->realData, elementSize, count, fp) != count) {
    // The values are beyond repair now, but the buffers are handed back in their places so
    // that the variable stays safe to write and release.
    if (isComplex) std::swap(var->realData, var->imagData);
    return ScratchFailure(fp, path, "reading", kScratchReadError);
  }
  std::fclose(fp);
  return nullptr;
}

}  // namespace

ScratchFileOpener rt_SetScratchFileOpener(ScratchFileOpener opener) {
  const ScratchFileOpener previous = gScratchOpener;
  gScratchOpener = opener != nullptr ? opener : OpenAnonymousScratch;
  return previous;
}

const char* rt_FinalizeLogVar(LogVar* var) {
  // Samples kept over the whole run; a count beyond 64 bits stops at the limit.
  const int64_t rows = std::max<int64_t>(var->nRows, 1);
  var->pointCount = var->wrapCount > (INT64_MAX - var->nextRow) / rows
                        ? INT64_MAX
                        : var->nextRow + var->wrapCount * rows;

  const int64_t held = var->wrapCount != 0 ? var->nRows : var->nextRow;
  const int64_t shift = var->wrapCount > 0 ? var->nextRow : 0;
  const Layout layout{held, var->nCols, shift};
  const size_t elements = static_cast<size_t>(held * var->nCols);
  const size_t bytes = elements * var->elementSize;

  bool unrolled = false;
  if (var->dimCount < 2 && var->nCols > 1 && bytes > 0) {
    void* columns = rt_Alloc(bytes);
    if (columns != nullptr) {
      Transpose(var->realData, columns, layout, var->elementSize);
      if (var->imagData != nullptr) {
        Transpose(var->imagData, var->realData, layout, var->elementSize);
        rt_Release(var->imagData);
        var->imagData = var->realData;
      } else {
        rt_Release(var->realData);
      }
      var->realData = columns;
    } else if (const char* error = TransposeThroughFile(var, layout)) {
      return error;
    }
    unrolled = true;
  }

  if (shift != 0) {
    if (!unrolled) {
      // One column, or whole sample pages: either way the buffer turns as one array.
      const size_t first = static_cast<size_t>(shift * var->nCols);
      Rotate(var->realData, elements, first, var->elementSize);
      if (var->imagData != nullptr) Rotate(var->imagData, elements, first, var->elementSize);
    }
    var->nextRow = 0;
  }

  if (var->wrapCount > 0 && var->defaultBuffer) {
    std::printf("*** Log variable %s has wrapped %" PRId64 " times\n    using a circular buffer of size %d\n",
                var->name, var->wrapCount, var->nRows);
    std::printf("*** To avoid wrapping, explicitly specify a\n    buffer size of %" PRId64 " in your Veldris model.\n",
                var->pointCount);
  }
  if (var->pointCount < var->nRows) var->nRows = static_cast<int32_t>(var->pointCount);
  return nullptr;
}
