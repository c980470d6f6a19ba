/* Writes all of `bytes` to `fd`, however many writes it takes; 0, or -1 on an
 * error. For the benchmarks' small C programs. */
#pragma once

#include <stddef.h>
#include <unistd.h>

static inline int write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) return -1;
    bytes += written;
    size -= (size_t)written;
  }
  return 0;
}
