/*
 * Chooses, makes, checks, locks and removes the directory that holds the node sockets. The user's
 * runtime directory is preferred; the fallback in the door directory is marked for removal once
 * empty. The lock is an flock on the directory itself: shared while a socket is made, exclusive
 * for removal, so the directory cannot vanish under a door that holds it. A lock may still be won
 * on a directory already removed, so it counts only after the path is found to name the same one.
 */
#include "platform/monitoring/node_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>

#include "platform/posix/system_error.h"

namespace quorlin {
namespace {

// lstat does not follow a symbolic link, so a link to a private directory fails the directory
// test.
bool OwnPrivateDirectory(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && IsPrivateDirectory(status) && status.st_uid == geteuid();
}

int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Never blocks in flock: a door stopped while it holds the lock must not hold up others.
bool LockWithPatience(int descriptor, int lock, int64_t patienceMs) {
  const int64_t giveUpMs = MonotonicNowMs() + patienceMs;
  // The first try comes before the clock is looked at, so a patience of 0 means one attempt. Only
  // a lock held elsewhere is retried, about every millisecond; another error ends it at once.
  while (flock(descriptor, lock | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || MonotonicNowMs() >= giveUpMs) return false;
    usleep(1000);
  }
  return true;
}

}  // namespace

bool IsPrivateDirectory(const struct stat& status) {
  // No permission bit may be set for group or others: 0700 passes, 0750 leaves 050 and fails.
  return S_ISDIR(status.st_mode) && (status.st_mode & 077) == 0;
}

UniqueFd OpenNodeDirectory(const std::string& directory) {
  // Close-on-exec matters for the lock as well: flock belongs to the open file, so a program
  // started with the descriptor would keep it locked.
  return UniqueFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd OpenLockedNodeDirectory(const std::string& directory, int lock, std::string& reason,
                                 int64_t patienceMs) {
  UniqueFd descriptor = OpenNodeDirectory(directory);
  if (!descriptor) {
    reason = SystemReason(directory);
    return descriptor;
  }
  struct stat opened {}, named {};
  // The comparison must follow the lock: during the wait another door may have removed the
  // directory and a new one may bear its name, which shows as a different inode. Returning an
  // empty descriptor closes this one and drops its lock.
  if (!LockWithPatience(descriptor.Get(), lock, patienceMs) || fstat(descriptor.Get(), &opened) != 0 ||
      lstat(directory.c_str(), &named) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
      !IsPrivateDirectory(opened) || opened.st_uid != geteuid()) {
    reason = directory + ": removed or changed meanwhile";
    return UniqueFd();
  }
  return descriptor;
}

std::string RuntimeNodeDirectory() {
  // A runtime directory that is missing, or not the user's private one, is passed over.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && runtime[0] == '/' && OwnPrivateDirectory(runtime) ? runtime : "";
  if (base.empty()) {
    const std::string own = "/run/user/" + std::to_string(geteuid());
    if (OwnPrivateDirectory(own)) base = own;
  }
  if (base.empty()) return "";
  if (base.back() != '/') base += '/';
  return base + "quorlin";
}

NodeSocketPlace ChooseNodeSocketPlace() {
  const std::string runtime = RuntimeNodeDirectory();
  if (!runtime.empty()) return {runtime, false};
  // Named in full, so that what the sysop reads of it says which door directory.
  char doorDirectory[PATH_MAX];
  if (getcwd(doorDirectory, sizeof doorDirectory) == nullptr) return {".quorlin", true};
  const std::string base = doorDirectory;
  // In the root directory this gives "/.quorlin", not "//.quorlin".
  return {(base == "/" ? "" : base) + "/.quorlin", true};
}

bool PrepareNodeDirectory(const std::string& directory, std::string& reason) {
  // A directory that already exists is no failure here; the checks below decide whether it will
  // do.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = SystemReason(directory);
    return false;
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) {
    reason = SystemReason(directory);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    reason = directory + ": not a directory";
  } else if (status.st_uid != geteuid()) {
    reason = directory + ": owned by another user";
  } else if ((status.st_mode & 077) != 0) {
    // The mode is spelled out as three octal digits, so 0755 reads "755".
    reason = directory + ": open to other users (mode " + std::to_string((status.st_mode >> 6) & 7) +
             std::to_string((status.st_mode >> 3) & 7) + std::to_string(status.st_mode & 7) + ")";
  } else {
    return true;
  }
  return false;
}

std::optional<uid_t> TrustedDirectoryOwner(const std::string& directory) {
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0 || !IsPrivateDirectory(status)) return std::nullopt;
  // Root may accept another user's directory, and so gets the owner back rather than a plain yes.
  if (status.st_uid != geteuid() && geteuid() != 0) return std::nullopt;
  return status.st_uid;
}

void RemoveNodeDirectoryIfUnused(const std::string& directory) {
  std::string reason;
  const UniqueFd descriptor = OpenLockedNodeDirectory(directory, LOCK_EX | LOCK_NB, reason);
  if (!descriptor) return;  // another door is making its socket there
  // The descriptor lives to the end of the function, so the exclusive lock covers the removal.
  rmdir(directory.c_str());  // fails while other nodes' sockets are in it
}

}  // namespace quorlin
