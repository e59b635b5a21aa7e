// The sysop keys on their own: which key runs which handler, and what waits for the
// key readers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "doubles/door_parts.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kF8 = "\0\x42"s, kF10 = "\0\x44"s, kUp = "\0\x48"s, kDown = "\0\x50"s, kAltD = "\0\x20"s,
                  kLeftArrow = "\0\x4b"s;

// A call with an hour left, one minute a time key.
struct SysopKeyParts : SysopDoorParts {
  SysopKeyParts() { StartCall(60); }
};

TEST(SysopKeys, DispatchRunsTheHotkeysHandlersAndQueuesEveryOtherKey) {
  struct Case {
    const char* name;
    std::string key;
    std::string queued;  // what the key readers then find
    int minutesAdded;
    int shells;
    std::optional<CallEnd> ended;
  } cases[] = {
      {"a letter", "a", "a", 0, 0, std::nullopt},
      {"an extended key without a handler", kLeftArrow, kLeftArrow, 0, 0, std::nullopt},
      {"F8 is an Escape", kF8, "\x1b", 0, 0, std::nullopt},
      {"cursor up adds a minute", kUp, "", 1, 0, std::nullopt},
      {"cursor down takes one", kDown, "", -1, 0, std::nullopt},
      {"Alt-D runs the shell", kAltD, "", 0, 1, std::nullopt},
      {"F10 returns to the board", kF10, "", 0, 0, CallEnd::kSysopReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysopKeyParts parts;
    const int endMinute = parts.state.endMinute;
    try {
      parts.sysopKeys.Dispatch(c.key);
    } catch (const ProgramEnd&) {
    }
    EXPECT_EQ(parts.control.ended, c.ended);
    EXPECT_EQ(parts.keys.PopLocalKey(), c.queued);
    EXPECT_EQ(parts.state.endMinute - endMinute, c.minutesAdded);
    EXPECT_EQ(parts.programs.shells, c.shells);
  }
}

TEST(SysopKeys, CursorDownWithNoMinuteToTakeEndsTheCall) {
  SysopKeyParts parts;
  parts.state.endMinute = 1;
  EXPECT_THROW(parts.sysopKeys.Dispatch(kDown), ProgramEnd);
  EXPECT_EQ(parts.control.ended, CallEnd::kTimeLimit);
  EXPECT_EQ(parts.state.endMinute, 1);
}

}  // namespace
}  // namespace quorlin::testing
