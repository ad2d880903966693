// Pairing the variables of two files by name for --compare, in memory that does not grow with
// the number of variables.
#pragma once

#include <cstddef>
#include <functional>

#include "tools/kavreader/kav_reader.h"

// One pair, or a variable of one file alone (the other null).
using KdVisitPair = std::function<void(const KavMatrixView* a, const KavMatrixView* b)>;

// Calls visit for each of A's variables in A's order, with its partner in B or null, then for
// each of B's variables that has none, in B's order, with null for A. A variable's partner has
// its name and the same rank among the variables of that name (the first with the first, ...).
// While both files list the same names in step nothing is kept; past the first name that differs
// the rest is matched in passes over at most a fixed number of variables at a time.
void kd_PairVariables(const KavFileView& a, const KavFileView& b, const KdVisitPair& visit);

// The most variables one pass matches; returns the previous limit. For tests, which make the
// passes show on small files.
size_t kd_SetPairChunk(size_t variables);
