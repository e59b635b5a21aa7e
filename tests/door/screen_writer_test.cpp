// The screen writer on its own: the caller's held output, both screens, the status
// rows, and the carrier and time check that ends the call through the door.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

// A caller on line with an hour left, on the board "Test Board".
struct WriterParts : DoorParts {
  // The call is started before the fields are set, and the test's own values then stand. The board
  // name matters to the watchdog tests, whose closing text quotes it.
  explicit WriterParts(bool ansi = false) {
    StartCall(60);
    state.ansiEnabled = ansi;
    state.bbsName = "Test Board";
  }
  // What the caller has been sent, what the writer holds included.
  std::string CallerBytes() {
    // Flushing first makes sent complete, but it also writes to the line. A test about what is
    // still held must therefore look at lineState directly.
    writer.FlushCallerOutput();
    return lineState.sent;
  }
};

TEST(ScreenWriter, HoldsTheCallersOutputUntilTheDoorWaitsAndSendsItInOneWrite) {
  WriterParts parts;
  parts.writer.SendText("Hello, ");
  parts.writer.SendRemote("caller");
  parts.writer.SendLocal("sysop");
  EXPECT_EQ(parts.screen.RowText(1), Row("Hello, sysop")) << "the local screen at once";
  EXPECT_TRUE(parts.lineState.written.empty()) << "the caller's held";
  EXPECT_EQ(parts.control.services, 3) << "each output is one step boundary, for both screens at once";
  parts.writer.FlushCallerOutput();
  // One element means one write: the shared text and the caller's own text were gathered and left
  // together. The sysop's text is not among them.
  EXPECT_EQ(parts.lineState.written, std::vector<std::string>{"Hello, caller"});
  EXPECT_EQ(parts.lineState.drains, 1) << "and waited for until it has left the line";
}

TEST(ScreenWriter, HeldOutputAtTheLimitLeavesOrTheCallerIsWaitedFor) {
  struct Case {
    const char* name;
    bool callerStopsReading;
    size_t bytes;
    std::vector<size_t> writes;  // the size of each write made
    int roomWaits;
  } cases[] = {
      {"below the limit it is held", false, Fossil::kHeldOutputLimit - 1, {}, 0},
      {"at the limit it leaves in one write", false, Fossil::kHeldOutputLimit, {Fossil::kHeldOutputLimit}, 0},
      {"a caller who takes none of it is waited for", true, Fossil::kHeldOutputLimit, {}, 1},
      {"but not below the limit", true, Fossil::kHeldOutputLimit - 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriterParts parts;
    parts.script.callerStopsReading = c.callerStopsReading;
    // The two sends add up to c.bytes, and the last byte alone decides whether the limit is
    // reached. At the limit the single write holds both parts, so its size is the whole count.
    parts.writer.SendRemote(std::string(c.bytes - 1, 'a'));
    parts.writer.SendRemote("b");
    std::vector<size_t> writes;
    for (const std::string& write : parts.lineState.written) writes.push_back(write.size());
    EXPECT_EQ(writes, c.writes);
    // With a caller who stops reading, no write is recorded, and the wait for room is the sign
    // that the writer noticed the limit. One byte below it there is neither a write nor a wait.
    EXPECT_EQ(parts.control.roomWaits, c.roomWaits);
  }
}

TEST(ScreenWriter, ACallerGetsTheLettersInTheirCharacterSetAndTheLocalScreenKeepsCp437) {
  struct Case {
    Charset charset;
    std::string sent;
  } cases[] = {
      {Charset::kCp437, "\xc4\xcd 1"},
      {Charset::kAuto, "\xc4\xcd 1"},  // not told yet: as it is
      {Charset::kUtf8, "\xe2\x94\x80\xe2\x95\x90 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CharsetName(c.charset)));
    WriterParts parts;
    // The character set is replaced before anything is sent. In UTF-8 the byte \xc4 becomes the
    // three bytes \xe2\x94\x80, while the blank and the digit stay single bytes; the local screen
    // is compared with the CP437 bytes in each case.
    parts.callerCharset = CallerCharset(c.charset);
    parts.writer.SendText("\xc4\xcd 1");
    EXPECT_EQ(Visible(parts.CallerBytes()), Visible(c.sent));
    EXPECT_EQ(parts.screen.RowText(1), Row("\xc4\xcd 1"));
  }
}

TEST(ScreenWriter, InLocalModeTheOpenLineGetsNothing) {
  WriterParts parts;
  // StartCall has already run with the line open, so it is this flag alone that keeps output from
  // the line. The flush at the end would bring out output that was wrongly held.
  parts.state.localMode = true;
  parts.writer.SendText("hello");
  parts.writer.SendRemote("\x07");
  parts.writer.NewLines(2);
  parts.writer.ClearToEndOfLine();
  parts.writer.ClearScreen();
  parts.writer.FlushCallerOutput();
  EXPECT_TRUE(parts.lineState.written.empty());
  EXPECT_EQ(parts.lineState.drains, 0);
  EXPECT_EQ(parts.control.roomWaits, 0);
}

// What the caller gets and where the local cursor stands afterwards, on an ANSI
// caller's and on a plain caller's screens.
TEST(ScreenWriter, ClearingFollowsTheAnsiFlagOnBothScreens) {
  struct Side {
    std::string bytes;
    std::string row1;
    int row, column;  // of the local cursor
  };
  struct Case {
    const char* name;
    // The same operations run once for each kind of caller; the two Sides hold what differs
    // between them.
    std::function<void(ScreenWriter&)> operations;
    Side ansi, plain;
  } cases[] = {
      // Without ANSI, blanks to the end of the row and then back over the whole row.
      {"clearing to the end of the line",
       [](ScreenWriter& w) {
         w.SendText("abc");
         // After "abc" the cursor stands in column 4. For the plain caller 76 blanks carry it to
         // column 80, and the 80 erasures take it back to column 1 and blank the "abc" as well.
         w.ClearToEndOfLine();
       },
       {"abc\x1b[0K", "abc", 1, 4}, {"abc" + std::string(76, ' ') + Erased(80), "", 1, 1}},
      {"clearing the screen",
       [](ScreenWriter& w) {
         w.SendText("abc");
         // The pair \x1b[s\x1b[u after the ANSI clear is what drawing the status rows sends, since
         // the rows have to be drawn again on the cleared local screen. A plain caller gets a
         // single form feed.
         w.ClearScreen();
       },
       {"abc\x1b[2J\x1b[H\x1b[s\x1b[u", "", 1, 1}, {"abc\x0c", "", 1, 1}},
  };
  for (const Case& c : cases) {
    for (const bool ansi : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ansi ? ", ANSI" : ", plain"));
      const Side& expected = ansi ? c.ansi : c.plain;
      // Fresh parts for each mode keep held output and the cursor of one run out of the next.
      WriterParts parts(ansi);
      c.operations(parts.writer);
      EXPECT_EQ(Visible(parts.CallerBytes()), Visible(expected.bytes));
      EXPECT_EQ(parts.screen.RowText(1), Row(expected.row1));
      EXPECT_EQ(parts.screen.CursorRow(), expected.row);
      EXPECT_EQ(parts.screen.CursorColumn(), expected.column);
    }
  }
}

