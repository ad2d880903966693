/*
 * Opens a KAV file from a buffer or a memory mapping, checks its header and then its variables,
 * and hands out views that point into the file's bytes. ReadMatrix serves both the full check
 * during opening and the lighter reads behind kav_MatrixAt, which count on that check having
 * passed. Lookups by name or path walk the elements from tag to tag. The kav_Read functions turn
 * the views into copies in this machine's byte order. Views stay usable only while the bytes do,
 * so kav_Close must come after their last use.
 */
#include "tools/kavreader/kav_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr size_t kTagSize = 8;
constexpr size_t kAlignment = 8;
constexpr uint32_t kSmallFormMaxCount = 4;
constexpr uint32_t kSmallCountShift = 16;
constexpr uint32_t kSmallTypeMask = 0xFFFF;
constexpr uint32_t kFlagsBytes = 8;
constexpr uint32_t kDimensionBytes = 4;
constexpr size_t kMinDimensions = 2;
constexpr uint32_t kFieldNameLengthBytes = 4;
constexpr size_t kVersionOffset = 124;
constexpr size_t kEndianOffset = 126;
constexpr char kHeaderMagic[] = "KAVREN";
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;
constexpr uint32_t kKnownFlagBits = kKavClassMask | kKavLogicalBit | kKavComplexBit;

// The bytes being read and the byte order of the numbers in them.
struct Source {
  const uint8_t* bytes;
  bool bigEndian;
  // Used for values copied out whole, as Load and CopyData do. The Read functions below go by
  // bigEndian alone.
  bool swap;  // file order differs from this machine's
};

// One data element's tag, resolved: where its data lies and where the next element begins.
struct Tag {
  int32_t type;
  uint32_t count;
  bool smallForm;
  size_t offset;
  // For the small form this is offset + 4, inside the tag itself; for the normal form it is offset
  // + 8.
  size_t dataOffset;
  // Includes the padding, so it is where the next element's tag is read.
  size_t end;
};

bool HostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  // The lowest address of the value 1 holds 1 on a little-endian machine and 0 on a big-endian
  // one.
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

uint16_t ReadU16(const Source& src, size_t at) {
  // The number is put together from single bytes, so neither the alignment of the position nor
  // this machine's byte order matters. The caller must know that the bytes lie within the file.
  const uint8_t* b = src.bytes + at;
  return src.bigEndian ? static_cast<uint16_t>((b[0] << 8) | b[1])
                       : static_cast<uint16_t>((b[1] << 8) | b[0]);
}

uint32_t ReadU32(const Source& src, size_t at) {
  const uint8_t* b = src.bytes + at;
  if (src.bigEndian) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

int32_t ReadI32(const Source& src, size_t at) {
  const uint32_t u = ReadU32(src, at);
  int32_t value = 0;
  // Copying the bits gives the two's complement value without a narrowing conversion: 0xFFFFFFFF
  // becomes -1, which the checks on dimensions and name lengths then refuse.
  std::memcpy(&value, &u, sizeof value);
  return value;
}

KavError Fail(size_t offset, std::string message) {
  KavError error;
  error.kind = kKavFormatError;
  error.offset = offset;
  error.message = std::move(message);
  return error;
}

std::string Num(uint64_t value) { return std::to_string(value); }

}  // namespace

