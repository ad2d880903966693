// Reading and checking results files: the KAV header and the tagged matrix elements behind it.
//
// Opening a file reads its header alone first and refuses a wrong one; the rest is mapped, not
// copied, and checked byte by byte in one walk that keeps nothing per matrix. After that the file
// is read through views: a KavMatrixView describes one matrix element and points into the file's
// bytes, and its fields are found by walking the elements that follow it. Memory stays near the
// file's size whatever it holds. A file written in the other byte order is read correctly: every
// number a view hands out is in the byte order of the machine that reads. A mapped file that
// shrinks or is written while it is read does not end the process: the reader says it changed.
//
// Nothing here throws but the printing helpers at the end: every allocation the reader makes
// goes through one seam and is checked, and one that fails is reported as kKavMemoryError. The
// reader prints nothing; those helpers give the texts that callers print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The format's numbers below are the reader's own copy, kept apart on purpose from the writer's
// (resultfile/kav_format.h): a file is checked against what the format says, so a wrong number
// in the writer shows up as a file the reader refuses rather than passing unseen.

// Element type numbers of data elements.
enum : int32_t {
  kKavInt8 = 1,
  kKavUint8 = 2,
  kKavInt16 = 3,
  kKavUint16 = 4,
  kKavInt32 = 5,
  kKavUint32 = 6,
  kKavSingle = 7,
  kKavDouble = 9,
  kKavInt64 = 12,
  kKavUint64 = 13,
  kKavMatrix = 14,
};

// Array class numbers (bits 0 to 7 of the first array flags word).
enum : uint32_t {
  kKavClassStruct = 2,
  kKavClassChar = 4,
  kKavClassDouble = 6,
  kKavClassSingle = 7,
  kKavClassInt8 = 8,
  kKavClassUint8 = 9,
  kKavClassInt16 = 10,
  kKavClassUint16 = 11,
  kKavClassInt32 = 12,
  kKavClassUint32 = 13,
  kKavClassInt64 = 14,
  kKavClassUint64 = 15,
};

inline constexpr uint32_t kKavClassMask = 0xFF;
inline constexpr uint32_t kKavLogicalBit = 512;
inline constexpr uint32_t kKavComplexBit = 2048;

inline constexpr size_t kKavHeaderSize = 128;
inline constexpr size_t kKavHeaderTextSize = 124;
inline constexpr uint16_t kKavVersion = 0x0100;
inline constexpr uint16_t kKavEndianIndicator = 0x4D49;  // the bytes "IM" in little-endian order

// Struct matrices nested deeper than this are refused.
inline constexpr int kKavMaxNestingDepth = 32;
// Longest field-name slot accepted (this system writes 64).
inline constexpr int32_t kKavMaxFieldNameLength = 4096;
// Most dimensions accepted for one matrix (this system writes 2 or 3).
inline constexpr size_t kKavMaxDimensions = 32;
// The fewest bytes a matrix element takes (its tag, the flags, two dimensions, an empty name and
// an empty real part): the variables of a sound file start at least this far apart.
inline constexpr size_t kKavMinMatrixSize = 56;

enum KavErrorKind : int32_t {
  kKavOk = 0,
  kKavFormatError = 1,     // the bytes break the format
  kKavIoError = 2,         // the file could not be read, or changed while it was read
  kKavMemoryError = 3,     // there was not enough memory for the operation
  kKavNotResultsFile = 4,  // its first bytes are not a results file's header
  kKavPathError = 5,       // a path is malformed or names nothing in the file
};

// Frees the text of a message the reader composed.
struct KavTextRelease {
  void operator()(char* text) const;
};

// The outcome of an operation that can fail. offset is the byte offset in the file where the
// fault lies. A zero byte follows the message, so message.data() prints as a C string. A
// message the reader composed lies in text, which makes the record movable but not copyable.
struct KavError {
  KavErrorKind kind = kKavOk;
  size_t offset = 0;
  std::string_view message = "";
  std::unique_ptr<char[], KavTextRelease> text;
};

struct KavHeader {
  std::string_view text;             // the 124 text bytes in the file, trailing spaces included
  uint16_t version = 0;              // read in the file's byte order (kKavVersion when sound)
  uint16_t endianIndicator = 0;      // read in the file's byte order (kKavEndianIndicator)
  bool byteSwapped = false;          // the file was written in the other byte order
  bool bigEndian = false;            // the file's own byte order
};

