// Output to both screens, the status rows and the watchdog.
#include <gtest/gtest.h>

#include "doubles/scripted_call.h"

namespace quorlin::testing {
namespace {

// Columns count from 1, and column - 1 must not lie beyond the end of the row, or replace throws.
// Text that runs over the right edge makes the row longer, so it is cut back to 80: 30 characters
// placed at column 55 would leave 26 of them.
std::string Place(std::string row, int column, const std::string& text) {
  row.replace(size_t(column - 1), text.size(), text);
  return row.substr(0, 80);
}

// The digits are placed so that the last one stands in column 79 and column 80 stays blank: 45
// starts at column 78, 120 at column 77.
std::string StatusRow25(int minutesLeft) {
  std::string row = Place(std::string(80, ' '), 2,
                          "[F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:");
  const std::string digits = std::to_string(minutesLeft);
  return Place(row, 80 - int(digits.size()), digits);
}

TEST(StatusRows, AreLaidOutCellByCellInTheStatusColours) {
  struct Case {
    const char* port;
    const char* speed;
    std::string doorName;
    std::string row24;
  } cases[] = {
      {"COM0", "0 BAUD,N,8,1", "Quorlin Version 2.10",
       Place(Place(Place(Place(std::string(80, ' '), 2, "Carol Jones, Springfield Il"), 35, "Baud:"), 41, "Local"), 60,
             "Quorlin Version 2.10")},
      {"COM1", "2400 BAUD,N,8,1", "Quorlin Version 2.10",
       Place(Place(Place(Place(std::string(80, ' '), 2, "Carol Jones, Springfield Il"), 35, "Baud:"), 42, "2400 "), 60,
             "Quorlin Version 2.10")},
      {"COM1", "57600,N,8,1", std::string(30, 'N'),
       Place(Place(Place(std::string(80, ' '), 2, "Carol Jones, Springfield Il"), 35, "Baud:"), 55, std::string(25, 'N'))},
      {"COM1", "57600,N,8,1", "", Place(Place(std::string(80, ' '), 2, "Carol Jones, Springfield Il"), 35, "Baud:")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doorName);
    ScriptedCall call;
    auto lines = DoorDirectory::DropFileLines(c.port, "1", "45");
    // The speed is the fifth line of the drop file. DropFileLines fills in the port, graphics and
    // minutes it is given, so the speed is overwritten separately.
    lines[4] = c.speed;
    call.directory.WriteDropFile(lines);
    call.door = std::make_unique<Door>(call.platform);
    try {
      call.door->OpenDoor("Quorlin.Ctl");
      call.door->InitDoor(14, 1, c.doorName, 1);
    } catch (const ProgramEnd&) {
      // ProgramEnd here means the door gave up during start-up. FAIL leaves the test, as there
      // would be no status rows worth comparing.
      FAIL();
    }
    const LocalScreen& screen = call.door->Screen();
    std::string expected24 = c.row24;
    if (c.doorName.empty()) {
      // An empty door name shows the default.
      expected24 = Place(expected24, 80 - 17, "Halcyron Doorware");
    }
    EXPECT_EQ(screen.RowText(24), expected24);
    EXPECT_EQ(screen.RowText(25), StatusRow25(45));
    for (int row : {24, 25}) {
      // The assertion stops at the first wrong cell, so one wrong colour does not report 160
      // failures.
      for (int column = 1; column <= 80; ++column) ASSERT_EQ(screen.At(row, column).attribute, 0x1e);
    }
  }
}

TEST(StatusRows, LongNamesRunUnderTheLaterFields) {
  ScriptedCall call;
  auto lines = DoorDirectory::DropFileLines("COM0", "1", "120");
  lines[6] = "BARTHOLOMEW";
  lines[7] = "VANDERSCHMIDT";
  lines[8] = "SOUTH SAN FRANCISCO, CA";
  call.directory.WriteDropFile(lines);
  ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
  // Later fields overwrite the name and place cell by cell. "Baud:" covers columns 35 to 39 and
  // "Local" 41 to 45, so the "r" of Francisco survives in column 40 and "co Ca" after the speed.
  EXPECT_EQ(call.ScreenRow(24).substr(0, 50), " Bartholomew Vanderschmidt, South Baud:rLocalco Ca");
}

TEST(StatusRows, MinutesLeftFieldIsRightAligned) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "1", "120"));
  ASSERT_EQ(call.RunDoor([&](Door& door) {
    EXPECT_EQ(call.ScreenRow(25).substr(73), "   120 ");
    // Each TakeTime takes one minute, so 111 of them bring 120 down to 9. The redrawn field must
    // also blank the cells where the two longer digits stood.
    for (int key = 0; key < 111; ++key) door.TakeTime();
    door.DrawStatusLine();
    EXPECT_EQ(call.ScreenRow(25).substr(73), "     9 ");
  }), 0);
}

