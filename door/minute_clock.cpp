/*
 * Turns the clock's ticks into a minute count that keeps rising past midnight, measured from the
 * day StartCall stores.
 */
#include "door/minute_clock.h"

#include <algorithm>

#include "door/text_items.h"

namespace quorlin {

void MinuteClock::StartCall() {
  const LocalDateTime now = clock_.Now();
  // Has to be set before MinuteOf runs, which counts midnights from this day.
  startDayNumber_ = now.dayNumber;
  state_.startMinute = MinuteOf(now);
  callStarted_ = true;
}

int16_t MinuteClock::MinuteOfDay() { return MinuteOf(clock_.Now()); }

int16_t MinuteClock::MinuteOf(const LocalDateTime& now) {
  state_.tickCount = int32_t(TicksSinceMidnight(now));
  // Tick 2184 on the day after the start gives 2184 / 1092 + 1440 = 1442; a clock set back to an
  // earlier day counts as no midnight.
  const int64_t midnights = std::max<int64_t>(0, now.dayNumber - startDayNumber_);
  const int64_t minute = state_.tickCount / 1092 + 1440 * midnights;  // whole minutes of 1092 ticks
  return ClampToInt16(double(minute));
}

}  // namespace quorlin
