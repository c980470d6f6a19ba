#include "platform/process.h"

#include <windows.h>

#include <malloc.h>
#include <bit>

namespace vorbelune {

std::size_t usableCpuCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  const int count = std::popcount(static_cast<unsigned long long>(process));
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// Sockets are handles, not descriptors: Windows sets no such limit.
std::optional<std::size_t> descriptorLimit() { return std::nullopt; }

void returnFreeMemory() {
  // The CRT heap decommits free pages of its own accord; this releases what
  // it still keeps of the process heap.
  _heapmin();
}

}  // namespace vorbelune
