// Counts the heap allocations that the calling thread makes while counting is on.
// Linked into a program, the definitions take the place of the C library's for
// every shared library in the process, libqm384 and libstdc++ among them.
#pragma once

#include <cstddef>

namespace bench {

void count_allocations(bool on);
std::size_t allocations_counted();

} // namespace bench
