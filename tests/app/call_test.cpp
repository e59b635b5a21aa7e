// Whole calls over the test doubles: the caller's bytes, the files, the screen.
#include <gtest/gtest.h>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

TEST(Call, PlainCallerWhoQuitsAtOnceSeesGreetingAndFarewell) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  call.script.Caller("\r").Caller("\r");
  EXPECT_EQ(call.RunApp(), 0);
  const std::string expected =
      "\x0c"
      "Quorlin Version 2.10\r\n"
      "A logoff message door for your BBS\r\n"
      "Written by the Halcyron Doorware team\r\n"
      "Leave a few words for the next callers..\r\n"
      "\r\n\r\n"
      "Enter your logoff message now. You may use up to 8 lines of text with\r\n"
      "a maximum of 70 letters per line. Words will wrap automatically!\r\n\r\n"
      "   (----------------------------------------------------------------------)\r\n"
      " 1: "
      "\r\n\r\nDo you really want to quit now? (Y/n)"
      "\r\n"  // the new log's line break
      "\r\n\r\n"
      "Thanks for leaving your words for the callers who follow you.\r\n"
      "Thanks for using this Halcyron product!"
      "\r\n"
      " ";
  EXPECT_EQ(call.CallerBytes(), expected);
  // The log was created with its header, and no record for an empty message.
  const std::string log = call.directory.Read("Quorlin.Log");
  EXPECT_NE(log.find("User Activity Log Created from Test Board\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Date: "), std::string::npos);
}

TEST(Call, AnsiCallerSavesAMessage) {
  ScriptedCall call;
  call.script.CallerTypes("Hello there\r\r").CallerTypes("s").CallerTypes("5\r").CallerTypes("n");
  EXPECT_EQ(call.RunApp(), 0);
  const std::string bytes = WithoutStatusSaves(call.CallerBytes());
  EXPECT_NE(bytes.find("\x1b[1;5;35m Done!\x1b[0m"), std::string::npos) << bytes;
  const std::string ansi = call.directory.Read("ANSI.BUL");
  EXPECT_NE(ansi.find("\x1b[0;35mHello there\r\n\r\n\r\n\x1b[1;35mSee you next time!\r\n"), std::string::npos)
      << ansi;
  const std::string log = call.directory.Read("Quorlin.Log");
  EXPECT_NE(log.find("From: Carol Jones\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\nHello there\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace quorlin::testing
