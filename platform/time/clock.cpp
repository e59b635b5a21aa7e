#include "platform/time/clock.h"

#include <malloc.h>
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "platform/time/signals.h"

namespace quorlin {

uint32_t TicksSinceMidnight(const LocalDateTime& time) {
  const uint64_t msSinceMidnight =
      ((uint64_t(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  return uint32_t(msSinceMidnight * 1573040 / 86400000);
}

LocalDateTime SystemClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalDateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  result.millisecond = int(now.tv_nsec / 1000000);
  result.dayNumber = (int64_t(now.tv_sec) + local.tm_gmtoff) / 86400;
  return result;
}

int64_t SystemClock::MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

// A node waits most of its life: before its first wait that may block, the heap pages
// that start-up used and freed (file and directory buffers) go back to the system.
void ReturnFreedMemoryOnce(int64_t timeoutMs) {
  static bool returned = false;
  if (returned || timeoutMs <= 0) return;
  returned = true;
  malloc_trim(0);
}

}  // namespace

uint32_t SystemClock::WaitForInput(std::span<const int> descriptors, int hangupDescriptor, int64_t timeoutMs) {
  std::vector<pollfd> watched;
  std::vector<size_t> indexOf;  // the place in descriptors of each watched one
  for (size_t index = 0; index < descriptors.size(); ++index) {
    if (descriptors[index] < 0) continue;
    watched.push_back({descriptors[index], POLLIN, 0});
    indexOf.push_back(index);
  }
  // A hangup, an error, or a socket peer that closed; not what there is to read.
  if (hangupDescriptor >= 0) watched.push_back({hangupDescriptor, POLLRDHUP, 0});
  const int signalDescriptor = SignalWakeDescriptor();
  if (signalDescriptor >= 0) watched.push_back({signalDescriptor, POLLIN, 0});
  if (timeoutMs < 0) timeoutMs = 0;
  if (timeoutMs > 24 * 3600 * 1000) timeoutMs = 24 * 3600 * 1000;
  ReturnFreedMemoryOnce(timeoutMs);
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const int64_t remaining = deadline - MonotonicMs();
    const int ready = poll(watched.data(), watched.size(), int(remaining < 0 ? 0 : remaining));
    if (ready < 0 && errno == EINTR && !SignalPending()) continue;
    if (ready < 0) return ~0u;  // nothing is known: everything may be ready
    uint32_t readable = 0;
    for (size_t at = 0; at < indexOf.size(); ++at) {
      if (watched[at].revents != 0 && indexOf[at] < 32) readable |= 1u << indexOf[at];
    }
    return readable;
  }
}

}  // namespace quorlin
