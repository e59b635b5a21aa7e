#pragma once
// The minute clock: the tick count since midnight and the minute of the day, which
// goes on counting past midnight (1440 a midnight since the call started), so that
// the minutes left and the time limit stay true.
#include <cstdint>

#include "door/door_state.h"
#include "platform/time/clock.h"

namespace quorlin {

class MinuteClock {
 public:
  MinuteClock(Clock& clock, DoorState& state) : clock_(clock), state_(state) {}

  // The call starts now: startMinute, and the day from which midnights count.
  void StartCall();
  bool CallStarted() const { return callStarted_; }
  // Leaves the tick count in tickCount.
  int16_t MinuteOfDay();

 private:
  int16_t MinuteOf(const LocalDateTime& now);

  Clock& clock_;
  DoorState& state_;
  int64_t startDayNumber_ = 0;
  bool callStarted_ = false;
};

}  // namespace quorlin
