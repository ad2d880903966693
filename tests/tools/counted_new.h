// Counts every allocation of the C++ library in a program that links counted_new.cpp, so that a
// test sees one where none may be: such an allocation throws std::bad_alloc when memory runs
// out.
#pragma once

#include <cstdint>

namespace kavtest {

// The calls of operator new and operator new[] so far.
[[nodiscard]] int64_t LibraryAllocations();

}  // namespace kavtest
