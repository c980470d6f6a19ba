// What the process may use of the machine, and handing memory back to it: the
// few facts the HTTP server sizes itself by.
#pragma once

#include <cstddef>
#include <optional>

namespace vorbelune {

// How many CPUs this process may run on (its affinity), at least 1.
std::size_t usableCpuCount();

// How many descriptors the process may hold open at once; nothing where the
// system sets no such limit.
std::optional<std::size_t> descriptorLimit();

// Gives the heap's free pages back to the system, where the allocator keeps
// them for reuse otherwise; a burst's peak then stays resident no longer than
// the burst.
void returnFreeMemory();

}  // namespace vorbelune
