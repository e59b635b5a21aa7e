// The event model on its own: when it services the sysop's keys, the minute's
// redraw of the status rows, and the signals that end the call.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "doubles/door_parts.h"
#include "doubles/signal_wake_clock.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kUp = "\0\x48"s;

// A remote call with an hour left and a sysop at the console.
struct EventParts : EventDoorParts {
  EventParts() {
    consoleChoice.Choose(Platform::CallerOnStdio::kNo);
    StartCall(60);
  }
};

TEST(EventModel, ServicesTheSysopsKeysOnlyWhileArmed) {
  EventParts parts;
  const int endMinute = parts.state.endMinute;
  parts.script.sysopKeys = {kUp};
  parts.events.Service();
  EXPECT_EQ(parts.state.endMinute, endMinute) << "before InitDoor arms it";
  parts.events.Arm();
  parts.events.Service();
  EXPECT_EQ(parts.state.endMinute, endMinute + 1);
  parts.events.Disarm();
  parts.script.sysopKeys = {kUp, "a"};
  parts.events.Service();
  EXPECT_EQ(parts.state.endMinute, endMinute + 1) << "once the call closes";
  EXPECT_EQ(parts.keys.PopLocalKey(), "");
}

TEST(EventModel, RedrawsTheStatusRowsWhenEachMinuteIsUp) {
  EventParts parts;
  parts.state.doorName = "Quorlin";
  parts.events.Arm();
  parts.clock.Advance(EventModel::kTimerMs - 1);
  parts.events.Service();
  EXPECT_EQ(parts.screen.RowText(25), std::string(80, ' '));
  parts.clock.Advance(1);
  parts.events.Service();
  EXPECT_EQ(parts.screen.RowText(25).substr(0, 30), " [F7] Chat -|- [F10] Return to");
  EXPECT_EQ(parts.screen.RowText(25).substr(73), "    59 ") << "a minute of the hour has gone";
}

TEST(EventModel, SignalsAndAHangupEndTheCall) {
  struct Case {
    const char* name;
    bool local, terminate, hangup;
    CallEnd end;
  } cases[] = {
      {"terminate", false, true, false, CallEnd::kSignal},
      {"hangup with a caller on line", false, false, true, CallEnd::kLostCarrier},
      {"hangup in local mode", true, false, true, CallEnd::kSignal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventParts parts;
    parts.state.localMode = c.local;
    parts.events.Arm();
    parts.signals.terminate = c.terminate;
    parts.signals.hangup = c.hangup;
    EXPECT_THROW(parts.events.Service(), ProgramEnd);
    EXPECT_EQ(parts.control.ended, c.end);
  }
}

// With the sysop's keys out of room the console is not read, so a window change
// waits for it with the keys: a pause then sleeps on after the change has woken it
// once, where each of its waits would wake at once. Real signal handlers, so in a
// child of its own.
TEST(EventModel, AWindowChangeWaitsWithTheSysopsKeysWhileTheyHaveNoRoom) {
  const int seen = InChildWithSignalHandlers([] {
    EventParts parts;
    SignalWakeClock clock;
    EventModel events{parts.state,         parts.screen, parts.fossil, clock,           parts.signals,
                      parts.consoleChoice, parts.writer, parts.keys,   parts.sysopKeys, parts.control};
    events.Arm();
    while (parts.keys.TakesLocalKeys()) parts.keys.QueueLocalKey("a");
    clock.At(500, [] { raise(SIGWINCH); });
    events.Pause(2000);
    const bool pausedWhole = clock.nowMs == 2000;
    const bool keptForConsole = TakeWindowChange();
    return (pausedWhole ? 1 : 0) | (clock.wokenAtOnce == 0 ? 2 : 0) | (keptForConsole ? 4 : 0);
  });
  EXPECT_EQ(seen, 1 | 2 | 4);
}

}  // namespace
}  // namespace quorlin::testing