std::string kav_PrintableName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    // Through uint8_t, bytes from 0x80 up compare as 128 to 255 and not as negative numbers where
    // char is signed.
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= kFirstPrintable && byte <= kLastPrintable) {
      text += c;
    } else {
      // Room for the backslash, the x, two hex digits and the closing zero byte: a line feed
      // becomes \x0A. A backslash in the name is printable and passes unchanged.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

namespace {

std::string Describe(const Tag& tag) {
  // The type is shown unsigned, as the word stands in the file, so a type word with its top bit
  // set does not print as a huge 64-bit number.
  return "type " + Num(static_cast<uint32_t>(tag.type)) + " with " + Num(tag.count) + " bytes";
}

// Checks that bytes [from, to) are zero.
KavError CheckZeros(const Source& src, size_t from, size_t to, const char* what) {
  for (size_t i = from; i < to; ++i) {
    if (src.bytes[i] != 0) {
      return Fail(i, std::string("expected zero ") + what + ", found byte " + Num(src.bytes[i]));
    }
  }
  return {};
}

// Reads the tag of the element at offset and checks its form, its count against the bytes
// before limit, and its padding.
KavError ReadTag(const Source& src, size_t offset, size_t limit, Tag* tag) {
  // Needs offset <= limit, or the subtraction would wrap around. The callers keep to this because
  // they move on by ends that were themselves checked against the limit.
  const size_t remain = limit - offset;
  if (remain < kTagSize) {
    return Fail(offset, "expected an 8-byte element tag, but only " + Num(remain) +
                            " bytes remain");
  }
  const uint32_t word = ReadU32(src, offset);
  tag->offset = offset;
  // The upper half of the first word tells the two forms apart. The word 0x00040005 is a small
  // form with type 5 and 4 bytes of data, while 0x00000005 is a normal form whose count is in the
  // next word. The word is read in the file's byte order, so the test holds for both orders.
  if ((word >> kSmallCountShift) != 0) {
    tag->type = static_cast<int32_t>(word & kSmallTypeMask);
    tag->count = word >> kSmallCountShift;
    tag->smallForm = true;
    if (tag->count > kSmallFormMaxCount) {
      return Fail(offset, "expected a small-form byte count of 0 to 4, found " + Num(tag->count));
    }
    // With this refused, a matrix tag has its byte count in the second word, which kav_FieldValue
    // reads directly when it skips over matrices.
    if (tag->type == kKavMatrix) {
      return Fail(offset, "expected a matrix element in normal form, found the small form");
    }
    tag->dataOffset = offset + 4;
    tag->end = offset + kTagSize;
    return CheckZeros(src, tag->dataOffset + tag->count, tag->end, "small-form padding");
  }
  tag->type = static_cast<int32_t>(word);
  tag->count = ReadU32(src, offset + 4);
  tag->dataOffset = offset + kTagSize;
  // A zero count reads the same in both forms: the empty element always takes 8 bytes.
  tag->smallForm = tag->count == 0;
  // Data of 1 to 4 bytes has to be in the small form, so that a given content has one accepted
  // encoding.
  if (tag->count != 0 && tag->count <= kSmallFormMaxCount) {
    return Fail(offset, "expected the small form for a byte count of " + Num(tag->count) +
                            ", found the normal form");
  }
  const size_t dataRemain = remain - kTagSize;
  // Once the count is known to fit, the subtractions below cannot wrap and the end of the element
  // stays within limit.
  if (tag->count > dataRemain) {
    return Fail(offset + 4, "expected at most " + Num(dataRemain) +
                                " bytes of data after this tag, found a byte count of " +
                                Num(tag->count));
  }
  // Data is filled up to a multiple of 8: 10 bytes take 6 of padding. The outer remainder turns
  // the 8 that 16 bytes would give into 0.
  const size_t padding = (kAlignment - tag->count % kAlignment) % kAlignment;
  if (padding > dataRemain - tag->count) {
    return Fail(tag->dataOffset + tag->count,
                "expected " + Num(padding) + " padding bytes, but only " +
                    Num(dataRemain - tag->count) + " remain");
  }
  // Without padding a matrix ends right after its count, so ReadMatrix can use the end of the
  // contents as the end of the element, and kav_FieldValue can skip it by count plus tag size.
  if (tag->type == kKavMatrix && padding != 0) {
    return Fail(offset + 4, "expected a matrix byte count that is a multiple of 8, found " +
                                Num(tag->count));
  }
  tag->end = tag->dataOffset + tag->count + padding;
  return CheckZeros(src, tag->dataOffset + tag->count, tag->end, "padding");
}

// Reads a tag that must have the given type and, when exactCount is not negative, that count.
KavError ReadExpected(const Source& src, size_t offset, size_t limit, int32_t type,
                      int64_t exactCount, const char* what, Tag* tag) {
  // Told apart from a short tag so that the message names the part that is absent. The elements
  // inside a matrix are read with the end of that matrix as their limit.
  if (limit - offset == 0) {
    return Fail(offset, std::string("expected ") + what + ", but the matrix ends here");
  }
  KavError error = ReadTag(src, offset, limit, tag);
  if (error.kind != kKavOk) return error;
  // An exactCount of -1 leaves the count to the caller, which checks it against something it
  // knows, such as the dimensions or the slot width.
  if (tag->type != type || (exactCount >= 0 && tag->count != static_cast<uint64_t>(exactCount))) {
    std::string expected = std::string("expected ") + what + " (type " + Num(type);
    if (exactCount >= 0) expected += ", " + Num(static_cast<uint64_t>(exactCount)) + " bytes";
    return Fail(offset, expected + "), found " + Describe(*tag));
  }
  return {};
}

KavDataView DataView(const Source& src, const Tag& tag) {
  KavDataView data;
  data.elementType = tag.type;
  // The position of the tag, not of the data. The data itself is reached through bytes.
  data.offset = tag.offset;
  data.smallForm = tag.smallForm;
  data.bytes = src.bytes + tag.dataOffset;
  data.size = tag.count;
  // One-byte values have no order to swap. Leaving the mark off for them, and for types without a
  // size, also means that a swapping loop has a width of at least 2.
  data.swap = src.swap && kav_ElementTypeSize(tag.type) > 1;
  return data;
}

bool KnownClass(uint32_t arrayClass) {
  // The range test relies on the numbers of the numeric classes following one another from double
  // to uint64. A class number added between them would be accepted here, and kav_ClassElementType
  // would then have to know it.
  return arrayClass == kKavClassStruct || arrayClass == kKavClassChar ||
         (arrayClass >= kKavClassDouble && arrayClass <= kKavClassUint64);
}

// Product of the dimensions; false when it does not fit in 64 bits.
bool DimensionProduct(const std::vector<int32_t>& dims, uint64_t* product) {
  uint64_t p = 1;
  for (int32_t d : dims) {
    const uint64_t u = static_cast<uint64_t>(d);
    // Tested before multiplying, since an unsigned product wraps without notice. A zero dimension
    // must skip the division. Negative dimensions were refused in ReadMatrix, so the cast keeps
    // the value.
    if (u != 0 && p > std::numeric_limits<uint64_t>::max() / u) return false;
    p *= u;
  }
  *product = p;
  return true;
}

KavError ReadNumericPart(const Source& src, size_t offset, size_t limit, const KavMatrixView& m,
                         uint64_t count, const char* what, KavDataView* data, size_t* next) {
  // A class has one accepted element type. The caller has dealt with structs and unknown classes
  // before, so the type is a real one and width below is not 0.
  const int32_t type = kav_ClassElementType(m.arrayClass);
  Tag tag{};
  KavError error = ReadExpected(src, offset, limit, type, -1, what, &tag);
  if (error.kind != kKavOk) return error;
  const uint64_t width = kav_ElementTypeSize(type);
  // The first test keeps the product within 32 bits, the range of a tag's count, before it is
  // compared. A 351 x 1 double matrix needs 351 * 8 = 2808 bytes, and a part with 2800 or 2816 is
  // refused.
  if (count > std::numeric_limits<uint32_t>::max() / width || count * width != tag.count) {
    return Fail(offset, std::string(what) + " holds " + Num(tag.count) + " bytes, but " +
                            kav_DimensionText(m.dimensions) + " values of class " +
                            kav_ClassName(m.arrayClass) + " need " +
                            (count > std::numeric_limits<uint64_t>::max() / width
                                 ? std::string("more than 2^64")
                                 : Num(count * width)));
  }
  *data = DataView(src, tag);
  *next = tag.end;
  return {};
}

// Remembers field names of one struct to find a name given twice. The table holds only
// indices into the file's slots, 4 bytes each, and never more than maxNameTableSlots of them:
// a struct with more names than that holds is checked in several passes over its names, each
// taking the names whose hash falls to it, so memory stays bounded whatever the file.
constexpr size_t kMaxNameTableSlots = size_t{1} << 23;  // 32 MiB
// One value for the whole process, changed through kav_SetNameTableLimit. A low limit makes
// MakeNameTable split the names of even a small struct into several passes.
size_t maxNameTableSlots = kMaxNameTableSlots;

struct NameTable {
  std::unique_ptr<uint32_t[]> slots;  // name index + 1; 0 marks a free slot
  // The capacity less one. The capacity is a power of two, so an AND with the mask wraps a
  // position around.
  size_t mask = 0;
  size_t passes = 1;
};

// Room for names at a load of at most three quarters.
bool MakeNameTable(size_t names, NameTable* table) {
  // For 5 names the loop looks for at least 5 + 1 + 1 = 7 slots and stops at 8. Doubling from 4
  // keeps the capacity a power of two, and a limit that is not one is passed by the last doubling:
  // a limit of 6 can give 8 slots.
  size_t capacity = 4;
  while (capacity < names + names / 3 + 1 && capacity < maxNameTableSlots) capacity *= 2;
  // With 8 slots a pass is reckoned at 6 names. If the limit holds 20 names to 8 slots, passes
  // becomes (20 + 5) / 6 = 4.
  const size_t perPass = capacity - capacity / 4;
  table->passes = (names + perPass - 1) / perPass;
  // The parentheses at the end set the slots to 0, which marks them free. The nothrow form gives
  // null on failure, which the caller reports as a memory error.
  table->slots.reset(new (std::nothrow) uint32_t[capacity]());
  table->mask = capacity - 1;
  return table->slots != nullptr;
}

// The hash picks the pass and the first slot to look at. Whether two names are equal is decided by
// comparing them, so names with the same hash do no harm to the result.
uint64_t NameHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return hash;
}

// Adds name number index when its hash falls to this pass; false when an equal name was
// added before.
bool AddName(NameTable* table, size_t pass, const KavMatrixView& m, std::string_view name,
             size_t index) {
  uint64_t hash = NameHash(name);
  if (table->passes > 1) {
    // A name left to another pass counts as added here. Equal names have equal hashes and so meet
    // in the same pass, which is why no pair is missed.
    if (hash % table->passes != pass) return true;
    // Names in one pass share their remainder. With 4 passes and 8 slots, the names of pass 1
    // would otherwise start at slot 1 or 5 alone; the quotient spreads them over the table.
    hash /= table->passes;
  }
  // Walks on from the first slot until it meets a free one or an equal name. Slots are not freed
  // within a pass, so a name added earlier is met before the first free slot.
  for (size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    const uint32_t entry = table->slots[at];
    if (entry == 0) {
      // One more than the index, because 0 means free. The field count comes from a 32-bit byte
      // count with slots of at least one byte, so the sum fits.
      table->slots[at] = static_cast<uint32_t>(index + 1);
      return true;
    }
    // The table holds no text: the earlier name is read again from the slots in the file. The
    // caller must have set fieldNameSlots and fieldNameLength in m before the first call.
    if (kav_FieldName(m, entry - 1) == name) return false;
  }
}

KavError NameTwice(size_t offset, std::string_view name) {
  return Fail(offset, "expected distinct field names, found \"" + kav_PrintableName(name) +
                          "\" twice");
}

// Reads the field name length and the field names of a struct whose contents start at q.
KavError ReadFieldNames(const Source& src, size_t q, size_t end, bool full, KavMatrixView* m,
                        size_t* next) {
  Tag tag{};
  KavError error = ReadExpected(src, q, end, kKavInt32, kFieldNameLengthBytes,
                                "the field name length", &tag);
  if (error.kind != kKavOk) return error;
  const int32_t slot = ReadI32(src, tag.dataOffset);
  // The lower bound also keeps the division by the slot width below from dividing by zero.
  if (slot < 1 || slot > kKavMaxFieldNameLength) {
    return Fail(tag.dataOffset, "expected a field name length of 1 to " +
                                    Num(kKavMaxFieldNameLength) + ", found " +
                                    std::to_string(slot));
  }
  m->fieldNameLength = slot;
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt8, -1, "the field names", &tag);
  if (error.kind != kKavOk) return error;
  const size_t width = static_cast<size_t>(slot);
  // Names lie in slots of equal width: 96 bytes with a width of 32 are 3 fields, and 100 bytes are
  // refused. No bytes at all make a struct without fields, which is accepted.
  if (tag.count % width != 0) {
    return Fail(q, "expected field names in whole slots of " + Num(width) + " bytes, found " +
                       Num(tag.count) + " bytes");
  }
  m->fieldCount = tag.count / width;
  m->fieldNameSlots = src.bytes + tag.dataOffset;
  *next = tag.end;
  // A view needs the place and number of the slots and no more; their contents were checked when
  // the file was opened.
  if (!full) return {};

  NameTable table;
  // With fewer than two names there is nothing to compare, so no table is made and slots stays
  // null, which the loop below tests.
  if (m->fieldCount > 1 && !MakeNameTable(m->fieldCount, &table)) {
    // Built by hand because Fail makes format errors. kav_FormatError adds the byte offset to
    // format errors alone, so the text gives it itself.
    KavError memory;
    memory.kind = kKavMemoryError;
    memory.offset = q;
    memory.message = "not enough memory to check the " + Num(m->fieldCount) +
                     " field names at byte offset " + Num(q);
    return memory;
  }
  // The first pass checks the slots in order and the names of its share, and stops at the
  // first fault; later passes look for a name given twice only before the first fault found so
  // far, so the fault reported is the first in the file, as with a single pass.
  size_t limit = m->fieldCount;
  KavError fault;
  for (size_t f = 0; f < limit; ++f) {
    const size_t at = tag.dataOffset + f * width;
    const uint8_t* begin = src.bytes + at;
    // Searches within the slot's width, so the last slot cannot lead past the field-name element.
    const void* zero = std::memchr(begin, 0, width);
    const size_t length =
        zero == nullptr ? width : static_cast<size_t>(static_cast<const uint8_t*>(zero) - begin);
    if (zero == nullptr) {
      fault = Fail(at, "expected field name " + Num(f) + " to end with a zero byte within its " +
                           Num(width) + "-byte slot");
    } else if (length == 0) {
      fault = Fail(at, "expected a field name, found an empty slot");
    } else {
      // The bytes after the name must be zero up to the end of the slot. In a slot of 8 bytes
      // holding "ab", that is bytes 2 to 7, where the zero ending the name is the first.
      fault = CheckZeros(src, at + length, at + width, "field name slot filling");
    }
    const std::string_view name(reinterpret_cast<const char*>(begin), length);
    // Just names from sound slots enter the table. AddName returns false for an equal name with a
    // lower index, so the fault is placed at the second of the two.
    if (fault.kind == kKavOk && table.slots != nullptr && !AddName(&table, 0, *m, name, f)) {
      fault = NameTwice(at, name);
    }
    // Ends the loop and also bounds the later passes, which then look at the names before f. If
    // this pass stops at name 10 and a later one finds a repeat at name 6, the fault at 6 replaces
    // it.
    if (fault.kind != kKavOk) limit = f;
  }
  for (size_t pass = 1; pass < table.passes; ++pass) {
    // Entries of the pass before belong to names with another remainder and would fill up the
    // table. mask + 1 is its full capacity.
    std::fill_n(table.slots.get(), table.mask + 1, 0u);
    for (size_t f = 0; f < limit; ++f) {
      const std::string_view name = kav_FieldName(*m, f);
      if (!AddName(&table, pass, *m, name, f)) {
        fault = NameTwice(tag.dataOffset + f * width, name);
        limit = f;
        break;
      }
    }
  }
  return fault;
}

