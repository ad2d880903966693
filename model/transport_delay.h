// The transport delay: a circular buffer of (time, value) entries, read back with linear
// interpolation or sample-and-hold.
#pragma once

#include <cstdint>

inline int32_t rt_DelayNext(int32_t index, int32_t bufSize) {
  return index < bufSize - 1 ? index + 1 : 0;
}
inline int32_t rt_DelayPrev(int32_t index, int32_t bufSize) {
  return index > 0 ? index - 1 : bufSize - 1;
}

// The value of the delayed signal at readTime; only *lastIndex, the search hint, changes.
[[nodiscard]] double rt_DelayLookup(double readTime, const double* bufTimes,
                                    const double* bufValues, int32_t bufSize,
                                    int32_t* lastIndex, int32_t tailIndex, int32_t headIndex,
                                    bool isDiscrete, bool skipNewest);

// A zero delay (of either sign) is a pass-through that leaves the buffer and hint alone.
[[nodiscard]] inline double rt_DelayOutput(double readTime, const double* bufTimes,
                                           const double* bufValues, int32_t bufSize,
                                           int32_t* lastIndex, int32_t tailIndex,
                                           int32_t headIndex, bool isDiscrete, bool skipNewest,
                                           double currentInput, double delaySeconds) {
  if (delaySeconds == 0.0) {
    return currentInput;
  }
  return rt_DelayLookup(readTime, bufTimes, bufValues, bufSize, lastIndex, tailIndex, headIndex,
                        isDiscrete, skipNewest);
}

// Buffers one entry; once all slots are in use the oldest entry gives way.
inline void rt_DelayAppend(double* bufTimes, double* bufValues, int32_t bufSize,
                           int32_t* tailIndex, int32_t* headIndex, double time, double value) {
  *headIndex = rt_DelayNext(*headIndex, bufSize);
  if (*headIndex == *tailIndex) {
    *tailIndex = rt_DelayNext(*tailIndex, bufSize);
  }
  bufTimes[*headIndex] = time;
  bufValues[*headIndex] = value;
}
