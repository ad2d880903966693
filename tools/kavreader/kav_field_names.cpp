// The check of a struct's field names: none empty, none given twice, in bounded memory.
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
  size_t perPass = 0;  // names a pass may hold: a load of at most three quarters
  size_t used = 0;     // names the pass holds so far
};

// A pass that more names fall to than it may hold is checked again with twice the passes, at
// most this many times: names chosen to crowd the passes cost time, never an endless search.
constexpr int kMaxPassDoublings = 4;

bool MakeNameTable(size_t names, NameTable* table) {
  size_t capacity = 4;
  while (capacity < names + names / 3 + 1 && capacity < maxNameTableSlots) capacity *= 2;
  table->perPass = capacity - capacity / 4;
  table->passes = (names + table->perPass - 1) / table->perPass;
  table->slots.reset(static_cast<uint32_t*>(AllocateZeroed(capacity, sizeof(uint32_t))));
  table->mask = capacity - 1;
  return table->slots != nullptr;
}

void ClearNameTable(NameTable* table) {
  std::fill_n(table->slots.get(), table->mask + 1, 0u);
  table->used = 0;
}

uint64_t NameHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return hash;
}

enum class Added { kNew, kTwice, kFull };

// Adds name number index when its hash falls to this pass: kTwice when an equal name was added
// before, kFull when the pass holds as many names as it may. A full table still has free
// slots, so the search always ends.
Added AddName(NameTable* table, size_t pass, const KavMatrixView& m, std::string_view name,
              size_t index) {
  uint64_t hash = NameHash(name);
  if (table->passes > 1) {
    if (hash % table->passes != pass) return Added::kNew;
    hash /= table->passes;
  }
  for (size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    const uint32_t entry = table->slots[at];
    if (entry == 0) {
      if (table->used == table->perPass) return Added::kFull;
      table->slots[at] = static_cast<uint32_t>(index + 1);
      ++table->used;
      return Added::kNew;
    }
    if (kav_FieldName(m, entry - 1) == name) return Added::kTwice;
  }
}

KavError NameTwice(size_t offset, std::string_view name) {
  return Fail(offset, "expected distinct field names, found \"", Printable{name}, "\" twice");
}

}  // namespace

KavError CheckFieldNames(const Source& src, const KavMatrixView& m, const Tag& names) {
  NameTable table;
  const auto noRoom = [&] {
    return Compose(kKavMemoryError, names.offset, "not enough memory to check the ", m.fieldCount,
                   " field names at byte offset ", names.offset);
  };
  if (m.fieldCount > 1 && !MakeNameTable(m.fieldCount, &table)) return noRoom();
  const size_t width = static_cast<size_t>(m.fieldNameLength);
  // The first pass checks the slots in order and the names of its share, and stops at the
  // first fault; later passes look for a name given twice only before the first fault found so
  // far, so the fault reported is the first in the file, as with a single pass.
  size_t limit = m.fieldCount;
  KavError fault;
  bool full = false;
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
    if (fault.kind == kKavOk && table.slots != nullptr && !full) {
      const Added added = AddName(&table, 0, m, name, f);
      if (added == Added::kTwice) fault = NameTwice(at, name);
      full = added == Added::kFull;
    }
    if (fault.kind != kKavOk) limit = f;
  }
  // A repeated name falls to the same pass however many passes there are, so a pass that
  // filled up is no loss: every pass is checked again, with twice as many.
  size_t firstPass = 1;
  for (int doublings = 0;; ++doublings) {
    if (full) {
      if (doublings == kMaxPassDoublings) return noRoom();
      table.passes *= 2;
      firstPass = 0;
      full = false;
    }
    for (size_t pass = firstPass; pass < table.passes && !full; ++pass) {
      ClearNameTable(&table);
      for (size_t f = 0; f < limit; ++f) {
        const std::string_view name = kav_FieldName(m, f);
        const Added added = AddName(&table, pass, m, name, f);
        if (added == Added::kFull) {
          full = true;
          break;
        }
        if (added == Added::kTwice) {
          fault = NameTwice(names.dataOffset + f * width, name);
          limit = f;
          break;
        }
      }
    }
    if (!full) return fault;
  }
}

}  // namespace kavreader

size_t kav_SetNameTableLimit(size_t slots) {
  const size_t previous = kavreader::maxNameTableSlots;
  kavreader::maxNameTableSlots = slots;
  return previous;
}