// Reads the matrix element at offset up to its fields or data. With full, every byte of it is
// checked (the field matrices of a struct excepted); without, the file is known to be sound
// and only what a view needs is read.
KavError ReadMatrix(const Source& src, size_t offset, size_t limit, int depth, bool full,
                    KavMatrixView* m) {
  // A view filled before, as callers that walk elements do, keeps nothing of its last matrix
  // (a real matrix after a complex one has no imaginary part); only the dimensions' storage is
  // kept for reuse.
  std::vector<int32_t> dimensions = std::move(m->dimensions);
  *m = KavMatrixView{};
  // Handed back so that a walk over many matrices can reuse the memory. The old values are still
  // in it until the clear below, just before the new ones are read.
  m->dimensions = std::move(dimensions);
  Tag tag{};
  KavError error = ReadTag(src, offset, limit, &tag);
  if (error.kind != kKavOk) return error;
  if (tag.type != kKavMatrix) {
    return Fail(offset, "expected a matrix element (type 14), found " + Describe(tag));
  }
  // CheckMatrix calls itself for the fields of a struct, and this bound keeps a deeply nested file
  // from using up the stack. A variable has depth 0 and its fields have depth 1; reads through
  // kav_MatrixAt pass 0 for whatever they read.
  if (depth > kKavMaxNestingDepth) {
    return Fail(offset, "expected structs nested at most " + Num(kKavMaxNestingDepth) +
                            " levels deep");
  }
  m->offset = offset;
  m->contentSize = tag.count;
  // The parts that follow are read against this end and not the caller's limit, so none of them
  // can reach into the next element. It is taken now because tag is reused for the parts.
  const size_t end = tag.dataOffset + tag.count;
  m->end = end;
  size_t q = tag.dataOffset;

  error = ReadExpected(src, q, end, kKavUint32, kFlagsBytes, "the array flags", &tag);
  if (error.kind != kKavOk) return error;
  m->flags = ReadU32(src, tag.dataOffset);
  const uint32_t second = ReadU32(src, tag.dataOffset + 4);
  if (second != 0) {
    return Fail(tag.dataOffset + 4, "expected 0 in the second array flags word, found " + Num(second));
  }
  // Bits without a known meaning are refused and not ignored, so the fields filled below account
  // for the whole flags word.
  if ((m->flags & ~kKnownFlagBits) != 0) {
    return Fail(tag.dataOffset, "expected only class, logical and complex bits in the array "
                                "flags, found " + Num(m->flags));
  }
  m->arrayClass = m->flags & kKavClassMask;
  m->logical = (m->flags & kKavLogicalBit) != 0;
  m->complex = (m->flags & kKavComplexBit) != 0;
  if (!KnownClass(m->arrayClass)) {
    return Fail(tag.dataOffset, "expected a known array class, found " + Num(m->arrayClass));
  }
  if (m->arrayClass == kKavClassStruct && (m->logical || m->complex)) {
    return Fail(tag.dataOffset, "expected no logical or complex bit on a struct, found flags " +
                                    Num(m->flags));
  }
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt32, -1, "the dimensions", &tag);
  if (error.kind != kKavOk) return error;
  const size_t dimCount = tag.count / kDimensionBytes;
  // A remainder check comes along with the range because the division rounds down: 10 bytes would
  // otherwise pass as 2 dimensions.
  if (tag.count % kDimensionBytes != 0 || dimCount < kMinDimensions || dimCount > kKavMaxDimensions) {
    return Fail(q, "expected 2 to " + Num(kKavMaxDimensions) + " dimensions of 4 bytes, found " +
                       Num(tag.count) + " bytes");
  }
  m->dimensions.clear();
  for (size_t i = 0; i < dimCount; ++i) {
    const size_t at = tag.dataOffset + i * kDimensionBytes;
    const int32_t d = ReadI32(src, at);
    // Refusing negative values here lets later code cast dimensions to unsigned without turning -1
    // into a huge count.
    if (d < 0) return Fail(at, "expected a dimension of 0 or more, found " + std::to_string(d));
    m->dimensions.push_back(d);
  }
  q = tag.end;

  error = ReadExpected(src, q, end, kKavInt8, -1, "the array name", &tag);
  if (error.kind != kKavOk) return error;
  // With full off, the search is skipped and zero is null. An empty name passes, since a search
  // through no bytes finds nothing.
  if (const void* zero = full ? std::memchr(src.bytes + tag.dataOffset, 0, tag.count) : nullptr) {
    return Fail(static_cast<size_t>(static_cast<const uint8_t*>(zero) - src.bytes),
                "expected array name characters, found a zero byte");
  }
  // Points into the file's bytes without copying or a closing zero, so its length must be used and
  // the bytes must outlive the view.
  m->name = std::string_view(reinterpret_cast<const char*>(src.bytes + tag.dataOffset), tag.count);
  q = tag.end;

  // For a struct the view ends at the first field matrix, and the walk through the fields is left
  // to CheckMatrix or to the reader of the view.
  if (m->arrayClass == kKavClassStruct) {
    error = ReadFieldNames(src, q, end, full, m, &m->firstField);
    return error;
  }

  uint64_t count = 0;
  if (!DimensionProduct(m->dimensions, &count)) {
    return Fail(m->offset, "expected a dimension product within 64 bits, found " +
                               kav_DimensionText(m->dimensions));
  }
  // The real part moves q to where the imaginary part must begin. Both are held to the same count
  // of values.
  error = ReadNumericPart(src, q, end, *m, count, "the real part", &m->real, &q);
  if (error.kind != kKavOk) return error;
  if (m->complex) {
    error = ReadNumericPart(src, q, end, *m, count, "the imaginary part", &m->imag, &q);
    if (error.kind != kKavOk) return error;
  }
  // The parts must fill the matrix exactly. Bytes left over inside it would otherwise go
  // unnoticed, as the next element is found from the matrix's own count.
  if (q != end) {
    return Fail(q, "expected the end of matrix " + kav_PrintableName(m->name) + ", found " + Num(end - q) +
                       " more bytes");
  }
  return {};
}

