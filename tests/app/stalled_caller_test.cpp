// A caller who stops taking the door's output (a socket whose window is shut, a pty
// whose output is stopped) holds the door in a wait like any other: the sysop's keys,
// the time limit and the inactivity limit end the call from it, the end's own words
// are dropped, and the record says so.
#include <gtest/gtest.h>

#include <string>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kF10 = "\0\x44"s;

TEST(StalledCaller, EndsAtTheLimitOnF10OrWhenIdleWithoutWaitingForTheLine) {
  struct Case {
    const char* name;
    std::string minutes;  // the caller's time
    bool sysopReturns;    // F10 a few seconds into the wait
    std::string end;      // how the record says the call ended
    std::string minutesTaken;
  } cases[] = {
      {"the time limit", "1", false, "time limit", "1 minute"},
      {"the sysop's F10", "60", true, "F10", "0 minutes"},
      // From the caller's last key, as in a key wait.
      {"the inactivity limit", "60", false, "inactivity", "3 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", c.minutes));
    // The caller saves, stops reading at the download question, and answers it
    // still: the farewell then meets a line that takes nothing.
    call.script.CallerTypes("Held up\r\rs");
    call.script.Then([&call] { call.script.callerStopsReading = true; }).Caller("n");
    if (c.sysopReturns) call.script.Sysop(kF10, 5000);
    EXPECT_EQ(call.RunApp(), 0);
    const std::string sent = call.lineState.sent;
    EXPECT_EQ(sent.find("Would you like to download"), std::string::npos) << "taken before the caller stopped";
    EXPECT_TRUE(sent.ends_with(" Done!")) << Visible(sent);
    EXPECT_NE(call.directory.Read("Quorlin.Log").find("\r\n\r\nHeld up\r\n"), std::string::npos);
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    const std::string& record = call.systemLog.entries[0].line;
    EXPECT_NE(record.find(": Carol Jones; " + c.end + ", the line took no more output ("), std::string::npos)
        << record;
    EXPECT_TRUE(record.ends_with(" bytes dropped); message saved, 1 line; no download; " + c.minutesTaken))
        << record;
  }
}

// A caller who reads again is sent everything, and the call goes on.
TEST(StalledCaller, WhatWaitedGoesOutOnceTheCallerReadsAgain) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  call.script.CallerTypes("Held up\r\rs");
  call.script.Then([&call] { call.script.callerStopsReading = true; }).Caller("n");
  call.script.Then([&call] { call.script.callerStopsReading = false; }, 30000);
  EXPECT_EQ(call.RunApp(), 0);
  EXPECT_NE(call.lineState.sent.find("Would you like to download the user activity log? (Y/n): "),
            std::string::npos);
  EXPECT_NE(call.lineState.sent.find("Thanks for using this Halcyron product!"), std::string::npos);
  ASSERT_EQ(call.systemLog.entries.size(), 1u);
  EXPECT_NE(call.systemLog.entries[0].line.find("; farewell; message saved, 1 line; no download; "),
            std::string::npos)
      << call.systemLog.entries[0].line;
}

}  // namespace
}  // namespace quorlin::testing
