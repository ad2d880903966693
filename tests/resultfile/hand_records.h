// Log variable records filled by hand, for encoder tests that must not depend on logging.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "logging/log_var.h"

struct HandType {
  uint32_t elementSize;
  int32_t arrayClass;
  uint32_t logicalFlag;
};

inline constexpr HandType kHandDouble{8, 6, 0};
inline constexpr HandType kHandSingle{4, 7, 0};
inline constexpr HandType kHandInt16{2, 10, 0};
inline constexpr HandType kHandInt32{4, 12, 0};
inline constexpr HandType kHandUint32{4, 13, 0};
inline constexpr HandType kHandBoolean{1, 9, 512};
inline constexpr HandType kHandChar{2, 4, 0};

// A finalised-looking header: nRows x nCols elements in realData (and imagData if given).
inline LogVar HandVar(const std::string& name, HandType type, int32_t nRows, int32_t nCols,
                      const void* real, const void* imag = nullptr) {
  LogVar var{};
  std::strncpy(var.name, name.c_str(), kNameSize - 1);
  var.nRows = nRows;
  var.nCols = nCols;
  var.dimCount = 1;
  var.dimensions[0] = nCols;
  var.realData = const_cast<void*>(real);
  var.imagData = const_cast<void*>(imag);
  var.elementSize = type.elementSize;
  var.arrayClass = type.arrayClass;
  var.logicalFlag = type.logicalFlag;
  var.complexFlag = imag != nullptr ? 2048 : 0;
  var.frameLength = 1;
  var.pointCount = nRows;
  return var;
}