// Checks the matrix element at offset and everything nested in it.
KavError CheckMatrix(const Source& src, size_t offset, size_t limit, int depth, size_t* next) {
  KavMatrixView m;
  KavError error = ReadMatrix(src, offset, limit, depth, true, &m);
  if (error.kind != kKavOk) return error;
  *next = m.end;
  // ReadMatrix has checked a matrix that is no struct to its end, so nothing is left to do.
  if (m.arrayClass != kKavClassStruct) return {};

  size_t q = m.firstField;
  const size_t end = m.end;
  uint64_t elements = 0;
  if (!DimensionProduct(m.dimensions, &elements)) {
    return Fail(m.offset, "expected a struct array element count within 64 bits, found " +
                              kav_DimensionText(m.dimensions));
  }
  // Every field matrix takes at least one tag, so the count is bounded by the bytes left.
  const uint64_t room = (end - q) / kTagSize;
  // Dividing keeps the test from overflowing and makes the product below fit. With 80 bytes left
  // there is room for 10 tags, so a struct with 3 fields can have at most 3 elements. Without
  // fields there are no matrices, whatever the number of elements.
  if (m.fieldCount != 0 && elements > room / m.fieldCount) {
    return Fail(q, "expected room for " + kav_DimensionText(m.dimensions) + " struct elements of " +
                       Num(m.fieldCount) + " fields, but only " + Num(end - q) + " bytes remain");
  }
  const uint64_t matrices = elements * m.fieldCount;
  for (uint64_t i = 0; i < matrices; ++i) {
    // Checked here to say how many of the field matrices were found; ReadTag would report just a
    // tag without bytes.
    if (q == end) {
      return Fail(q, "expected " + Num(matrices) + " field matrices for " +
                         kav_DimensionText(m.dimensions) + " struct elements of " +
                         Num(m.fieldCount) + " fields, found " + Num(i));
    }
    // The struct's own end is the limit for its fields, and q moves past each field matrix as it
    // is read.
    error = CheckMatrix(src, q, end, depth + 1, &q);
    if (error.kind != kKavOk) return error;
  }
  if (q != end) {
    return Fail(q, "expected the end of struct " + kav_PrintableName(m.name) + " after its " + Num(matrices) +
                       " field matrices, found " + Num(end - q) + " more bytes");
  }
  return {};
}