TEST(ScreenWriter, StatusRowsLeaveTheCursorWhereItWasAndTellTheMonitorOfTheCall) {
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "plain");
    WriterParts parts(ansi);
    parts.consoleChoice.Choose(Platform::CallerOnStdio::kNo);
    parts.state.userFullName = "Carol Jones";
    parts.state.boardNode = 3;
    // Four line feeds lead to row 5, and five blanks with four letters lead to column 10. A cursor
    // away from the top left corner shows whether drawing rows 24 and 25 really puts it back.
    parts.writer.SendText("\n\n\n\n     text");
    parts.writer.DrawStatusLine();
    EXPECT_EQ(parts.screen.CursorRow(), 5);
    EXPECT_EQ(parts.screen.CursorColumn(), 10);
    EXPECT_TRUE(parts.screen.CursorVisible());
    EXPECT_EQ(Visible(parts.CallerBytes()), Visible(std::string("\n\n\n\n     text") + (ansi ? "\x1b[s\x1b[u" : "")));
    // The description is set when the status rows are drawn; asserting it here keeps the lines
    // below from looking into an empty one.
    ASSERT_TRUE(parts.console.described);
    EXPECT_EQ(parts.console.described->board, "Test Board");
    EXPECT_EQ(parts.console.described->caller, "Carol Jones");
    EXPECT_EQ(parts.console.described->minutesLeft, 60);
    EXPECT_EQ(parts.console.described->boardNode, 3);
  }
}

