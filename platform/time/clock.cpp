#include "platform/time/clock.h"

#include <malloc.h>
#include <time.h>

#include "platform/time/wait.h"

namespace quorlin {

uint32_t TicksSinceMidnight(const LocalDateTime& time) {
  const int64_t msSinceMidnight =
      ((int64_t{time.hour} * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  return uint32_t(msSinceMidnight * 1573040 / 86400000);
}

namespace {

int64_t MachineMonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A node waits most of its life: before its first wait that may block, the heap pages
// that start-up used and freed (file and directory buffers) go back to the system.
void ReturnFreedMemoryOnce(int64_t timeoutMs) {
  static bool returned = false;
  if (returned || timeoutMs <= 0) return;
  returned = true;
  malloc_trim(0);
}

}  // namespace

SystemClock::SystemClock(int64_t timeScale)
    : timeScale_(timeScale < 1 ? 1 : timeScale), originMs_(MachineMonotonicMs()) {}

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

int64_t SystemClock::MonotonicMs() { return originMs_ + (MachineMonotonicMs() - originMs_) * timeScale_; }

uint32_t SystemClock::WaitForInput(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                                   int64_t timeoutMs) {
  ReturnFreedMemoryOnce(timeoutMs);
  // Rounded up: a wait never ends before its time on this clock.
  return WaitForDescriptors(descriptors, hangupDescriptor, writableDescriptor,
                            (timeoutMs + timeScale_ - 1) / timeScale_);
}

}  // namespace quorlin
