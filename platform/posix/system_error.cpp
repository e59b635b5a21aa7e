/*
 * Turns errno into a readable reason and tells whether two descriptors refer to one file.
 */
#include "platform/posix/system_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quorlin {

std::string SystemReason(const std::string& what) {
  const int error = errno;  // taken before the allocations below may change it
  std::string reason = what;
  reason += ": ";
  reason += std::strerror(error);
  return reason;
}

bool SameFile(int first, int second) {
  if (first == second) return true;
  struct stat a {}, b {};
  // An inode number is unique only within its device, so both must match; a failed fstat gives
  // false.
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace quorlin