// Checks the 128 header bytes; size is the size of the whole file.
KavError ReadHeader(const uint8_t* bytes, size_t size, KavHeader* header) {
  // size is that of the whole file, while bytes need hold no more than the header: kav_OpenPath
  // passes a local copy of 128 bytes. A shorter file is refused before bytes is touched.
  if (size < kKavHeaderSize) {
    return Fail(size, "expected a 128-byte header, but the file has only " + Num(size) + " bytes");
  }
  // Looked at as single bytes, because the byte order needed for reading numbers is what they
  // tell.
  const uint8_t a = bytes[kEndianOffset];
  const uint8_t b = bytes[kEndianOffset + 1];
  if (a == 'I' && b == 'M') {
    header->bigEndian = false;
  } else if (a == 'M' && b == 'I') {
    header->bigEndian = true;
  } else {
    return Fail(kEndianOffset, "expected the endian indicator \"IM\" or \"MI\", found bytes " +
                                   Num(a) + " " + Num(b));
  }
  header->byteSwapped = header->bigEndian != HostIsBigEndian();
  const Source headerSource{bytes, header->bigEndian, header->byteSwapped};
  header->endianIndicator = ReadU16(headerSource, kEndianOffset);
  header->version = ReadU16(headerSource, kVersionOffset);
  if (header->version != kKavVersion) {
    return Fail(kVersionOffset, "expected version 0x0100, found " + Num(header->version));
  }
  header->text.assign(reinterpret_cast<const char*>(bytes), kKavHeaderTextSize);
  // sizeof counts the closing zero byte of the constant, so one is taken off to compare the 6
  // letters.
  if (header->text.compare(0, sizeof kHeaderMagic - 1, kHeaderMagic) != 0) {
    return Fail(0, "expected the header text to begin with \"KAVREN\"");
  }
  for (size_t i = 0; i < kKavHeaderTextSize; ++i) {
    if (bytes[i] < kFirstPrintable || bytes[i] > kLastPrintable) {
      return Fail(i, "expected printable header text, found byte " + Num(bytes[i]));
    }
  }
  return {};
}

Source SourceOf(const KavFileView& file) {
  return Source{file.bytes, file.header.bigEndian, file.header.byteSwapped};
}

// Checks every variable after a sound header.
KavError CheckVariables(KavFileView* file) {
  const Source src = SourceOf(*file);
  size_t offset = kKavHeaderSize;
  while (offset < file->size) {
    // A variable must end within the file, and its end is where the next begins, so the walk comes
    // out exactly at the file's size. A file with nothing after its header has no variables and is
    // sound.
    KavError error = CheckMatrix(src, offset, file->size, 0, &offset);
    if (error.kind != kKavOk) return error;
    // Counts a variable once it has been checked to its end. After a fault it therefore tells how
    // many sound ones come before, and CopyFile copies that many.
    ++file->variableCount;
  }
  return {};
}

KavError IoError(std::string message) {
  KavError error;
  error.kind = kKavIoError;
  error.message = std::move(message);
  return error;
}

}  // namespace

KavError kav_OpenBuffer(const uint8_t* bytes, size_t size, KavFileView* file) {
  *file = KavFileView{};
  // A null pointer with size 0 goes on to ReadHeader, which reports it as too short.
  if (bytes == nullptr && size != 0) return Fail(0, "expected file contents, found none");
  KavError error = ReadHeader(bytes, size, &file->header);
  if (error.kind != kKavOk) return error;
  // The view borrows the caller's buffer, which must stay in place and unchanged while the view or
  // matrices read from it are in use. Until the header is accepted, file has no bytes.
  file->bytes = bytes;
  file->size = size;
  return CheckVariables(file);
}

