#pragma once
// A test clock for waits that real signals wake. A sleep passes its time at once,
// but ends at the moment a planned event (a signal raised) comes; a sleep that the
// signal wake descriptor would end at once passes one millisecond and is counted, so
// that a wait which spins on a standing wake shows it.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>

#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace quorlin::testing {

// True when the signal wake descriptor would end a wait at once.
inline bool SignalWakeReadable() {
  pollfd watch{SignalWakeDescriptor(), POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

class SignalWakeClock : public Clock {
 public:
  LocalDateTime Now() override { return {}; }
  int64_t MonotonicMs() override { return nowMs; }
  uint32_t WaitForInput(std::span<const int>, int, int, int64_t timeoutMs) override {
    if (SignalWakeReadable()) {
      ++wokenAtOnce;
      nowMs += 1;
      return 0;
    }
    const int64_t until = nowMs + (timeoutMs < 0 ? 0 : timeoutMs);
    if (!events_.empty() && events_.front().first <= until) {
      nowMs = std::max(nowMs, events_.front().first);
      const std::function<void()> event = std::move(events_.front().second);
      events_.pop_front();
      event();
      return 0;
    }
    nowMs = until;
    return 0;
  }
  // Plans an event, later than those planned before.
  void At(int64_t ms, std::function<void()> event) { events_.emplace_back(ms, std::move(event)); }

  int64_t nowMs = 0;
  int wokenAtOnce = 0;  // sleeps that the wake descriptor ended at once

 private:
  std::deque<std::pair<int64_t, std::function<void()>>> events_;
};

// Runs the body in a child process with the door's signal handlers and the window
// change's wake installed (the flags signals set stay set for good): the body's result
// (0 to 255) is the child's exit status; -1 when the child did not exit by itself.
inline int InChildWithSignalHandlers(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    InstallSignalHandlers();
    WakeOnWindowChange();
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quorlin::testing
