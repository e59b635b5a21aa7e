// The minute clock on its own: ticks since midnight, and minutes that count on past
// midnight from the call's start.
#include <gtest/gtest.h>

#include "door/minute_clock.h"
#include "doubles/scripted_call.h"

namespace quorlin::testing {
namespace {

TEST(MinuteClock, CountsMinutesFromTicksAndAddsADayForEachMidnightSinceTheStart) {
  struct Case {
    const char* name;
    int hour, minute, second;  // when the call starts
    int64_t laterMs;           // how long after the start the clock is read again
    int startMinute, laterMinute;
  } cases[] = {
      // 1092 ticks make a minute, as on the PC: minute 721 begins at 12:00:44.6.
      {"noon, minute 720 until 12:00:44", 12, 0, 0, 44000, 720, 720},
      {"noon, minute 721 from 12:00:45", 12, 0, 0, 45000, 720, 721},
      {"the last second of the day is minute 1440", 23, 59, 59, 0, 1440, 1440},
      {"across one midnight", 23, 50, 0, 20 * 60000, 1430, 1440 + 10},
      {"across two midnights", 23, 0, 0, 25 * 3600000LL, 1380, 2 * 1440},
      {"far beyond a 16-bit minute is held at its largest", 12, 0, 0, 30LL * 86400000, 720, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices services;
    services.clock.SetTime(2026, 12, 22, c.hour, c.minute, c.second);
    DoorState state;
    MinuteClock minutes(services.clock, state);
    EXPECT_FALSE(minutes.CallStarted());
    minutes.StartCall();
    EXPECT_TRUE(minutes.CallStarted());
    EXPECT_EQ(state.startMinute, c.startMinute);
    services.clock.Advance(c.laterMs);
    EXPECT_EQ(minutes.MinuteOfDay(), c.laterMinute);
  }
}

TEST(MinuteClock, LeavesTheTickCountOfItsLastReading) {
  FakeServices services;
  services.clock.SetTime(2026, 12, 22, 6, 0, 0);
  DoorState state;
  MinuteClock minutes(services.clock, state);
  minutes.StartCall();
  EXPECT_EQ(state.tickCount, 393260);  // 21600 s x 1 573 040 / 86 400
  services.clock.Advance(3600000);
  minutes.MinuteOfDay();
  EXPECT_EQ(state.tickCount, 458803);
}

}  // namespace
}  // namespace quorlin::testing