TEST(Watchdog, NoMinutesEndTheCallAtTheFirstStatusLine) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "1", "0"));
  EXPECT_EQ(call.RunApp(), 0);
  // The cursor save \x1b[s comes from drawing the status rows. The time check interrupts that
  // drawing, so the clearing follows without the matching restore \x1b[u.
  EXPECT_EQ(call.CallerBytes(), "\x1b[s\x1b[2J\x1b[HTime limit expired!  Now returning to Test Board ...");
}

TEST(Watchdog, LostCarrierIsNoticedAtOnceInAKeyWait) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  call.script.Hangup(5000);
  EXPECT_EQ(call.RunApp(), 0);
  const std::string bytes = call.CallerBytes();
  EXPECT_EQ(bytes.substr(bytes.size() - 4), " 1: ") << "nothing reaches a line that is gone";
  EXPECT_NE(ScreenText(call.door->Screen()).find("Carrier lost;  Returning to the BBS..."), std::string::npos);
}

TEST(Watchdog, TimeRunsOutInsideAKeyWait) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "2"));
  EXPECT_EQ(call.RunApp(), 0);
  const std::string bytes = call.CallerBytes();
  // Graphics is "0" for this caller, so the screen is cleared with a form feed and not with an
  // ANSI sequence.
  EXPECT_EQ(bytes.substr(bytes.find(" 1: ")), " 1: \x0cTime limit expired!  Now returning to Test Board ...");
}

TEST(MinuteClock, KeepsCountingPastMidnight) {
  ScriptedCall call;
  call.clock.SetTime(2026, 12, 22, 23, 50, 0);
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "1", "30"));
  ASSERT_EQ(call.RunDoor([&](Door& door) {
    EXPECT_EQ(door.State().endMinute, door.State().startMinute + 30);
    // 23:50 is minute 1430, which with 30 minutes gives an end at 1460. At ten past midnight the
    // clock reads 1450 and not 10, which leaves the 10 minutes drawn below.
    EXPECT_GE(door.State().endMinute, 1459);
    call.clock.Advance(20 * 60 * 1000);  // 00:10 the next day
    EXPECT_EQ(door.MinuteOfDay(), 1440 + 10);
    door.DrawStatusLine();
    EXPECT_EQ(call.ScreenRow(25).substr(73), "    10 ");
  }), 0);
}

TEST(Output, NewLinesOnRow22ScrollsTheWindowForTheLocalScreenOnly) {
  ScriptedCall call;
  ASSERT_EQ(call.RunDoor([&](Door& door) {
    door.SendText("\x1b[22;1Hline 22");
    // Start-up has already sent output to the caller; remembering its length lets the comparison
    // look at what NewLines adds.
    const size_t before = call.CallerBytes().size();
    door.NewLines(3);
    EXPECT_EQ(call.CallerBytes().substr(before), "\r\n\r\n\r\n");
    EXPECT_EQ(door.Screen().CursorRow(), 23);
    EXPECT_EQ(door.Screen().CursorColumn(), 1);
    // Row 23 is the last row above the status rows. The first new line moves the cursor there and
    // the other two scroll, so the text climbs from row 22 to row 20.
    EXPECT_EQ(call.ScreenRow(20).substr(0, 7), "line 22");
    EXPECT_EQ(call.ScreenRow(24).substr(0, 6), " Carol");
  }), 0);
}

TEST(Output, ColourAndCursorOperationsFollowTheAnsiFlag) {
  for (const char* graphics : {"0", "1"}) {
    SCOPED_TRACE(graphics);
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, "60"));
    const bool ansi = graphics[0] == '1';
    ASSERT_EQ(call.RunDoor([&](Door& door) {
      const size_t before = call.CallerBytes().size();
      door.SendColor("\x1b[1;33m");
      door.SendColor("");
      door.MoveCursor(3, 4);
      door.EraseChars(0);
      door.EraseChars(2);
      door.NewLines(0);
      // MoveCursor takes the column first while the ANSI sequence names the row first, so (3, 4)
      // becomes \x1b[4;3H. An empty colour and counts of zero add nothing, and erasing is sent
      // with or without ANSI.
      EXPECT_EQ(call.CallerBytes().substr(before), std::string(ansi ? "\x1b[1;33m\x1b[4;3H" : "") + "\b \b\b \b");
    }), 0);
  }
}

TEST(Output, LocalModeSendsNothingToTheLine) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "1", "60"));
  ASSERT_EQ(call.RunDoor([&](Door& door) {
    door.ClearScreen();
    door.SendRemote("\x07");
    door.SendText("hello");
  }), 0);
  EXPECT_EQ(call.CallerBytes(), "");
  EXPECT_FALSE(call.lineState.opened);
}

}  // namespace
}  // namespace quorlin::testing
