// Pairing two files' variables by name for --compare: in step while the names agree, then
// through an index sorted by the names' hashes, or in bounded passes where two names share one.
#include "tools/kavdump/compare_pairs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr size_t kNoPartner = SIZE_MAX;

// The bytes a walk leaves in memory behind it before it hands them back.
constexpr size_t kReleaseStep = size_t{8} << 20;

// Hands the pages of a file back behind a walk through it, kReleaseStep bytes at a time.
struct Behind {
  const KavFileView& file;
  size_t from;
};

void Passed(Behind* behind, size_t at) {
  if (at - behind->from < kReleaseStep) return;
  kav_ReleasePages(behind->file, behind->from, at);
  behind->from = at;
}

// A name's hash: its bytes in words of 8, the last filled with zeros (a name holds no zero
// byte), each mixed in by steps that lose nothing, so that names of up to 8 bytes never share one.
uint64_t HashName(std::string_view name) {
  uint64_t hash = 0x9E3779B97F4A7C15u;
  size_t at = 0;
  do {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, std::min<size_t>(sizeof word, name.size() - at));
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9u;
    hash ^= hash >> 31;
    at += sizeof word;
  } while (at < name.size());
  return hash;
}

KdNameHash nameHash = HashName;

// A variable in its file's index: the hash of its name, and its ordinal among A's rest or its
// offset in B; either grows in the file's order.
struct Indexed {
  uint64_t hash;
  uint64_t at;
};

// Sorts the index by hash, keeping the file's order among equal hashes: a stable pass for each
// byte of the hashes from the lowest up deals the entries out by that byte. A pass in which all
// share the byte changes nothing and is left out.
void SortByHash(std::vector<Indexed>* index) {
  constexpr int kPasses = sizeof(uint64_t);
  constexpr size_t kValues = 256;
  std::vector<size_t> counts(kPasses * kValues);
  for (const Indexed& e : *index) {
    for (int pass = 0; pass < kPasses; ++pass) ++counts[pass * kValues + (e.hash >> (8 * pass) & 0xFF)];
  }
  std::vector<Indexed> dealt(index->size());
  for (int pass = 0; pass < kPasses && !index->empty(); ++pass) {
    size_t* const starts = &counts[pass * kValues];
    if (starts[index->front().hash >> (8 * pass) & 0xFF] == index->size()) continue;
    for (size_t value = 0, start = 0; value < kValues; ++value) start += std::exchange(starts[value], start);
    for (const Indexed& e : *index) dealt[starts[e.hash >> (8 * pass) & 0xFF]++] = e;
    index->swap(dealt);
  }
}

// The variables from `from` on, sorted by hash and, among those of one hash, in the file's order.
std::vector<Indexed> Index(const KavFileView& file, size_t from, size_t expected, bool ordinals) {
  std::vector<Indexed> index;
  index.reserve(expected);
  Behind behind{file, from};
  std::string_view name;
  size_t end = 0;
  for (size_t at = from; kav_MatrixNameAt(file, at, &name, &end); at = end) {
    index.push_back({nameHash(name), ordinals ? index.size() : at});
    Passed(&behind, end);
  }
  SortByHash(&index);
  return index;
}

// Which of B's variables from `from` on have a partner, a bit each: they start at least
// kKavMinMatrixSize bytes apart, so their offsets divided by it tell them apart.
struct Partnered {
  size_t from;
  std::vector<uint64_t> bits;
};

size_t BitOf(const Partnered& p, size_t offset) { return (offset - p.from) / kKavMinMatrixSize; }

void Mark(Partnered* p, size_t offset) {
  const size_t bit = BitOf(*p, offset);
  p->bits[bit / 64] |= uint64_t{1} << (bit % 64);
}

bool Marked(const Partnered& p, size_t offset) {
  const size_t bit = BitOf(p, offset);
  return (p.bits[bit / 64] >> (bit % 64) & 1) != 0;
}

