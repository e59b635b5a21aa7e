#pragma once
// The clock the door runs on: local wall time for dates and the BIOS-style tick
// count, a monotonic clock for deadlines, and the door's blocking wait on it.
#include <cstdint>
#include <span>

namespace quorlin {

struct LocalDateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int64_t dayNumber = 0;  // days since 1970-01-01 in local time; counts midnights
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  virtual int64_t MonotonicMs() = 0;
  // The wait of platform/time/wait.h, on this clock: a test clock moves its time
  // there instead of sleeping.
  virtual uint32_t WaitForInput(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                                int64_t timeoutMs) = 0;
};

// Timer ticks since local midnight, as the PC counted them: 1 573 040 a day.
uint32_t TicksSinceMidnight(const LocalDateTime& time);

// The machine's clocks. With a time scale of N the monotonic clock, and so every
// pause, deadline and timer on it, runs N times as fast as the machine's (the tests'
// door sits through no pause); the wall clock keeps true time at any scale.
class SystemClock : public Clock {
 public:
  explicit SystemClock(int64_t timeScale = 1);
  LocalDateTime Now() override;
  int64_t MonotonicMs() override;
  uint32_t WaitForInput(std::span<const int> descriptors, int hangupDescriptor, int writableDescriptor,
                        int64_t timeoutMs) override;

 private:
  int64_t timeScale_;
  int64_t originMs_;  // the machine's monotonic time when this clock began
};

}  // namespace quorlin
