#include "platform/process.h"

#include <sched.h>
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorbelune {

std::size_t usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

std::optional<std::size_t> descriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void returnFreeMemory() {
#if defined(__GLIBC__)
  // glibc hands back only the top of the main heap by itself; freed pages in
  // the middle of it, and in the other threads' arenas, stay until asked for.
  malloc_trim(0);
#endif
}

}  // namespace vorbelune