// The partners of A's rest by the hashes of their names: the first of a hash in A with the
// first of it in B, and so on; B's offset for each of A's rest in A's order, and B's marked.
std::vector<size_t> PartnersByHash(const KavFileView& a, const KavFileView& b, size_t restA, size_t restB,
                                   size_t expectedA, size_t expectedB, Partnered* partnered) {
  const std::vector<Indexed> inA = Index(a, restA, expectedA, true);
  if (inA.empty()) return {};  // B's rest is B's alone
  const std::vector<Indexed> inB = Index(b, restB, expectedB, false);
  std::vector<size_t> partners(inA.size(), kNoPartner);
  for (size_t i = 0, j = 0; i < inA.size() && j < inB.size();) {
    if (inA[i].hash != inB[j].hash) {
      ++(inA[i].hash < inB[j].hash ? i : j);
      continue;
    }
    partners[inA[i].at] = inB[j].at;
    Mark(partnered, inB[j].at);
    ++i;
    ++j;
  }
  return partners;
}

// About 110 bytes of table a variable: some 28 MiB.
size_t chunkLimit = size_t{1} << 18;

constexpr uint32_t kNone = UINT32_MAX;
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

// A's variables from fromA on with their partners among B's rest, then B's rest that have none,
// matched in passes: each of A's finds its partner by its rank, which counts the variables of
// its name before it from restA on.
void PairInPasses(const KavFileView& a, const KavFileView& b, size_t restA, size_t fromA, size_t restB,
                  const KdVisitPair& visit) {
  KavMatrixView ma, mb;
  std::vector<Entry> entries;
  NameTable names;
  for (size_t pass = fromA; kav_MatrixAt(a, pass, &ma);) {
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

}  // namespace

size_t kd_SetPairChunk(size_t variables) {
  const size_t previous = chunkLimit;
  chunkLimit = variables;
  return previous;
}

KdNameHash kd_SetPairHash(KdNameHash hash) {
  const KdNameHash previous = nameHash;
  nameHash = hash;
  return previous;
}

void kd_PairVariables(const KavFileView& a, const KavFileView& b, const KdVisitPair& visit) {
  size_t atA = kKavHeaderSize, atB = kKavHeaderSize, inStep = 0;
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
    ++inStep;
  }
  const size_t restA = atA, restB = atB;
  const auto rest = [inStep](const KavFileView& file) {
    return file.variableCount > inStep ? file.variableCount - inStep : 0;
  };
  Partnered partnered{restB, std::vector<uint64_t>((b.size - restB) / kKavMinMatrixSize / 64 + 1)};
  std::vector<size_t> partners = PartnersByHash(a, b, restA, restB, rest(a), rest(b), &partnered);
  // Up to the first pair whose names differ, the pairs by hash are those by name and rank:
  // before it the pairs of each hash name the same names in both files, so that every name has
  // the same count in both, and a variable past the last pair of its hash has no partner. Such
  // a pair means that two names share a hash; the passes pair what follows it.
  Behind visited{a, restA};
  for (size_t n = 0; n < partners.size() && kav_MatrixAt(a, atA, &ma); atA = ma.end, ++n) {
    const bool paired = partners[n] != kNoPartner && kav_MatrixAt(b, partners[n], &mb);
    if (paired && mb.name != ma.name) {
      partners = std::vector<size_t>();
      partnered.bits = std::vector<uint64_t>();
      PairInPasses(a, b, restA, atA, restB, visit);
      return;
    }
    visit(&ma, paired ? &mb : nullptr);
    Passed(&visited, ma.end);
  }
  std::string_view name;
  for (size_t at = restB, end = 0; kav_MatrixNameAt(b, at, &name, &end); at = end) {
    if (!Marked(partnered, at) && kav_MatrixAt(b, at, &mb)) visit(nullptr, &mb);
  }
}
