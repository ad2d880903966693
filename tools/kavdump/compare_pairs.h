// Pairing the variables of two files by name for --compare, in time near-linear in the number of
// variables and in memory within the two files' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "tools/kavreader/kav_reader.h"

// One pair, or a variable of one file alone (the other null).
using KdVisitPair = std::function<void(const KavMatrixView* a, const KavMatrixView* b)>;

// Calls visit for each of A's variables in A's order, with its partner in B or null, then for
// each of B's variables that has none, in B's order, with null for A. A variable's partner has
// its name and the same rank among the variables of that name (the first with the first, ...).
// While both files list the same names in step nothing is kept. Past the first name that
// differs, the rest is paired through an index of 16 bytes a variable, sorted by the hash of
// its name, and the pages of both files are handed back behind each walk so that the index
// takes their place. Should two names share a hash, what follows the first pair that joins
// them is matched in passes over at most a fixed number of variables at a time instead.
void kd_PairVariables(const KavFileView& a, const KavFileView& b, const KdVisitPair& visit);

// The most variables one pass matches; returns the previous limit. For tests, which make the
// passes show on small files.
size_t kd_SetPairChunk(size_t variables);

// The hash the pairing gives a name; returns the previous one. For tests, which make names
// share a hash.
using KdNameHash = uint64_t (*)(std::string_view name);
KdNameHash kd_SetPairHash(KdNameHash hash);
