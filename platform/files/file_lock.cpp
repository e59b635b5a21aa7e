#include "platform/files/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files/text_file.h"
#include "platform/posix/system_error.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"
#include "platform/time/wait.h"

namespace quorlin {
namespace {

// Another node holds the lock for a moment only: it is looked for again soon, then
// less and less often.
constexpr int64_t kFirstLookMs = 1;
constexpr int64_t kLongestLookMs = 100;

bool TryLock(int descriptor) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int result;
  do {
    result = fcntl(descriptor, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool HeldElsewhere(int error) { return error == EAGAIN || error == EACCES; }

// Read as every small file is (text_file.h): the door links no iostreams, whose
// locale machinery would more than double the program every node maps.
std::string ProcFile(const std::string& path) {
  constexpr size_t kMostProcFileBytes = 1024 * 1024;  // a descriptor's locks, a process's name
  std::string contents, reason;
  return ReadWholeFile(path, kMostProcFileBytes, contents, reason) ? contents : "";
}

std::string ProcessText(pid_t pid) {
  std::string name = ProcFile("/proc/" + std::to_string(pid) + "/comm");
  name = name.substr(0, name.find('\n'));
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

// How /proc names the file in a lock's line: "fe:00:10961031".
std::string LockedFileKey(const struct stat& file) {
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%lu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  return key;
}

bool DescriptorHoldsLockOn(const std::string& fdinfoPath, const std::string& key) {
  for (const std::string& line : SplitTextLines(ProcFile(fdinfoPath))) {
    if (line.starts_with("lock:") && line.find(" " + key + " ") != std::string::npos) return true;
  }
  return false;
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// An open-file-description lock names no process; the descriptor that holds it is
// listed, lock and all, among its process's descriptors.
pid_t OpenFileLockHolder(const struct stat& file) {
  const std::string key = LockedFileKey(file);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return 0;
  pid_t holder = 0;
  while (const dirent* process = readdir(processes)) {
    if (!AllDigits(process->d_name)) continue;
    const std::string fdinfo = std::string("/proc/") + process->d_name + "/fdinfo";
    DIR* descriptors = opendir(fdinfo.c_str());
    if (descriptors == nullptr) continue;  // gone, or another user's
    while (const dirent* descriptor = readdir(descriptors)) {
      if (AllDigits(descriptor->d_name) && DescriptorHoldsLockOn(fdinfo + "/" + descriptor->d_name, key)) {
        holder = pid_t(std::stol(process->d_name));
        break;
      }
    }
    closedir(descriptors);
    if (holder != 0) break;
  }
  closedir(processes);
  return holder;
}

int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Seconds(int64_t milliseconds) {
  const int64_t seconds = milliseconds / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string LockHolder(int descriptor) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // A classic process lock names its process; an open-file-description lock does not.
  if (fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) {
    return ProcessText(probe.l_pid);
  }
  struct stat file {};
  if (fstat(descriptor, &file) == 0) {
    if (const pid_t holder = OpenFileLockHolder(file); holder > 0) return ProcessText(holder);
  }
  return "another process";
}

bool LockWholeFile(int descriptor, const std::string& path, const LockWait& wait, std::string& reason) {
  if (TryLock(descriptor)) return true;
  if (!HeldElsewhere(errno)) {
    reason = SystemReason("cannot lock " + path);
    return false;
  }
  const auto now = [&wait] { return wait.clock ? wait.clock->MonotonicMs() : MonotonicNowMs(); };
  std::string holder = LockHolder(descriptor);
  if (wait.held) wait.held(holder);
  const int64_t deadline = now() + wait.limitMs;
  int64_t look = kFirstLookMs;
  // A window change must not keep waking the wait: it would spin until the bound.
  WindowChangeHold windowChange;
  for (;;) {
    if (wait.ending && wait.ending()) {
      reason = "cannot lock " + path + ": held by " + holder + " when the call ended";
      return false;
    }
    const int64_t left = deadline - now();
    if (left <= 0) break;
    // The signals that end the call cut the wait short.
    const int64_t step = std::min(left, look);
    if (wait.clock) {
      wait.clock->WaitForInput({}, -1, -1, step);
    } else {
      WaitForDescriptors({}, -1, -1, step);
    }
    windowChange.AfterSleep();
    look = std::min(look * 2, kLongestLookMs);
    if (TryLock(descriptor)) return true;
    if (!HeldElsewhere(errno)) {
      reason = SystemReason("cannot lock " + path);
      return false;
    }
  }
  holder = LockHolder(descriptor);
  reason = "cannot lock " + path + ": held by " + holder + " for " + Seconds(wait.limitMs);
  return false;
}

}  // namespace quorlin