KavError kav_OpenPath(const std::string& path, KavFileView* file) {
  *file = KavFileView{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError("cannot open " + path + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    // Kept before close, which may set errno itself and hide the reason. The mapping below does
    // the same.
    const int code = errno;
    close(fd);
    return IoError("cannot read " + path + ": " + std::strerror(code));
  }
  // A directory or a pipe can be opened as well, but has no size that says how much there is to
  // map.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return IoError("cannot read " + path + ": not a regular file");
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  // Matters where size_t is narrower than 64 bits, since the casts below would cut the size short.
  if (size > std::numeric_limits<size_t>::max()) {
    close(fd);
    return IoError("cannot read " + path + ": file too large");
  }
  // The header alone decides whether the rest is worth looking at.
  uint8_t header[kKavHeaderSize] = {};
  const size_t wanted = size < kKavHeaderSize ? static_cast<size_t>(size) : kKavHeaderSize;
  size_t got = 0;
  // pread may return fewer bytes than asked for, so the loop goes on from got. A signal is no
  // failure and leads to another try; an end of file or an error leaves got short for the test
  // below.
  while (got < wanted) {
    const ssize_t n = pread(fd, header + got, wanted - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != wanted) {
    close(fd);
    return IoError("cannot read " + path + ": read " + Num(got) + " of " + Num(size) + " bytes");
  }
  // Passing the header also means that size is at least 128, so the mapping below is not asked for
  // zero bytes, which mmap refuses.
  KavError error = ReadHeader(header, static_cast<size_t>(size), &file->header);
  if (error.kind != kKavOk) {
    close(fd);
    return error;
  }
  void* mapping = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  const int code = errno;
  // The mapping stays valid without the descriptor, so nothing but the mapping has to be released
  // later.
  close(fd);
  if (mapping == MAP_FAILED) return IoError("cannot map " + path + ": " + std::strerror(code));
  // The walk reads the file once from start to end.
  (void)madvise(mapping, static_cast<size_t>(size), MADV_SEQUENTIAL);
  // Stored before the variables are checked. If that check fails, the mapping is still in file,
  // and the caller has to call kav_Close after an error too.
  file->mapping = mapping;
  file->bytes = static_cast<const uint8_t*>(mapping);
  file->size = static_cast<size_t>(size);
  return CheckVariables(file);
}

// Returns the former limit so that a caller can put it back. The limit bounds memory and not the
// number of names: a lower one means more passes over them. MakeNameTable starts at 4 slots, so
// smaller values act as 4.
size_t kav_SetNameTableLimit(size_t slots) {
  const size_t previous = maxNameTableSlots;
  maxNameTableSlots = slots;
  return previous;
}

void kav_Close(KavFileView* file) {
  // A view from kav_OpenBuffer has no mapping, so the caller's buffer is left alone. The reset
  // makes a second call do nothing.
  if (file->mapping != nullptr) munmap(file->mapping, file->size);
  *file = KavFileView{};
}

std::string kav_FormatError(const KavError& error) {
  // The other kinds say in their text where they arose, if that matters, and their offset is not
  // printed.
  if (error.kind == kKavFormatError) return "byte offset " + Num(error.offset) + ": " + error.message;
  return error.message;
}

// For files that kav_OpenBuffer or kav_OpenPath accepted, or for the variables before a fault.
// Returning false at the end of the file is what ends walks that step from one matrix's end to the
// next.
bool kav_MatrixAt(const KavFileView& file, size_t offset, KavMatrixView* matrix) {
  if (offset >= file.size) return false;
  return ReadMatrix(SourceOf(file), offset, file.size, 0, false, matrix).kind == kKavOk;
}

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
    // Zero stands for a type that holds no plain values, so callers must test it before dividing
    // by it.
    default: return 0;
  }
}

int32_t kav_ClassElementType(uint32_t arrayClass) {
  switch (arrayClass) {
    // Characters are stored as 16-bit codes, so a char matrix takes 2 bytes a character;
    // kav_CharText brings them down to bytes.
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
    // Reached for structs too, which have fields and no data of their own.
    default: return -1;
  }
}

std::string kav_DimensionText(const std::vector<int32_t>& dims) {
  std::string text;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i != 0) text += " x ";
    text += std::to_string(dims[i]);
  }
  return text;
}

std::string kav_ClassName(uint32_t arrayClass) {
  switch (arrayClass) {
    case kKavClassStruct: return "struct";
    case kKavClassChar: return "char";
    case kKavClassDouble: return "double";
    case kKavClassSingle: return "single";
    case kKavClassInt8: return "int8";
    case kKavClassUint8: return "uint8";
    case kKavClassInt16: return "int16";
    case kKavClassUint16: return "uint16";
    case kKavClassInt32: return "int32";
    case kKavClassUint32: return "uint32";
    case kKavClassInt64: return "int64";
    case kKavClassUint64: return "uint64";
    default: return "class " + std::to_string(arrayClass);
  }
}

uint64_t kav_ElementCount(const KavMatrixView& matrix) {
  uint64_t product = 0;
  // 0 means either an empty matrix or a product that does not fit. For a matrix from a checked
  // file it means empty, since the check refuses such products.
  return DimensionProduct(matrix.dimensions, &product) ? product : 0;
}

uint64_t kav_DataBytes(const KavFileView& file, const KavMatrixView& matrix) {
  // Counts the bytes of the values without tags and padding. A real matrix has an imaginary size
  // of 0.
  if (matrix.arrayClass != kKavClassStruct) return matrix.real.size + matrix.imag.size;
  uint64_t total = 0;
  KavMatrixView field;
  // The field matrices lie one after another up to the struct's end, so stepping by their ends
  // visits the fields of its elements in file order. Structs among them are added up by the call
  // below.
  for (size_t at = matrix.firstField; at < matrix.end && kav_MatrixAt(file, at, &field);
       at = field.end) {
    total += kav_DataBytes(file, field);
  }
  return total;
}

uint64_t kav_ValueCount(const KavDataView& data) {
  const size_t width = kav_ElementTypeSize(data.elementType);
  return width == 0 ? 0 : data.size / width;
}

