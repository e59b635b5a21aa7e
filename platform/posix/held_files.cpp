/*
 * Keeps a list of descriptors together with the device and inode each had when remembered, and
 * later cuts them off from those files. Remember fills the list, and LetGo compares the identities
 * again before it touches a descriptor.
 */
#include "platform/posix/held_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/unique_fd.h"

namespace quorlin {
namespace {

bool SameFileAs(int descriptor, dev_t device, ino_t inode) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace

void HeldFiles::Remember(int descriptor) {
  struct stat status {};
  // A number already held is skipped, so it is listed once.
  if (descriptor < 0 || Holds(descriptor) || fstat(descriptor, &status) != 0) return;
  held_.push_back({descriptor, status.st_dev, status.st_ino});
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // If descriptor 5 is also standard input and output, then 5, 0 and 1 are all held.
    if (!Holds(standard) && SameFileAs(standard, status.st_dev, status.st_ino)) {
      held_.push_back({standard, status.st_dev, status.st_ino});
    }
  }
}

bool HeldFiles::Holds(int descriptor) const {
  return std::any_of(held_.begin(), held_.end(), [descriptor](const Held& held) { return held.descriptor == descriptor; });
}

void HeldFiles::LetGo() {
  const UniqueFd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
  for (const Held& held : held_) {
    // A descriptor the line closed itself, or that now stands for another file, is left alone.
    if (!SameFileAs(held.descriptor, held.device, held.inode)) continue;
    // dup2 swaps the file in one step, so the number is not free for an unrelated open to take.
    // Closing is the fallback.
    if (!nothing || dup2(nothing.Get(), held.descriptor) < 0) close(held.descriptor);
  }
  held_.clear();
}

}  // namespace quorlin