// One data element: its type and where its bytes lie, in the file's byte order.
struct KavDataView {
  int32_t elementType = 0;   // 0 when the element is absent (imag of a real matrix)
  size_t offset = 0;         // file offset of the element's tag
  bool smallForm = false;
  const uint8_t* bytes = nullptr;
  size_t size = 0;           // byte count
  bool swap = false;         // the values must be byte-swapped to be read here
};

// A view of one matrix element of an open file: a variable, or a field value of a struct.
struct KavMatrixView {
  size_t offset = 0;         // file offset of the matrix tag
  uint32_t contentSize = 0;  // the byte count in the tag
  size_t end = 0;            // offset + 8 + contentSize: where the next element begins
  uint32_t flags = 0;        // first array flags word
  uint32_t arrayClass = 0;   // flags & kKavClassMask
  bool logical = false;
  bool complex = false;
  int32_t dimensions[kKavMaxDimensions] = {};  // dimensionCount of them, at least 2
  size_t dimensionCount = 0;
  std::string_view name;
  // Numeric and character matrices.
  KavDataView real;
  KavDataView imag;
  // Struct matrices: fieldCount slots of fieldNameLength bytes at fieldNameSlots, then the field
  // matrices from firstField to end: element 0's fields in slot order, then element 1's, and so
  // on; elements are numbered in the file's order (column-major over dimensions).
  int32_t fieldNameLength = 0;
  size_t fieldCount = 0;
  const uint8_t* fieldNameSlots = nullptr;
  size_t firstField = 0;
};

// What the reader holds of a file opened by path: its mapping and how the file stood when opened.
struct KavMapping;

// An open file: its bytes (mapped from disk, or the caller's buffer) after a complete check.
struct KavFileView {
  KavHeader header;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t variableCount = 0;       // variables checked sound (before the fault, when there is one)
  KavMapping* mapping = nullptr;  // owned, for a file opened by path
};

// Checks the size bytes at bytes as a whole file and makes file a view of them (the caller keeps
// them alive). On an error the result names the offset and what was expected there.
[[nodiscard]] KavError kav_OpenBuffer(const uint8_t* bytes, size_t size, KavFileView* file);
// Opens the file at path: reads and checks its header, maps the rest and checks it.
// kKavIoError when it cannot be read or changed while it was checked, and at once, without
// opening it, "cannot read PATH: not a regular file" for a FIFO, a device, a socket or a
// directory. kav_Close releases what it
// holds, on success or failure. The first call installs a SIGBUS handler that takes the faults
// of reads of the reader's mappings and leaves every other to the disposition from before.
[[nodiscard]] KavError kav_OpenPath(const std::string& path, KavFileView* file);
void kav_Close(KavFileView* file);
// kKavIoError "PATH: the file changed while it was read" when the file opened by path is no
// longer what was checked: it shrank, grew or was written since it was opened. What was read of
// it meanwhile is not to be trusted (pages that vanished read as zeros); kKavOk for a buffer.
[[nodiscard]] KavError kav_CheckUnchanged(const KavFileView& file, const std::string& path);

// Called by kav_OpenPath with the path once the file is mapped, before it is checked; returns
// the previous hook. For tests, which change the file there.
using KavMappedHook = void (*)(const std::string& path);
KavMappedHook kav_SetMappedHook(KavMappedHook hook);

// Hands the pages of a file opened by path that lie wholly between the offsets from and to back
// to the system: they leave the process's memory and are read again from the file when next
// touched, as if for the first time. Nothing for a buffer. For walks that need not keep what
// they have read.
void kav_ReleasePages(const KavFileView& file, size_t from, size_t to);

// The most entries of the table that finds a field name given twice (4 bytes each); a struct
// with more names is checked in several passes. Returns the previous limit; for tests, which
// make the passes show on small files.
size_t kav_SetNameTableLimit(size_t slots);

// Makes the n-th allocation of the reader from now fail (0: none fails), or with kav_AllocFailFrom
// the n-th and every one after it, and counts the blocks it has not released; for tests, which
// walk n through an operation to see each failure reported, and the clean-up after it.
void kav_AllocFailNth(int64_t n);
void kav_AllocFailFrom(int64_t n);
[[nodiscard]] int64_t kav_AllocLiveCount();

