#pragma once
// The exclusive lock of a file that several nodes share (an open-file-description
// fcntl lock, which other board software and DOS emulators see too). Another process
// may hold it for good (a stopped node, an editor, a backup): the wait for it is
// bounded, and a signal that ends the call ends it at once.
#include <cstdint>
#include <functional>
#include <string>

namespace quorlin {

class Clock;

struct LockWait {
  static constexpr int64_t kDefaultLimitMs = 5000;
  Clock* clock = nullptr;  // the clock the wait runs on; nullptr: the system's
  int64_t limitMs = kDefaultLimitMs;
  // True when the call is ending (a hangup or a signal that ends it): the wait stops.
  std::function<bool()> ending;
  // Told once, when the lock is found held, with its holder as the system names it.
  std::function<void(const std::string& holder)> held;
};

// Locks the whole open file for writing. False, with the reason ("cannot lock
// Quorlin.Log: held by process 4242 (vi) for 5 seconds"), when another process
// still holds it at the end of the wait, or the call ended during it.
bool LockWholeFile(int descriptor, const std::string& path, const LockWait& wait, std::string& reason);

// Who holds a lock on the open file: "process 4242 (vi)"; "another process" where
// the system does not say.
std::string LockHolder(int descriptor);

}  // namespace quorlin
