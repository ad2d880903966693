// The numbers of the results file that its writers share: the KAV header, the element types,
// the array classes and flags, and the field-name slot. Logging stores classes and flags in
// its records and the encoder writes them as they are, so both take them from here. (The
// reader in tools/kavreader keeps a copy of its own, as an independent check of the writer.)
#pragma once

#include <cstdint>

// The 128-byte KAV header: the text, padded with spaces to kKavHeaderTextSize bytes, then the
// 16-bit version and the 16-bit endian indicator.
inline constexpr int32_t kKavHeaderSize = 128;
inline constexpr int32_t kKavHeaderTextSize = 124;
inline constexpr char kKavHeaderText[] = "KAVREN 5.0 KAV-file";
inline constexpr uint16_t kKavHeaderVersion = 0x0100;
inline constexpr uint16_t kKavHeaderEndianIndicator = 0x4D49;  // reads "IM" on a little-endian machine

// Element types of the file.
enum : int32_t {
  kElemInt8 = 1,
  kElemUint8 = 2,
  kElemInt16 = 3,
  kElemUint16 = 4,
  kElemInt32 = 5,
  kElemUint32 = 6,
  kElemSingle = 7,
  kElemDouble = 9,
  kElemInt64 = 12,
  kElemUint64 = 13,
  kElemMatrix = 14,
};

// Array classes. The logging's data type table gives each type its class; the encoder writes
// structures under kClassStruct and reads the element type of each class.
enum : int32_t {
  kClassStruct = 2,
  kClassChar = 4,
  kClassDouble = 6,
  kClassSingle = 7,
  kClassInt8 = 8,
  kClassUint8 = 9,
  kClassInt16 = 10,
  kClassUint16 = 11,
  kClassInt32 = 12,
  kClassUint32 = 13,
  kClassInt64 = 14,
  kClassUint64 = 15,
};

// Bits of the array flags beside the class.
inline constexpr uint32_t kLogicalFlag = 512;
inline constexpr uint32_t kComplexFlag = 2048;

// Every field name of a struct occupies one slot of this many bytes.
inline constexpr int32_t kFieldNameSlot = 64;
