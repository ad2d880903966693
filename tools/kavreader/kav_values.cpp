// The values of data elements, exactly as stored, in this machine's byte order.
#include <cstring>
#include <utility>

#include "tools/kavreader/kav_reader.h"

namespace {

// The width bytes of value index, in this machine's byte order.
template <typename T>
T Load(const KavDataView& data, uint64_t index) {
  uint8_t raw[sizeof(T)];
  // Copied rather than read through a T pointer, since the value may lie at an address not aligned
  // for T. The index is not checked here: it must be below kav_ValueCount.
  std::memcpy(raw, data.bytes + index * sizeof(T), sizeof(T));
  if (data.swap) {
    // Swaps from both ends inward: four bytes 0 1 2 3 become 3 2 1 0, and a single byte is left
    // alone. This is done on raw bytes, before they are ever held as a floating-point value.
    for (size_t a = 0, b = sizeof(T) - 1; a < b; ++a, --b) std::swap(raw[a], raw[b]);
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

}  // namespace

size_t kav_ElementTypeSize(int32_t elementType) {
  switch (elementType) {
    case kKavInt8:
    case kKavUint8: return 1;
    case kKavInt16:
    case kKavUint16: return 2;
    case kKavInt32:
    case kKavUint32:
    case kKavSingle: return 4;
    case kKavDouble:
    case kKavInt64:
    case kKavUint64: return 8;
    default: return 0;
  }
}

int32_t kav_ClassElementType(uint32_t arrayClass) {
  switch (arrayClass) {
    case kKavClassChar: return kKavUint16;
    case kKavClassDouble: return kKavDouble;
    case kKavClassSingle: return kKavSingle;
    case kKavClassInt8: return kKavInt8;
    case kKavClassUint8: return kKavUint8;
    case kKavClassInt16: return kKavInt16;
    case kKavClassUint16: return kKavUint16;
    case kKavClassInt32: return kKavInt32;
    case kKavClassUint32: return kKavUint32;
    case kKavClassInt64: return kKavInt64;
    case kKavClassUint64: return kKavUint64;
    default: return -1;
  }
}

uint64_t kav_ValueCount(const KavDataView& data) {
  const size_t width = kav_ElementTypeSize(data.elementType);
  // Types without values have width 0, which must not reach the division. Bytes short of a whole
  // value are not counted: 20 bytes of doubles give 2.
  return width == 0 ? 0 : data.size / width;
}

KavValue kav_ValueAt(const KavDataView& data, uint64_t index) {
  KavValue v;
  switch (data.elementType) {
    case kKavDouble: v.f = Load<double>(data, index); break;
    case kKavSingle: v.f = Load<float>(data, index); break;
    case kKavInt8: v.kind = KavValue::kSigned; v.s = Load<int8_t>(data, index); break;
    case kKavInt16: v.kind = KavValue::kSigned; v.s = Load<int16_t>(data, index); break;
    case kKavInt32: v.kind = KavValue::kSigned; v.s = Load<int32_t>(data, index); break;
    case kKavInt64: v.kind = KavValue::kSigned; v.s = Load<int64_t>(data, index); break;
    case kKavUint8: v.kind = KavValue::kUnsigned; v.u = Load<uint8_t>(data, index); break;
    case kKavUint16: v.kind = KavValue::kUnsigned; v.u = Load<uint16_t>(data, index); break;
    case kKavUint32: v.kind = KavValue::kUnsigned; v.u = Load<uint32_t>(data, index); break;
    case kKavUint64: v.kind = KavValue::kUnsigned; v.u = Load<uint64_t>(data, index); break;
    // A type that carries no values reads no bytes and yields the default, a kFloat of 0.
    default: break;
  }
  return v;
}

double kav_DoubleAt(const KavDataView& data, uint64_t index) {
  // Doubles need no conversion, so they skip the KavValue and its second switch.
  if (data.elementType == kKavDouble) return Load<double>(data, index);
  const KavValue v = kav_ValueAt(data, index);
  switch (v.kind) {
    // Beyond 2^53 neighbouring integers can share a double: 9007199254740993 comes back as
    // 9007199254740992 under the usual rounding to nearest.
    case KavValue::kSigned: return static_cast<double>(v.s);
    case KavValue::kUnsigned: return static_cast<double>(v.u);
    default: return v.f;
  }
}
