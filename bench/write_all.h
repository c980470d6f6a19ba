/* Writes all of `bytes` to `fd`, however many writes it takes; 0, or -1 on an
 * error. For the benchmarks' small C programs. */
#pragma once

#include <fcntl.h>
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

/* Flushes the folder at `path`, its names, to the disk, as a save must after
 * its rename for the rename to survive a power cut; 0, or -1 on an error. */
static inline int sync_folder(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int failed = fsync(fd) != 0;
  return close(fd) != 0 || failed ? -1 : 0;
}