namespace {

// The width bytes of value index, in this machine's byte order.
template <typename T>
T Load(const KavDataView& data, uint64_t index) {
  uint8_t raw[sizeof(T)];
  // Copied out because small-form data begins 4 bytes into its tag, where an 8-byte aligned read
  // is not assured. index is not checked: it must be below kav_ValueCount.
  std::memcpy(raw, data.bytes + index * sizeof(T), sizeof(T));
  if (data.swap) {
    // Turns the bytes end for end, so 12 34 56 78 becomes 78 56 34 12. It works on raw bytes so
    // that a swapped double is not formed before its bytes are in order.
    for (size_t a = 0, b = sizeof(T) - 1; a < b; ++a, --b) std::swap(raw[a], raw[b]);
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

}  // namespace

KavValue kav_ValueAt(const KavDataView& data, uint64_t index) {
  KavValue v;
  switch (data.elementType) {
    // kind stays at its default for both floating types, which kav_DoubleAt takes as a value in f.
    // A float widens to double without loss.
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
    default: break;
  }
  return v;
}

double kav_DoubleAt(const KavDataView& data, uint64_t index) {
  // Saves the way through KavValue for the type that needs no conversion.
  if (data.elementType == kKavDouble) return Load<double>(data, index);
  const KavValue v = kav_ValueAt(data, index);
  switch (v.kind) {
    // 64-bit integers beyond 2^53 may be rounded: 9007199254740993 comes out as 9007199254740992.
    case KavValue::kSigned: return static_cast<double>(v.s);
    case KavValue::kUnsigned: return static_cast<double>(v.u);
    default: return v.f;
  }
}

std::string kav_CharText(const KavMatrixView& matrix) {
  constexpr uint16_t kLastByte = 0xFF;
  constexpr uint16_t kFirstWidened = 0xFF80;
  std::string text;
  if (matrix.real.elementType != kKavUint16) return text;
  const uint64_t count = kav_ValueCount(matrix.real);
  text.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto code = Load<uint16_t>(matrix.real, i);
    // Codes up to 0xFF are single bytes. Codes from 0xFF80 are what a negative signed char gives
    // when widened to 16 bits, so 0xFFE9 comes back as the byte 0xE9. Codes between the two
    // ranges, such as 0x20AC, become a question mark, which keeps one byte for each code.
    if (code <= kLastByte || code >= kFirstWidened) {
      text += static_cast<char>(code & kLastByte);
    } else {
      text += '?';
    }
  }
  return text;
}

std::string_view kav_FieldName(const KavMatrixView& structMatrix, size_t field) {
  const auto* slot = reinterpret_cast<const char*>(
      structMatrix.fieldNameSlots + field * static_cast<size_t>(structMatrix.fieldNameLength));
  // The width bounds the search for the closing zero. field must be below fieldCount, and the
  // result points into the file's bytes.
  return std::string_view(slot, strnlen(slot, static_cast<size_t>(structMatrix.fieldNameLength)));
}

int64_t kav_FieldIndex(const KavMatrixView& structMatrix, std::string_view name) {
  for (size_t f = 0; f < structMatrix.fieldCount; ++f) {
    // Compares names one by one from the front. The full check has made sure that they are
    // distinct, so the first match is the only one.
    if (kav_FieldName(structMatrix, f) == name) return static_cast<int64_t>(f);
  }
  return -1;
}

bool kav_FieldValue(const KavFileView& file, const KavMatrixView& structMatrix, uint64_t element,
                    std::string_view field, KavMatrixView* value) {
  const int64_t f = kav_FieldIndex(structMatrix, field);
  if (f < 0 || element >= kav_ElementCount(structMatrix)) return false;
  // The field matrices lie one after another: skip to the one wanted by their tags alone.
  const Source src = SourceOf(file);
  // The matrices come element by element, with the fields of an element side by side. In a struct
  // of 3 fields, field 1 of element 2 has 2 * 3 + 1 = 7 matrices before it.
  uint64_t skip = element * structMatrix.fieldCount + static_cast<uint64_t>(f);
  size_t at = structMatrix.firstField;
  // Adding the count to the tag size reaches the next matrix because matrix tags have the normal
  // form and need no padding. The reads are unchecked and count on the file having been checked
  // when it was opened.
  for (; skip > 0; --skip) at += kTagSize + ReadU32(src, at + 4);
  return kav_MatrixAt(file, at, value);
}

namespace {

// One step of a path: a name and, when given, an element index.
struct PathStep {
  std::string name;
  bool indexed = false;
  uint64_t index = 0;
};

bool ParsePath(const std::string& path, std::vector<PathStep>* steps, std::string* error) {
  size_t i = 0;
  while (true) {
    PathStep step;
    // A name may hold other characters than '.', '[' and ']', spaces among them. The path
    // "a.b[1].c" gives the steps a, b with index 1, and c.
    while (i < path.size() && path[i] != '.' && path[i] != '[' && path[i] != ']') {
      step.name += path[i++];
    }
    // Catches an empty path, two dots in a row and a dot at the end. For "a." the message names
    // character 3, as positions count from 1.
    if (step.name.empty()) {
      *error = "bad path \"" + path + "\": expected a name at character " + Num(i + 1);
      return false;
    }
    if (i < path.size() && path[i] == '[') {
      ++i;
      const size_t digitsStart = i;
      uint64_t value = 0;
      while (i < path.size() && path[i] >= '0' && path[i] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(path[i] - '0');
        // Tested before the digit is added, so the value cannot wrap. After 1844674407370955161 a
        // 5 still fits and gives the largest 64-bit number, while a 6 is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
          *error = "bad path \"" + path + "\": index too large";
          return false;
        }
        value = value * 10 + digit;
        ++i;
      }
      // Covers "a[]", "a[1" and "a[x]". The message points at the first character after the
      // bracket in each of them.
      if (i == digitsStart || i >= path.size() || path[i] != ']') {
        *error = "bad path \"" + path + "\": expected digits and ']' at character " +
                 Num(digitsStart + 1);
        return false;
      }
      ++i;
      step.indexed = true;
      step.index = value;
    }
    steps->push_back(std::move(step));
    if (i == path.size()) return true;
    // After a name or a ']' just a dot may follow, so "a[1]b" is refused at character 5 and "a]"
    // at character 2.
    if (path[i] != '.') {
      *error = "bad path \"" + path + "\": expected '.' at character " + Num(i + 1);
      return false;
    }
    ++i;
  }
}

bool VariableNamed(const KavFileView& file, const std::string& name, KavMatrixView* found) {
  // Variables begin right after the header. The first with the name is taken, and after a miss
  // found holds the last variable walked over.
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, found); at = found->end) {
    if (found->name == name) return true;
  }
  return false;
}

}  // namespace

KavViewTarget kav_FindPath(const KavFileView& file, const std::string& path, std::string* error) {
  std::vector<PathStep> steps;
  if (!ParsePath(path, &steps, error)) return {};
  KavMatrixView reached;
  std::string walked;
  // The element picked by the step before, or -1 when that step had no index. It is kept apart
  // from reached because an index selects an element without reading another matrix.
  int64_t current = -1;
  for (size_t s = 0; s < steps.size(); ++s) {
    const PathStep& step = steps[s];
    KavMatrixView found;
    if (s == 0) {
      if (!VariableNamed(file, step.name, &found)) {
        *error = "no variable named " + step.name;
        return {};
      }
      walked = step.name;
    } else {
      if (reached.arrayClass != kKavClassStruct) {
        *error = walked + " is not a struct";
        return {};
      }
      uint64_t element = 0;
      if (current >= 0) {
        element = static_cast<uint64_t>(current);
      } else if (kav_ElementCount(reached) != 1) {
        *error = walked + " is a struct array of " + Num(kav_ElementCount(reached)) +
                 " elements; pick one with " + walked + "[i], counted from 0";
        return {};
      }
      if (!kav_FieldValue(file, reached, element, step.name, &found)) {
        *error = walked + " has no field " + step.name;
        return {};
      }
      walked += "." + step.name;
    }
    reached = found;
    current = -1;
    if (step.indexed) {
      if (found.arrayClass != kKavClassStruct) {
        *error = walked + " is not a struct array; [i] picks an element of a struct array";
        return {};
      }
      const uint64_t count = kav_ElementCount(found);
      // The second bound keeps the index within int64_t, where a negative value means no index. A
      // struct without fields takes no room for its elements, so its count can be larger than
      // that.
      if (step.index >= count || step.index > static_cast<uint64_t>(INT64_MAX)) {
        *error = "index " + Num(step.index) + " is out of range for " + walked + " (" +
                 Num(count) + " elements)";
        return {};
      }
      current = static_cast<int64_t>(step.index);
      walked += "[" + Num(step.index) + "]";
    }
  }
  KavViewTarget target;
  target.found = true;
  target.matrix = reached;
  // Stays -1 when the last step had no index; the target is then the whole matrix and not one
  // element.
  target.element = current;
  return target;
}

