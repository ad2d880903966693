// Reading the transport delay's buffer back at a time, by interpolation or sample-and-hold.
#include "model/transport_delay.h"

double rt_DelayLookup(double readTime, const double* bufTimes, const double* bufValues,
                      int32_t bufSize, int32_t* lastIndex, int32_t tailIndex, int32_t headIndex,
                      bool isDiscrete, bool skipNewest) {
  const double x = readTime;
  if (bufTimes[tailIndex] >= x) {
    return bufValues[tailIndex];
  }

  if (skipNewest) {
    if (*lastIndex == headIndex) {
      *lastIndex = rt_DelayPrev(headIndex, bufSize);
    }
    headIndex = rt_DelayPrev(headIndex, bufSize);
  }

  // The hint only shortens the walk: either way i ends at the oldest live entry whose time
  // is at least x, or at the head when there is none.
  int32_t i = *lastIndex;
  if (x > bufTimes[i]) {
    while (x > bufTimes[i] && i != headIndex) {
      i = rt_DelayNext(i, bufSize);
    }
  } else {
    // The tail's time lies below x, so this walk stops at the tail at the latest.
    while (x <= bufTimes[i]) {
      i = rt_DelayPrev(i, bufSize);
    }
    i = rt_DelayNext(i, bufSize);
  }
  *lastIndex = i;

  const int32_t before = rt_DelayPrev(i, bufSize);
  if (isDiscrete) {
    return x >= bufTimes[i] ? bufValues[i] : bufValues[before];
  }

  const double t1 = bufTimes[before];
  const double u1 = bufValues[before];
  const double t2 = bufTimes[i];
  const double u2 = bufValues[i];
  if (t1 == t2) {
    return x >= t2 ? u2 : u1;
  }
  // Past the head this extrapolates along the two newest entries (lambda below 0).
  const double lambda = (t2 - x) / (t2 - t1);
  return lambda * u1 + (1.0 - lambda) * u2;
}