// The matrix element that starts at offset, which must be the first variable
// (kKavHeaderSize), the end of another variable, a struct's firstField or the end of one of
// its fields. False at the end of the file.
[[nodiscard]] bool kav_MatrixAt(const KavFileView& file, size_t offset, KavMatrixView* matrix);
// The name of that matrix element and where the next one begins, as kav_MatrixAt gives them,
// found by the element's first tags alone: for walks that need no more, at a fraction of the cost.
[[nodiscard]] bool kav_MatrixNameAt(const KavFileView& file, size_t offset, std::string_view* name,
                                    size_t* end);

// Byte size of one value of an element type; 0 for types that carry no values.
[[nodiscard]] size_t kav_ElementTypeSize(int32_t elementType);
// Element type of a class's data; -1 for a class that has none (struct, unknown classes).
[[nodiscard]] int32_t kav_ClassElementType(uint32_t arrayClass);
// Whether two matrices have the same dimensions.
[[nodiscard]] bool kav_SameDimensions(const KavMatrixView& a, const KavMatrixView& b);
// Product of the dimensions: values of a numeric matrix, elements of a struct array.
[[nodiscard]] uint64_t kav_ElementCount(const KavMatrixView& matrix);
// Data bytes of a matrix (real and imaginary), summed over all nested fields for a struct.
[[nodiscard]] uint64_t kav_DataBytes(const KavFileView& file, const KavMatrixView& matrix);

// One value of a data element, exactly as stored.
struct KavValue {
  enum Kind { kFloat, kSigned, kUnsigned } kind = kFloat;
  double f = 0;    // single values widened exactly
  int64_t s = 0;
  uint64_t u = 0;
};
// The number of values a data element holds.
[[nodiscard]] uint64_t kav_ValueCount(const KavDataView& data);
// Value index of a numeric element (index below kav_ValueCount).
[[nodiscard]] KavValue kav_ValueAt(const KavDataView& data, uint64_t index);
// The same as a double (64-bit integers lose what a double cannot hold).
[[nodiscard]] double kav_DoubleAt(const KavDataView& data, uint64_t index);

// Field f of a struct (f below fieldCount).
[[nodiscard]] std::string_view kav_FieldName(const KavMatrixView& structMatrix, size_t field);
// Index of the field named name; -1 when there is none.
[[nodiscard]] int64_t kav_FieldIndex(const KavMatrixView& structMatrix, std::string_view name);
// The field matrix named field of struct element `element`; false when there is none.
[[nodiscard]] bool kav_FieldValue(const KavFileView& file, const KavMatrixView& structMatrix,
                                  uint64_t element, std::string_view field, KavMatrixView* value);

// What a path names: a whole matrix (element < 0) or one element of a struct array.
struct KavViewTarget {
  bool found = false;
  KavMatrixView matrix;
  int64_t element = -1;
};

// Looks up a path such as "rt_sigs.signals[1].values": a variable name, then ".field" steps;
// "[i]" (counted from 0) picks an element of a struct array, and may be left out only when the
// struct has exactly one element. The first variable of a name wins. On failure found is false
// and error says why: kKavPathError, or kKavMemoryError when there was no memory to say it.
[[nodiscard]] KavViewTarget kav_FindPath(const KavFileView& file, std::string_view path,
                                         KavError* error);

// The printing helpers: texts for callers to print, as std::string, which throws
// std::bad_alloc when memory runs out. The reader's operations above never call them.

// "byte offset N: message" for a format error, "not a results file (message)" for a file that is
// none, the message alone otherwise.
std::string kav_FormatError(const KavError& error);
// A name from the file made safe to print: bytes outside printable ASCII become \xNN.
std::string kav_PrintableName(std::string_view name);
// "double", "single", "int8", ..., "uint64", "char", "struct"; "class N" for any other.
std::string kav_ClassName(uint32_t arrayClass);
// A matrix's dimensions as "351 x 1".
std::string kav_DimensionText(const KavMatrixView& matrix);
// The text of a character matrix in stored order: each 16-bit code taken back to its byte
// (codes 65408 to 65535 are bytes above 127 widened as signed), other codes as '?'.
std::string kav_CharText(const KavMatrixView& matrix);
