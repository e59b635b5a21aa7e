/* What both floor doors do with the door directory's files before the greeting. */
#pragma once
#include <fcntl.h>
#include <unistd.h>

/* Reads the whole file once, as a door reads its control file and drop file. */
static inline void ReadOnce(const char* name) {
  char block[4096];
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) _exit(2);
  while (read(fd, block, sizeof block) > 0) {
  }
  close(fd);
}
