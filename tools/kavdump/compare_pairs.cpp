// Pairing two files' variables by name for --compare: in step while the names agree, then in
// bounded passes.
#include "tools/kavdump/compare_pairs.h"

#include <cstdint>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// About 110 bytes of table a variable: some 28 MiB.
size_t chunkLimit = size_t{1} << 18;

constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kNoPartner = SIZE_MAX;
constexpr size_t kFileEnd = SIZE_MAX;

// A variable of the pass, where its partner is in the other file, and the next variable of the
// pass with the same name.
struct Entry {
  size_t offset;
  size_t partner;
  uint32_t nextSame;
};

// What a pass knows of one name: how often it came before the pass in the pass's own file,
// how often in the other file so far, and the pass's variables of that name as a list.
struct NameCount {
  uint64_t before = 0;
  uint64_t other = 0;
  uint32_t first = kNone;
  uint32_t last = kNone;
  uint32_t cursor = kNone;  // the next of the list to be paired
};

using NameTable = std::unordered_map<std::string_view, NameCount>;

// Up to chunkLimit variables from *at on, listed in entries and by name; *at moves past them.
void CollectPass(const KavFileView& file, size_t* at, std::vector<Entry>* entries, NameTable* names) {
  entries->clear();
  names->clear();
  KavMatrixView m;
  while (entries->size() < chunkLimit && kav_MatrixAt(file, *at, &m)) {
    const auto index = static_cast<uint32_t>(entries->size());
    entries->push_back({*at, kNoPartner, kNone});
    NameCount& count = (*names)[m.name];
    if (count.first == kNone) {
      count.first = count.cursor = index;
    } else {
      (*entries)[count.last].nextSame = index;
    }
    count.last = index;
    *at = m.end;
  }
}

// Counts in field the variables from `from` up to `to` whose names the table holds.
void CountNames(const KavFileView& file, size_t from, size_t to, NameTable* names,
                uint64_t NameCount::*field) {
  KavMatrixView m;
  for (size_t at = from; at != to && kav_MatrixAt(file, at, &m); at = m.end) {
    const auto found = names->find(m.name);
    if (found != names->end()) ++(found->second.*field);
  }
}

}  // namespace

size_t kd_SetPairChunk(size_t variables) {
  const size_t previous = chunkLimit;
  chunkLimit = variables;
  return previous;
}

void kd_PairVariables(const KavFileView& a, const KavFileView& b, const KdVisitPair& visit) {
  size_t atA = kKavHeaderSize, atB = kKavHeaderSize;
  KavMatrixView ma, mb;
  // Two runs of one program list the same variables in the same order.
  while (true) {
    const bool hasA = kav_MatrixAt(a, atA, &ma);
    const bool hasB = kav_MatrixAt(b, atB, &mb);
    if (!hasA && !hasB) return;
    if (!hasA || !hasB || ma.name != mb.name) break;
    visit(&ma, &mb);
    atA = ma.end;
    atB = mb.end;
  }
  const size_t restA = atA, restB = atB;
  std::vector<Entry> entries;
  NameTable names;
  // A's variables in passes: each finds its partner among B's rest by its rank, which counts
  // the variables of its name before it in A.
  for (size_t pass = restA; kav_MatrixAt(a, pass, &ma);) {
    const size_t start = pass;
    CollectPass(a, &pass, &entries, &names);
    CountNames(a, restA, start, &names, &NameCount::before);
    for (size_t at = restB; kav_MatrixAt(b, at, &mb); at = mb.end) {
      const auto found = names.find(mb.name);
      if (found == names.end()) continue;
      NameCount& count = found->second;
      const uint64_t rank = count.other++;
      if (rank < count.before || count.cursor == kNone) continue;
      entries[count.cursor].partner = at;
      count.cursor = entries[count.cursor].nextSame;
    }
    for (const Entry& entry : entries) {
      if (!kav_MatrixAt(a, entry.offset, &ma)) continue;
      const bool paired = entry.partner != kNoPartner && kav_MatrixAt(b, entry.partner, &mb);
      visit(&ma, paired ? &mb : nullptr);
    }
  }
  // B's variables without a partner: those whose rank among their name is past A's count of it.
  for (size_t pass = restB; kav_MatrixAt(b, pass, &mb);) {
    const size_t start = pass;
    CollectPass(b, &pass, &entries, &names);
    CountNames(b, restB, start, &names, &NameCount::before);
    CountNames(a, restA, kFileEnd, &names, &NameCount::other);
    for (const auto& [name, count] : names) {
      uint64_t rank = count.before;
      for (uint32_t e = count.first; e != kNone && rank < count.other; e = entries[e].nextSame, ++rank) {
        entries[e].partner = entries[e].offset;  // it has a partner; where, the pass need not know
      }
    }
    for (const Entry& entry : entries) {
      if (entry.partner == kNoPartner && kav_MatrixAt(b, entry.offset, &mb)) visit(nullptr, &mb);
    }
  }
}
