// Whole calls over the test doubles: the caller's bytes, the files, the screen.
#include <gtest/gtest.h>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

TEST(Call, PlainCallerWhoQuitsAtOnceSeesGreetingAndFarewell) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  call.script.Caller("\r", kAfterTheBoardsKeysMs).Caller("\r");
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

// WWIV and ENiGMA½ write a handle on the first-name line and leave the last empty:
// the name has no blank after it anywhere, for the caller and for the sysop.
TEST(Call, AOneWordNameHasNoBlankAfterItOnAnySurface) {
  ScriptedCall call;
  std::vector<std::string> lines = DoorDirectory::DropFileLines("COM1", "0", "60");
  lines[1] = "SAM";  // the sysop
  lines[2] = "";
  lines[6] = "CAROL";  // the caller
  lines[7] = "";
  call.directory.WriteDropFile(lines);
  std::string statusRow;
  call.script.Then([&] { statusRow = call.ScreenRow(24); })
      .Sysop("\0\x41"s)  // F7: a chat
      .Sysop("\x1b")
      .CallerTypes("Hi\r\r")
      .Caller("s")
      .Caller("n");
  EXPECT_EQ(call.RunApp(), 0);
  EXPECT_TRUE(statusRow.starts_with(" Carol, Springfield Il ")) << statusRow;
  EXPECT_NE(call.CallerBytes().find("This is Sam, and we are now in CHAT mode..."), std::string::npos)
      << Visible(call.CallerBytes());
  for (const char* file : {"Quorlin.Log", "ANSI.BUL", "PLAIN.BUL"}) {
    EXPECT_NE(call.directory.Read(file).find("From: Carol\r\n"), std::string::npos) << file;
  }
  ASSERT_EQ(call.systemLog.entries.size(), 1u);
  EXPECT_NE(call.systemLog.entries[0].line.find(": Carol; farewell;"), std::string::npos)
      << call.systemLog.entries[0].line;
}

// The status rows are drawn by the door's start (ESC[s ESC[u: the caller's cursor
// is kept while the sysop's rows are drawn) and again right after the ANSI clear.
const std::string kAnsiStart = "\x1b[s\x1b[u\x1b[2J\x1b[H\x1b[s\x1b[u";

// The greeting and the set-up of message entry: each line behind its colour, which
// only an ANSI caller gets.
struct ColouredText {
  const char* colour;
  std::string text;
};
const ColouredText kGreetingAndEntry[] = {
    {"\x1b[1;34m", "Quorlin Version 2.10\r\n"},
    {"\x1b[1;37m", "A logoff message door for your BBS\r\n"},
    {"\x1b[1;35m", "Written by the Halcyron Doorware team\r\n"},
    {"\x1b[1;31m", "Leave a few words for the next callers..\r\n\r\n\r\n"},
    {"\x1b[0m", ""},
    {"\x1b[1;33m",
     "Enter your logoff message now. You may use up to 8 lines of text with\r\n"
     "a maximum of 70 letters per line. Words will wrap automatically!\r\n\r\n"},
    {"\x1b[1;37m", "   (" + std::string(70, '-') + ")\r\n"},
    {"\x1b[1;36m", " 1: "},
};

std::string GreetingAndEntry(bool ansi) {
  std::string bytes = ansi ? kAnsiStart : "\x0c";
  for (const ColouredText& line : kGreetingAndEntry) bytes += (ansi ? line.colour : "") + line.text;
  return bytes;
}

TEST(Greeting, EachLineInItsColourForAnsiCallersAndWithoutColourForOthers) {
  for (const bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI" : "plain");
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", ansi ? "1" : "0", "60"));
    call.script.Caller("\r", kAfterTheBoardsKeysMs).Caller("\r");
    EXPECT_EQ(call.RunApp(), 0);
    const std::string expected = GreetingAndEntry(ansi);
    EXPECT_EQ(Visible(call.CallerBytes().substr(0, expected.size())), Visible(expected));
  }
}

TEST(Call, AnsiCallerSavesAMessage) {
  ScriptedCall call;
  call.script.CallerTypes("Hello there\r\r").CallerTypes("s").CallerTypes("5\r").CallerTypes("n");
  EXPECT_EQ(call.RunApp(), 0);
  // Every byte of the call, the status rows' cursor saves included: no event draws
  // them between the greeting and the end.
  const std::string expected =
      GreetingAndEntry(true) + "Hello there\r\n\x1b[1;36m 2: " +
      "\r\n\r\n\x1b[1;33m<\x1b[1;37mS\x1b[1;33m>ave Message  <\x1b[1;37mL\x1b[1;33m>ist Message  "
      "<\x1b[1;37mE\x1b[1;33m>dit Message  <\x1b[1;37mQ\x1b[1;33m>uit: \r\n"
      "\r\n\x1b[1;37mChoose your message text color ...\r\n"
      "\x1b[0;34m1  \x1b[0;32m2  \x1b[0;36m3  \x1b[0;31m4  \x1b[0;35m5  \x1b[0;33m6  \x1b[0;37m7  "
      "\x1b[1;30m8  \x1b[1;34m9  \x1b[1;32m10  \x1b[1;36m11  \x1b[1;31m12  \x1b[1;35m13  \x1b[1;33m14  "
      "\x1b[1;37m15  5\r\n"
      "\x1b[1;31m\r\n\r\nSaving your logoff message ....\x1b[1;5;35m Done!\x1b[0m\r\n"
      "\x1b[1;37mWould you like to download the user activity log? (Y/n): \r\n"
      "\r\n\r\n\x1b[1;35mThanks for leaving your words for the callers who follow you.\r\n"
      "\x1b[1;32mThanks for using this \x1b[1;37mHalcyron \x1b[1;32mproduct!\r\n\x1b[0;36m ";
  EXPECT_EQ(Visible(call.CallerBytes()), Visible(expected));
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
