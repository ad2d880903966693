#include "tools/kavreader/kav_field_names.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "tools/kavreader/kav_alloc.h"
#include "tools/kavreader/kav_message.h"

namespace kavreader {

namespace {

// Remembers field names of one struct to find a name given twice. The table holds only
// indices into the file's slots, 4 bytes each, and never more than maxNameTableSlots of them:
// a struct with more names than that holds is checked in several passes over its names, each
// taking the names whose hash falls to it, so memory stays bounded whatever the file.
constexpr size_t kMaxNameTableSlots = size_t{1} << 23;  // 32 MiB
size_t maxNameTableSlots = kMaxNameTableSlots;

struct ReleaseSlots {
  void operator()(uint32_t* slots) const { Release(slots); }
};

struct NameTable {
  std::unique_ptr<uint32_t[], ReleaseSlots> slots;  // name index + 1; 0 marks a free slot
  size_t mask = 0;
  size_t passes = 1;
};

// Room for names at a load of at most three quarters.
bool MakeNameTable(size_t names, NameTable* table) {
  size_t capacity = 4;
  while (capacity < names + names / 3 + 1 && capacity < maxNameTableSlots) capacity *= 2;
  const size_t perPass = capacity - capacity / 4;
  table->passes = (names + perPass - 1) / perPass;
  table->slots.reset(static_cast<uint32_t*>(AllocateZeroed(capacity, sizeof(uint32_t))));
  table->mask = capacity - 1;
  return table->slots != nullptr;
}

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
    if (hash % table->passes != pass) return true;
    hash /= table->passes;
  }
  for (size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    const uint32_t entry = table->slots[at];
    if (entry == 0) {
      table->slots[at] = static_cast<uint32_t>(index + 1);
      return true;
    }
    if (kav_FieldName(m, entry - 1) == name) return false;
  }
}

KavError NameTwice(size_t offset, std::string_view name) {
  return Fail(offset, "expected distinct field names, found \"", Printable{name}, "\" twice");
}

}  // namespace

KavError CheckFieldNames(const Source& src, const KavMatrixView& m, const Tag& names) {
  NameTable table;
  if (m.fieldCount > 1 && !MakeNameTable(m.fieldCount, &table)) {
    return Compose(kKavMemoryError, names.offset, "not enough memory to check the ", m.fieldCount,
                   " field names at byte offset ", names.offset);
  }
  const size_t width = static_cast<size_t>(m.fieldNameLength);
  // The first pass checks the slots in order and the names of its share, and stops at the
  // first fault; later passes look for a name given twice only before the first fault found so
  // far, so the fault reported is the first in the file, as with a single pass.
  size_t limit = m.fieldCount;
  KavError fault;
  for (size_t f = 0; f < limit; ++f) {
    const size_t at = names.dataOffset + f * width;
    const uint8_t* begin = src.bytes + at;
    const void* zero = std::memchr(begin, 0, width);
    const size_t length =
        zero == nullptr ? width : static_cast<size_t>(static_cast<const uint8_t*>(zero) - begin);
    if (zero == nullptr) {
      fault = Fail(at, "expected field name ", f, " to end with a zero byte within its ", width,
                   "-byte slot");
    } else if (length == 0) {
      fault = Fail(at, "expected a field name, found an empty slot");
    } else {
      fault = CheckZeros(src, at + length, at + width, "field name slot filling");
    }
    const std::string_view name(reinterpret_cast<const char*>(begin), length);
    if (fault.kind == kKavOk && table.slots != nullptr && !AddName(&table, 0, m, name, f)) {
      fault = NameTwice(at, name);
    }
    if (fault.kind != kKavOk) limit = f;
  }
  for (size_t pass = 1; pass < table.passes; ++pass) {
    std::fill_n(table.slots.get(), table.mask + 1, 0u);
    for (size_t f = 0; f < limit; ++f) {
      const std::string_view name = kav_FieldName(m, f);
      if (!AddName(&table, pass, m, name, f)) {
        fault = NameTwice(names.dataOffset + f * width, name);
        limit = f;
        break;
      }
    }
  }
  return fault;
}

}  // namespace kavreader

size_t kav_SetNameTableLimit(size_t slots) {
  const size_t previous = kavreader::maxNameTableSlots;
  kavreader::maxNameTableSlots = slots;
  return previous;
}