TEST(ScreenWriter, ALostCarrierOrTheEndOfTheTimeClearsBothScreensAndClosesTheDoor) {
  struct Case {
    const char* name;
    bool local, carrier, ansi;
    int minutesLeft;
    std::optional<CallEnd> ended;
    std::string closingText;
    std::string sentAfter;  // what the caller got after the text on the screens
    bool carrierLost;
  } cases[] = {
      {"carrier and time left", false, true, false, 60, std::nullopt, "", "", false},
      // Nothing reaches a line that is gone.
      {"carrier lost", false, false, true, 60, CallEnd::kLostCarrier, "Carrier lost;  Returning to the BBS...", "",
       true},
      {"carrier lost as the time ran out", false, false, false, 0, CallEnd::kLostCarrier,
       "Carrier lost;  Returning to the BBS...", "", true},
      {"time used up, plain", false, true, false, 0, CallEnd::kTimeLimit,
       "Time limit expired!  Now returning to Test Board ...", "\x0c", false},
      {"time used up, ANSI", false, true, true, 0, CallEnd::kTimeLimit,
       "Time limit expired!  Now returning to Test Board ...", "\x1b[2J\x1b[H", false},
      {"time overdrawn", false, true, false, -5, CallEnd::kTimeLimit,
       "Time limit expired!  Now returning to Test Board ...", "\x0c", false},
      {"local mode has no carrier to lose", true, false, false, 60, std::nullopt, "", "", false},
      {"local mode's time runs out too", true, true, false, 0, CallEnd::kTimeLimit,
       "Time limit expired!  Now returning to Test Board ...", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriterParts parts(c.ansi);
    // This replaces the hour that the constructor gave the call. Zero and negative minutes both
    // count as used up.
    parts.StartCall(c.minutesLeft);
    parts.state.localMode = c.local;
    parts.writer.SendText("text");
    const size_t before = parts.CallerBytes().size();
    // The carrier changes after the text has been flushed, so before is measured while the line
    // still takes output.
    parts.lineState.dcd = c.carrier;
    // The cases where the call goes on do not throw, so both outcomes continue below and
    // control.ended tells them apart. With carrier and time both gone, the lost carrier is the one
    // reported.
    try {
      parts.writer.CheckCarrierAndTime();
    } catch (const ProgramEnd&) {
    }
    EXPECT_EQ(parts.control.ended, c.ended);
    EXPECT_EQ(parts.control.closingText, c.closingText);
    EXPECT_EQ(parts.state.carrierLost, c.carrierLost);
    // In local mode the comparison covers the whole output from its start, because the earlier
    // text must not have reached the line either.
    EXPECT_EQ(Visible(parts.CallerBytes().substr(c.local ? 0 : before)), Visible(c.sentAfter));
    EXPECT_EQ(parts.screen.RowText(1), Row(c.ended ? "" : "text"));
    if (!c.ended) {
      // Both cases in which the call goes on have 60 minutes, which is why the number can stand
      // here.
      EXPECT_EQ(parts.screen.RowText(25).substr(73), "    60 ") << "the minutes left are drawn";
    }
  }
}

// The watchdog's clearing is output, and each output is a step boundary where the event
// model may run the watchdog again: the watchdog that runs already lets it be.
TEST(ScreenWriter, TheWatchdogsOwnOutputDoesNotRunItAgain) {
  WriterParts parts(true);
  parts.StartCall(0);
  int checks = 0;
  // The callback runs at the step boundaries of the writer's output and calls the watchdog from
  // within itself. The bound of 5 keeps a watchdog that did run again from recursing without end,
  // so the test would fail rather than hang.
  parts.control.whileServicing = [&] {
    if (++checks < 5) parts.writer.CheckCarrierAndTime();
  };
  EXPECT_THROW(parts.writer.CheckCarrierAndTime(), ProgramEnd);
  EXPECT_EQ(parts.control.ended, CallEnd::kTimeLimit);
  // A nested check that was not let be would clear again and repeat the sequence.
  EXPECT_EQ(Visible(parts.CallerBytes()), Visible("\x1b[2J\x1b[H")) << "one clearing";
}

TEST(ScreenWriter, ASysopNoticeStandsOnTheWindowsLastRowForTheSysopAlone) {
  WriterParts parts;
  parts.writer.DrawStatusLine();
  const std::string row24 = parts.screen.RowText(24);
  parts.writer.SendText("\n\n     text");
  // CallerBytes flushes, so the output up to this point is settled and the comparison at the end
  // shows what the notice added for the caller, which must be nothing.
  const std::string sent = parts.CallerBytes();
  parts.writer.ShowSysopNotice(std::string(70, 'x') + "0123456789overflow");
  // Seventy x and ten digits fill the 80 columns exactly. The word "overflow" has to be cut off,
  // not wrapped onto row 24.
  EXPECT_EQ(parts.screen.RowText(23), std::string(70, 'x') + "0123456789");
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(parts.screen.At(23, column).attribute, 0x4e) << column;
  EXPECT_EQ(parts.screen.RowText(24), row24) << "never into the status rows";
  EXPECT_EQ(parts.screen.CursorRow(), 3);
  EXPECT_EQ(parts.screen.CursorColumn(), 10);
  EXPECT_EQ(parts.CallerBytes(), sent);
}

}  // namespace
}  // namespace quorlin::testing
