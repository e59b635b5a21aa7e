#pragma once
// What kind of file a mode says, for the sysop: "a regular file", "a FIFO", ...
#include <sys/stat.h>

namespace quorlin {

inline const char* FileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "no file";
}

}  // namespace quorlin