// The decoded copy, made from the views.

namespace {

KavData CopyData(const KavDataView& view) {
  KavData data;
  data.elementType = view.elementType;
  data.offset = view.offset;
  data.smallForm = view.smallForm;
  data.bytes.assign(view.bytes, view.bytes + view.size);
  const size_t width = kav_ElementTypeSize(view.elementType);
  // swap is set for types of 2 bytes or more, so the step of the loop below is not 0. After it the
  // copy is in this machine's order and needs no mark for swapping.
  if (view.swap) {
    for (size_t i = 0; i + width <= data.bytes.size(); i += width) {
      for (size_t a = i, b = i + width - 1; a < b; ++a, --b) std::swap(data.bytes[a], data.bytes[b]);
    }
  }
  return data;
}

void CopyMatrix(const KavFileView& file, const KavMatrixView& view, KavMatrix* m) {
  m->offset = view.offset;
  m->contentSize = view.contentSize;
  m->flags = view.flags;
  m->arrayClass = view.arrayClass;
  m->logical = view.logical;
  m->complex = view.complex;
  m->dimensions = view.dimensions;
  m->name = std::string(view.name);
  if (view.arrayClass != kKavClassStruct) {
    m->real = CopyData(view.real);
    // Left empty for a real matrix, so the size of its imaginary part adds nothing in
    // kav_DataBytes.
    if (view.complex) m->imag = CopyData(view.imag);
    return;
  }
  m->fieldNameLength = view.fieldNameLength;
  for (size_t f = 0; f < view.fieldCount; ++f) m->fieldNames.emplace_back(kav_FieldName(view, f));
  KavMatrixView field;
  // Keeps the order of the file, element by element and field by field, which kav_FieldValue on
  // the copy uses to work out an index.
  for (size_t at = view.firstField; at < view.end && kav_MatrixAt(file, at, &field); at = field.end) {
    m->fieldValues.emplace_back();
    // The new entry is filled in place. The call adds to the entry's own vectors and not to this
    // one, so the pointer stays valid.
    CopyMatrix(file, field, &m->fieldValues.back());
  }
}

void CopyFile(const KavFileView& view, KavFile* out) {
  out->header = view.header;
  KavMatrixView m;
  size_t at = kKavHeaderSize;
  // The count matters after a fault: kav_MatrixAt skips part of the checks and might accept the
  // faulty variable, but the copy must stop before it.
  for (size_t i = 0; i < view.variableCount && kav_MatrixAt(view, at, &m); ++i, at = m.end) {
    out->variables.emplace_back();
    CopyMatrix(view, m, &out->variables.back());
  }
}

}  // namespace

KavError kav_ReadBuffer(const uint8_t* bytes, size_t size, KavFile* out) {
  *out = KavFile{};
  KavFileView view;
  const KavError error = kav_OpenBuffer(bytes, size, &view);
  // Copied after an error as well, so out then holds the header as far as it was read and the
  // variables before the fault. The copy no longer needs bytes.
  CopyFile(view, out);
  return error;
}

KavError kav_ReadPath(const std::string& path, KavFile* out) {
  *out = KavFile{};
  KavFileView view;
  const KavError error = kav_OpenPath(path, &view);
  CopyFile(view, out);
  // Comes after the copy, which reads through the mapping, and also after an error, as a fault in
  // a variable leaves the file mapped.
  kav_Close(&view);
  return error;
}

uint64_t kav_ElementCount(const KavMatrix& matrix) {
  uint64_t product = 0;
  return DimensionProduct(matrix.dimensions, &product) ? product : 0;
}

uint64_t kav_DataBytes(const KavMatrix& matrix) {
  // A struct has no data of its own and adds just what its fields hold, as with the views.
  uint64_t total = matrix.real.bytes.size() + matrix.imag.bytes.size();
  for (const KavMatrix& field : matrix.fieldValues) total += kav_DataBytes(field);
  return total;
}

bool kav_ValuesAsDoubles(const KavData& data, std::vector<double>* out) {
  out->clear();
  // Tells an unknown type apart from data without values: the first gives false, the second true
  // with an empty list.
  if (kav_ElementTypeSize(data.elementType) == 0) return false;
  // Wraps the copied bytes in a view to share the conversion with the file views. swap is left
  // unset because CopyData has already put the bytes in order.
  KavDataView view;
  view.elementType = data.elementType;
  view.bytes = data.bytes.data();
  view.size = data.bytes.size();
  const uint64_t count = kav_ValueCount(view);
  for (uint64_t i = 0; i < count; ++i) out->push_back(kav_DoubleAt(view, i));
  return true;
}

std::string kav_CharText(const KavMatrix& matrix) {
  KavMatrixView view;
  // The text depends on the real part's type, bytes and size alone, so the rest of the view stays
  // unset.
  view.real.elementType = matrix.real.elementType;
  view.real.bytes = matrix.real.bytes.data();
  view.real.size = matrix.real.bytes.size();
  return kav_CharText(view);
}

const KavMatrix* kav_FieldValue(const KavMatrix& structMatrix, uint64_t element,
                                const std::string& field) {
  const size_t fieldCount = structMatrix.fieldNames.size();
  for (size_t f = 0; f < fieldCount; ++f) {
    if (structMatrix.fieldNames[f] != field) continue;
    // Compared by dividing, so a huge element cannot overflow the product below. 12 values with 3
    // fields are 4 elements, and element 4 gives null. fieldCount is not 0 inside this loop.
    if (element >= structMatrix.fieldValues.size() / fieldCount) return nullptr;
    // Points into structMatrix, so it is good only as long as that matrix lives and its
    // fieldValues do not change.
    return &structMatrix.fieldValues[static_cast<size_t>(element) * fieldCount + f];
  }
  return nullptr;
}
