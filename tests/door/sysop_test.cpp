// The sysop's hotkeys: chat, shell and the time keys, and that the caller's line
// can never raise them.
#include <gtest/gtest.h>

#include "door/chat_wrap.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// A key of the sysop's keyboard that is not text is two bytes, a zero and a code. The s suffix
// keeps the zero; a plain literal would end at it and give an empty string.
const std::string kF7 = "\0\x41"s, kF8 = "\0\x42"s, kF10 = "\0\x44"s, kUp = "\0\x48"s, kDown = "\0\x50"s,
                  kAltD = "\0\x20"s, kLeftArrow = "\0\x4b"s;
// On the local screen these colours read back as attributes 0x0f for the sysop and 0x03 for the
// caller, which the colour test compares.
const std::string kSysopColor = "\x1b[1;37m", kCallerColor = "\x1b[0;36m";

// The three line ends after the greeting put the first chat line on row 4, so the tests below read
// chat text from that row on.
const std::string kPlainChatOpening = "\x0cThis is Sam Sysop, and we are now in CHAT mode...\r\n\r\n\r\n";
const std::string kPlainChatClosing = "\r\n\r\nYou may now resume...\r\n";
// With ANSI the clear redraws the status rows, which saves and restores the caller's cursor.
const std::string kAnsiChatOpening =
    "\x1b[2J\x1b[H\x1b[s\x1b[u\x1b[0m\x1b[1;37mThis is Sam Sysop, and we are now in CHAT mode...\r\n\r\n\r\n";
// The closing text clears nothing, yet with ANSI it too is followed by a save and restore of the
// cursor.
const std::string kAnsiChatClosing = "\r\n\r\nYou may now resume...\r\n\x1b[s\x1b[u";
const std::string kTimeExpired = "Time limit expired!  Now returning to Test Board ...";
const std::string kPlainSystemEvent =
    "\x0cSorry, but a system event is occuring.\r\n"
    "Please try using this door another time.\r\n\r\n\r\n\r\n"
    "Loading Test Board...";
// What the caller gets from the door's own close at the end of RunDoor.
const std::string kClosing = " ";

// Columns 74 to 80 of status row 25: the minutes left.
std::string MinutesField(ScriptedCall& call) { return call.ScreenRow(25).substr(73); }

// Builds the seven columns expected for a number: 60 becomes a blank, 60 and a blank, four
// characters, and three more blanks go in front. The number may have at most five characters, or 7
// - field.size() wraps round to a huge count.
std::string MinutesField(int minutes) {
  std::string field = " " + std::to_string(minutes) + " ";
  return std::string(7 - field.size(), ' ') + field;
}

// Graphics "0" makes a plain caller and "1" an ANSI one. It has to be written before RunDoor. With
// the default 60 minutes and a start at noon, minute 720, the call's end minute is 780.
void UseDropFile(ScriptedCall& call, const std::string& graphics, const std::string& minutes = "60") {
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, minutes));
}

// One key of a chat: typed at the sysop's keyboard or sent by the caller.
struct ChatKey {
  bool sysop;
  // Goes to the script in one piece, so it may hold several bytes: an extended key of the sysop or
  // a whole escape sequence of the caller.
  std::string text;
};

// Makes one key of each character. An extended key must not go through here, as its zero and its
// code would become two keys; the cases add kF8 and kLeftArrow as a ChatKey of their own.
std::vector<ChatKey> Sysop(const std::string& text) {
  std::vector<ChatKey> keys;
  for (char c : text) keys.push_back({true, std::string(1, c)});
  return keys;
}

// Splits in the same way, so the caller's F7 sequence is written as a single ChatKey where its
// bytes have to arrive together.
std::vector<ChatKey> Caller(const std::string& text) {
  std::vector<ChatKey> keys;
  for (char c : text) keys.push_back({false, std::string(1, c)});
  return keys;
}

// The first list is a copy, so a case can chain both sides in typing order without changing its
// operands.
std::vector<ChatKey> operator+(std::vector<ChatKey> first, const std::vector<ChatKey>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Only queues the keys, in order; they are played once RunDoor has the door waiting for a key.
void Script(ScriptedCall& call, const std::vector<ChatKey>& keys) {
  for (const ChatKey& key : keys) {
    if (key.sysop) {
      call.script.Sysop(key.text);
    } else {
      call.script.Caller(key.text);
    }
  }
}

// A chat opened by F7 at a key wait of the door; the keys given must end it, and a
// caller's "k" then ends the wait.
struct ChatRun {
  // Starts at -1 so that a door that has not run cannot pass for the 0 the tests expect.
  int exitStatus = -1;
  std::string bytes;
  std::string waitKey;
};

// Queues the whole call before the door starts. The door itself makes a single GetKey: F7 is taken
// during that wait, the chat runs inside it, and the same GetKey then returns the caller's k. If
// the given keys left the chat open, k would become chat text instead.
ChatRun RunChat(ScriptedCall& call, const std::vector<ChatKey>& keys) {
  call.script.Sysop(kF7);
  Script(call, keys);
  // Typed a moment after: a key within the rest-of-key wait would belong to an Escape.
  call.script.Caller("k", 2 * KeyReader::kRestOfKeyMs);
  ChatRun run;
  run.exitStatus = call.RunDoor([&](Door& door) { run.waitKey = door.GetKey(); });
  run.bytes = call.CallerBytes();
  return run;
}

TEST(SysopChat, OpensWithTheSysopsNameAndTheEscapeHintOnTheLocalScreenOnly) {
  ScriptedCall call;
  UseDropFile(call, "0");
  std::vector<std::string> rows;
  // The callback runs between F7 and the Escape, so the rows are those of the open chat, before
  // the closing text is added.
  call.script.Sysop(kF7).Then([&] {
    for (int row = 1; row <= 4; ++row) rows.push_back(call.ScreenRow(row));
  });
  call.script.Sysop("\x1b").Caller("k");
  std::string waitKey;
  EXPECT_EQ(call.RunDoor([&](Door& door) { waitKey = door.GetKey(); }), 0);
  // The caller's bytes have only an empty line where row 2 of the local screen shows the Escape
  // hint.
  EXPECT_EQ(Visible(call.CallerBytes()), Visible(kPlainChatOpening + kPlainChatClosing + kClosing));
  EXPECT_EQ(rows, (std::vector<std::string>{Row("This is Sam Sysop, and we are now in CHAT mode..."),
                                            Row("Sam Sysop, Press [ESC] to end CHAT"), Row(""), Row("")}));
  EXPECT_EQ(waitKey, "k");
}

// The Escape itself is not shown, so each case expects just the letters typed before it. F8 counts
// as an Escape from the sysop's keyboard. The caller's sequence ends the chat with its first byte,
// and the remaining four must reach neither the chat nor the key wait that follows.
TEST(SysopChat, EscapeFromEitherSideEndsIt) {
  struct Case {
    const char* name;
    std::vector<ChatKey> keys;
    std::string shown;
  } cases[] = {
      {"the sysop's Escape", Sysop("ab\x1b"), "ab"},
      {"the caller's Escape", Sysop("ab") + Caller("\x1b"), "ab"},
      {"F8 at the sysop's keyboard", Caller("ab") + std::vector<ChatKey>{{true, kF8}}, "ab"},
      // A terminal's key sequence from the caller is only an Escape and what follows it.
      {"the caller's F7 sequence", Caller("a") + std::vector<ChatKey>{{false, "\x1b[18~"}}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0");
    const ChatRun run = RunChat(call, c.keys);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(Visible(run.bytes), Visible(kPlainChatOpening + c.shown + kPlainChatClosing + kClosing));
    EXPECT_EQ(run.waitKey, "k") << "the rest of the caller's sequence is purged";
  }
}

// The wrap comes with the key that fills place 78, not with the next one: "a " and 76 b's are
// exactly 78 keys and already expect the erase and the new line. In the two-wrap case, 8 places
// and 70 x's fill the first line and the x's move down. The blank typed next is place 71 of the
// new line, so at place 78 the 7 y's after it are erased and carried, and z follows them.
TEST(SysopChat, WrapsAtSeventyEightPlaces) {
  const std::string x70(70, 'x'), a77(77, 'a');
  struct Case {
    const char* name;
    std::vector<ChatKey> keys;  // before the sysop's Escape
    // What the caller gets between the opening and the closing text, with the erases of a carried
    // word included.
    std::string shown;
    std::vector<std::string> rows;  // screen rows from 4 on, none for no check
  } cases[] = {
      {"78 places without a blank go to a new line unbroken", Sysop(std::string(78, 'a') + "b"),
       std::string(78, 'a') + "\r\nb", {Row(std::string(78, 'a')), Row("b")}},
      {"a blank at place 1 alone does not count", Sysop(" " + a77 + "b"), " " + a77 + "\r\nb",
       {Row(" " + a77), Row("b")}},
      {"a blank at place 78 does not count", Sysop(a77 + " b"), a77 + " \r\nb", {Row(a77), Row("b")}},
      {"the word after the last blank moves; a later wrap finds the blanks of the new line",
       Sysop("one two " + x70) + Caller(" yyyyyyy") + Sysop("z"),
       "one two " + x70 + Erased(70) + "\r\n" + x70 + " yyyyyyy" + Erased(7) + "\r\nyyyyyyyz",
       {Row("one two"), Row(x70), Row("yyyyyyyz")}},
      {"a blank at place 2 counts", Sysop("a " + std::string(76, 'b')),
       "a " + std::string(76, 'b') + Erased(76) + "\r\n" + std::string(76, 'b'), {Row("a"), Row(std::string(76, 'b'))}},
      {"ENTER starts a fresh line of 78 places", Sysop(std::string(50, 'a') + "\r" + std::string(78, 'b') + "c"),
       std::string(50, 'a') + "\r\n" + std::string(78, 'b') + "\r\nc", {}},
      {"a backspace at the start of a line still erases, and takes no place",
       Sysop("\b" + std::string(78, 'a')), Erased(1) + std::string(78, 'a') + "\r\n", {Row(std::string(78, 'a'))}},
      {"a backspace gives back the place before it", Sysop(a77 + "\bbc"), a77 + Erased(1) + "bc\r\n",
       {Row(std::string(76, 'a') + "bc")}},
      {"control characters and local extended keys keep a place unseen",
       Sysop("\x01") + std::vector<ChatKey>{{true, kLeftArrow}} + Sysop(std::string(76, 'a') + "b"),
       std::string(76, 'a') + "\r\nb", {Row(std::string(76, 'a')), Row("b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0");
    // The cases do not end the chat themselves, so the sysop's Escape is added here.
    const ChatRun run = RunChat(call, c.keys + Sysop("\x1b"));
    std::vector<std::string> rows;
    // The screen is read after the run. The closing text starts below the last chat line, so the
    // checked rows are still as the chat left them. An empty list reads no row and compares equal.
    for (size_t row = 0; row < c.rows.size(); ++row) rows.push_back(call.ScreenRow(4 + int(row)));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(Visible(run.bytes), Visible(kPlainChatOpening + c.shown + kPlainChatClosing + kClosing));
    EXPECT_EQ(rows, c.rows);
  }
}

// The chat sends the colour again before each visible character, even when the side has not
// changed, so the expected text repeats it too.
std::string Colored(const std::string& color, const std::string& text) {
  std::string shown;
  for (char c : text) shown += color + c;
  return shown;
}

// In the wrapping cases 73 x's, a blank and "ab" take 76 places, and "cd" from the other side
// fills 77 and 78. The last blank is at place 74, so 78 - 74 = 4 characters are erased and "abcd"
// is sent again on row 5, wholly in the colour of the side that typed d.
TEST(SysopChat, AnsiColoursFollowTheSideAndACarriedWordTakesTheColourOfTheWrappingKey) {
  const std::string x73(73, 'x');
  struct Case {
    const char* name;
    std::vector<ChatKey> keys;
    std::string shown;
    // Zero marks a case without a wrap, for which row 5 is not examined.
    uint8_t carriedAttribute;  // of row 5, column 1
  } cases[] = {
      {"each side's keys in its colour", Sysop("a") + Caller("b") + Sysop("\r"),
       kSysopColor + "a" + kCallerColor + "b\r\n", 0},
      {"the caller's key wraps a word the sysop began", Sysop(x73 + " ab") + Caller("cd"),
       Colored(kSysopColor, x73 + " ab") + Colored(kCallerColor, "cd") + Erased(4) + "\r\n" +
           Colored(kCallerColor, "abcd"),
       0x03},
      {"the sysop's key wraps a word the caller began", Caller(x73 + " ab") + Sysop("cd"),
       Colored(kCallerColor, x73 + " ab") + Colored(kSysopColor, "cd") + Erased(4) + "\r\n" +
           Colored(kSysopColor, "abcd"),
       0x0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "1");
    uint8_t attribute = 0;
    const ChatRun run = RunChat(call, c.keys + Sysop("\x1b"));
    if (c.carriedAttribute != 0) {
      // The attribute shows that the local screen recolours the carried word as well, not only the
      // bytes sent to the caller.
      attribute = call.door->Screen().At(5, 1).attribute;
      EXPECT_EQ(call.ScreenRow(5), Row("abcd"));
    }
    EXPECT_EQ(run.exitStatus, 0);
    // With ANSI one more save and restore pair reaches the caller before the chat clears the
    // screen.
    EXPECT_EQ(Visible(run.bytes), Visible("\x1b[s\x1b[u" + kAnsiChatOpening + c.shown + kAnsiChatClosing + kClosing));
    EXPECT_EQ(attribute, c.carriedAttribute);
  }
}

TEST(SysopChat, OtherSysopKeysWorkInsideIt) {
  struct Case {
    const char* name;
    std::string minutes;
    // Stores in seen what status row 25 shows at that point of the script, while the chat is still
    // open.
    std::function<void(ScriptedCall&, std::string& seen)> keys;  // after F7, before the sysop's Escape
    std::string shown;
    std::string seenExpected;
    // The chat then never reaches its closing text, and the door's own closing byte is not sent
    // either.
    bool endsTheCall;
  } cases[] = {
      {"F7 does not open a second chat", "60",
       [](ScriptedCall& c, std::string&) { c.script.Sysop("a").Sysop(kF7).Sysop("b"); }, "ab", "", false},
      {"cursor-up raises the minutes left at once, and the chat line goes on", "60",
       [](ScriptedCall& c, std::string& seen) {
         // The b typed after the status row was redrawn must land next to the a, which shows that
         // the redraw put the cursor back on the chat line.
         c.script.Sysop("a").Sysop(kUp).Then([&] { seen = MinutesField(c); }).Sysop("b");
       },
       "ab", MinutesField(61), false},
      {"cursor-down lowers them", "60",
       [](ScriptedCall& c, std::string& seen) {
         c.script.Sysop(kDown).Then([&] { seen = MinutesField(c); }).Sysop("b");
       },
       "b", MinutesField(59), false},
      {"the one-minute timer redraws the minutes left", "60",
       [](ScriptedCall& c, std::string& seen) { c.script.Then([&] { seen = MinutesField(c); }, 61000); }, "",
       MinutesField(59), false},
      {"F10 returns the caller to the board", "60",
       [](ScriptedCall& c, std::string&) { c.script.Sysop("a").Sysop(kF10); }, "a" + kPlainSystemEvent, "", true},
      {"cursor-down to the current minute ends the call", "1",
       [](ScriptedCall& c, std::string&) { c.script.Sysop("a").Sysop(kDown); }, "a\x0c" + kTimeExpired, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0", c.minutes);
    // The queued callbacks keep a reference to this string and write to it during RunDoor, so it
    // has to outlive that call.
    std::string seen;
    call.script.Sysop(kF7);
    c.keys(call, seen);
    // Queued for every case; a call that ends earlier leaves these keys unread.
    call.script.Sysop("\x1b").Caller("k");
    std::string waitKey;
    EXPECT_EQ(call.RunDoor([&](Door& door) { waitKey = door.GetKey(); }), 0);
    const std::string expected =
        kPlainChatOpening + c.shown + (c.endsTheCall ? "" : kPlainChatClosing + kClosing);
    EXPECT_EQ(Visible(call.CallerBytes()), Visible(expected));
    EXPECT_EQ(seen, c.seenExpected);
    if (!c.endsTheCall) {
      EXPECT_EQ(call.ScreenRow(4).substr(0, c.shown.size()), c.shown) << "the local chat line is whole";
      EXPECT_EQ(waitKey, "k");
    }
  }
}

// Minutes spent in a chat or a shell are given back, unless the one-minute refresh
// inside it found the caller's time gone: then the call ends before anything is given back.
TEST(SysopHandlers, GiveBackTheirMinutesUnlessTheTimeRanOutInside) {
  // Only whole minutes come back: three waits of 170 seconds are 510 seconds, or 8.5 minutes, and
  // move the end from 780 to 788. The five-minute shell moves it to 785. Where the time ran out
  // inside, the end stays at the start plus the caller's minutes, 720 + 2 = 722 and 720 + 3 = 723.
  struct Case {
    const char* name;
    std::string minutes;
    std::function<void(ScriptedCall&)> arrange;
    int endMinute;        // 720 is noon, when the call starts
    int minutesLeft;      // on status row 25 afterwards; 0: the call ended
    std::string tail;     // the caller's last bytes
  } cases[] = {
      {"a chat of eight and a half minutes", "60",
       [](ScriptedCall& c) { c.script.Sysop(kF7).Sysop("a", 170000).Sysop("b", 170000).Sysop("\x1b", 170000); },
       788, 60, "ab" + kPlainChatClosing + kClosing},
      {"a chat outlasting the caller's two minutes", "2",
       [](ScriptedCall& c) { c.script.Sysop(kF7).Sysop("a", 170000).Sysop("\x1b"); }, 722, 0,
       kPlainChatOpening + "\x0c" + kTimeExpired},
      // Minute 722 begins at 12:01:44.6, before the timer's next tick at 12:02:00: the
      // chat ends normally and its two minutes are given back.
      {"a chat ending between the end of the caller's time and the next timer tick", "2",
       [](ScriptedCall& c) { c.script.Sysop(kF7).Sysop("\x1b", 106000); }, 724, 2,
       kPlainChatClosing + kClosing},
      {"a shell of five minutes", "60",
       [](ScriptedCall& c) {
         // The shell double takes no time of its own, so the clock is moved on while it runs.
         c.programs.whileRunning = [&c] { c.clock.Advance(5 * 60000); };
         c.script.Sysop(kAltD);
       },
       785, 60, "You may now continue...\x0c" + kClosing},
      {"a shell outlasting the caller's three minutes", "3",
       [](ScriptedCall& c) {
         c.programs.whileRunning = [&c] { c.clock.Advance(5 * 60000); };
         c.script.Sysop(kAltD);
       },
       // The timer, overdue after the shell, ends the call before the clear's own bytes.
       723, 0, "\r\n\r\n\r\n\r\n\x0c" + kTimeExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0", c.minutes);
    c.arrange(call);
    call.script.Caller("k");
    std::string waitKey;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      // The expected end minutes hold only for a call that starts at 720. A failed ASSERT here
      // leaves just this lambda, and the checks after RunDoor still run.
      ASSERT_EQ(door.MinuteOfDay(), 720);
      waitKey = door.GetKey();
      EXPECT_EQ(MinutesField(call), MinutesField(c.minutesLeft));
    }), 0);
    EXPECT_EQ(call.door->State().endMinute, c.endMinute);
    const std::string bytes = call.CallerBytes();
    // Without this check a shorter output would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(bytes.size(), c.tail.size());
    EXPECT_EQ(Visible(bytes.substr(bytes.size() - c.tail.size())), Visible(c.tail));
    // When the call ends inside GetKey, nothing is returned from it and the string stays empty.
    EXPECT_EQ(waitKey, c.minutesLeft == 0 ? "" : "k");
  }
}

// Looks at the call at three moments: while the shell runs, just after it, and at the end. The
// terminal must be released before the shell starts and reclaimed only once it is over.
TEST(DosShell, TellsTheCallerAndHandsTheTerminalToTheShell) {
  for (const char* graphics : {"0", "1"}) {
    SCOPED_TRACE(graphics);
    const bool ansi = graphics[0] == '1';
    ScriptedCall call;
    UseDropFile(call, graphics);
    std::string screenDuringShell;
    // A value of -1 left here would show that the shell never ran, which 0 could not tell from a
    // shell without a release.
    int releasesDuringShell = -1, reclaimsDuringShell = -1;
    call.programs.whileRunning = [&] {
      screenDuringShell = ScreenText(call.door->Screen());
      releasesDuringShell = call.console.releases;
      reclaimsDuringShell = call.console.reclaims;
    };
    std::string rowsAfterShell;
    // The callback catches the return notice while it still stands on row 1, before the handler
    // clears the screen again.
    call.script.Sysop(kAltD).Then([&] { rowsAfterShell = call.ScreenRow(1) + call.ScreenRow(2); }).Caller("k");
    std::string waitKey;
    EXPECT_EQ(call.RunDoor([&](Door& door) { waitKey = door.GetKey(); }), 0);
    EXPECT_EQ(call.programs.shells, 1);
    // One line of text and 24 empty rows: the status rows are gone too, so the shell gets the
    // whole screen.
    EXPECT_EQ(screenDuringShell, "Type EXIT to return...\n" + std::string(24, '\n'));
    EXPECT_EQ(releasesDuringShell, 1);
    EXPECT_EQ(reclaimsDuringShell, 0);
    EXPECT_EQ(call.console.releases, 1);
    EXPECT_EQ(call.console.reclaims, 1);
    EXPECT_EQ(rowsAfterShell, Row("The SysOp has returned; You may now continue...") + Row(""));
    // The "Type EXIT" line is for the local screen and is in neither text. With ANSI each clear is
    // followed by two save and restore pairs, where the plain caller gets a single form feed.
    const std::string expected =
        ansi ? "\x1b[s\x1b[u"
               "\x1b[2J\x1b[H\x1b[s\x1b[u\x1b[s\x1b[u"
               "\x1b[1;31mThe SysOp has shelled to DOS, please hold...\r\n\r\n\r\n\r\n"
               "\x1b[2J\x1b[H\x1b[s\x1b[u\x1b[s\x1b[u"
               "\x1b[1;31mThe SysOp has returned; You may now continue..."
               "\x1b[2J\x1b[H\x1b[s\x1b[u\x1b[s\x1b[u "
             : "\x0cThe SysOp has shelled to DOS, please hold...\r\n\r\n\r\n\r\n"
               "\x0cThe SysOp has returned; You may now continue...\x0c ";
    EXPECT_EQ(Visible(call.CallerBytes()), Visible(expected));
    EXPECT_EQ(waitKey, "k");
  }
}

TEST(DosShell, AShellThatCannotStartIsExplainedToTheSysopAndTheCallGoesOn) {
  ScriptedCall call;
  UseDropFile(call, "0");
  // The text given here is what the sysop must find on row 1 as the reason.
  call.programs.shellOutcome = {false, -1, "No such file or directory"};
  std::string rowsAfterShell;
  call.script.Sysop(kAltD).Then([&] { rowsAfterShell = call.ScreenRow(1) + call.ScreenRow(2); }).Caller("k");
  std::string waitKey;
  EXPECT_EQ(call.RunDoor([&](Door& door) { waitKey = door.GetKey(); }), 0);
  EXPECT_EQ(rowsAfterShell, Row("The shell could not be started: No such file or directory") +
                                Row("The SysOp has returned; You may now continue..."));
  // The reason stays on the local screen. The caller gets only its line end, so the return notice
  // is on the second line for both sides.
  EXPECT_EQ(Visible(call.CallerBytes()),
            Visible("\x0cThe SysOp has shelled to DOS, please hold...\r\n\r\n\r\n\r\n"
                    "\x0c\r\nThe SysOp has returned; You may now continue...\x0c "));
  // Compares the two counts with each other, so whatever was released for the failed shell must
  // have been reclaimed.
  EXPECT_EQ(call.console.releases, call.console.reclaims);
  EXPECT_EQ(waitKey, "k");
}

TEST(TimeKeys, ChangeTheMinutesLeftAtOnceAtAKeyWait) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<int> minutesAfterEach;
  } cases[] = {
      {"cursor-up adds a minute a press", {kUp, kUp}, {61, 62}},
      {"cursor-down takes one", {kDown, kDown}, {59, 58}},
      {"up and down", {kUp, kDown, kDown}, {61, 60, 59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    UseDropFile(call, "0");
    std::vector<std::string> seen;
    // Reads the status row after each press, so a change that showed only at the next timer tick
    // would fail.
    for (const std::string& key : c.keys) call.script.Sysop(key).Then([&] { seen.push_back(MinutesField(call)); });
    call.script.Caller("k");
    std::string waitKey;
    EXPECT_EQ(call.RunDoor([&](Door& door) { waitKey = door.GetKey(); }), 0);
    std::vector<std::string> expected;
    for (int minutes : c.minutesAfterEach) expected.push_back(MinutesField(minutes));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(waitKey, "k") << "time keys are no key text";
    // The new minutes are drawn on the sysop's status row alone; this plain caller gets nothing
    // but the closing byte.
    EXPECT_EQ(call.CallerBytes(), kClosing);
  }
}

// The two cases end alike for the caller but not in the state. End minute 1 is kept, as the key
// refuses to go to 0. At noon the end goes from 721 down to 720, and reaching the current minute
// then ends the call.
TEST(TimeKeys, CursorDownToNoTimeLeftEndsTheCall) {
  struct Case {
    const char* name;
    int hour, minute, second;
    std::string minutes;
    int endMinute;  // afterwards
  } cases[] = {
      // Just after midnight with one minute: taking it would leave minute 0.
      {"end minute 1 taken to 0", 0, 0, 30, "1", 1},
      {"to the current minute, through the watchdog", 12, 0, 0, "1", 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    // Has to be set before the door starts, because the end minute is counted from the time of the
    // start.
    call.clock.SetTime(2026, 12, 22, c.hour, c.minute, c.second);
    UseDropFile(call, "0", c.minutes);
    call.script.Sysop(kDown).Caller("k");
    std::string waitKey;
    EXPECT_EQ(call.RunDoor([&](Door& door) { waitKey = door.GetKey(); }), 0);
    EXPECT_EQ(Visible(call.CallerBytes()), Visible("\x0c" + kTimeExpired));
    EXPECT_EQ(call.door->State().endMinute, c.endMinute);
    EXPECT_EQ(waitKey, "");
  }
}

// Whatever the caller sends, it is keys for the key readers and never a hotkey.
TEST(SysopKeys, CannotBeRaisedFromTheCallersLine) {
  // The first five are what a terminal sends for F7, F10, Alt-D and the cursor keys up and down;
  // the last five are the sysop keyboard's own two-byte forms of the same keys.
  const std::string sequences[] = {"\x1b[18~", "\x1b[21~", "\x1b\x64" /* Alt-d */, "\x1b[A", "\x1b[B",
                                   "\0\x41"s,  "\0\x44"s, "\0\x20"s,    "\0\x48"s, "\0\x50"s};
  for (const std::string& sequence : sequences) {
    SCOPED_TRACE(Visible(sequence));
    ScriptedCall call;
    UseDropFile(call, "0");
    call.script.Caller(sequence).Caller("k");
    std::string first, second;
    EXPECT_EQ(call.RunDoor([&](Door& door) {
      first = door.GetKey();
      second = door.GetKey();
    }), 0);
    // A zero byte from the line is dropped and the code after it is an ordinary character, so the
    // local form of F7 reads as "A". An escape sequence yields only its Escape.
    EXPECT_EQ(first, sequence[0] == '\0' ? sequence.substr(1, 1) : "\x1b");
    EXPECT_EQ(second, "k") << "the rest of the sequence is purged";
    EXPECT_EQ(call.CallerBytes(), kClosing) << "no chat, no notice";
    EXPECT_EQ(call.programs.shells, 0);
    EXPECT_EQ(call.door->State().endMinute, 780);
  }
}

TEST(SysopKeys, CannotBeRaisedFromTheCallersLineInAChat) {
  ScriptedCall call;
  UseDropFile(call, "0");
  const ChatRun run = RunChat(call, std::vector<ChatKey>{{false, "\0\x41"s},
                                                          {false, "\0\x44"s},
                                                          {false, "\0\x48"s},
                                                          {false, "\0\x50"s},
                                                          {false, "\0\x20"s},
                                                          {true, "\x1b"}});
  EXPECT_EQ(run.exitStatus, 0);
  // The codes of F7, F10, up, down and Alt-D are the characters A, D, H, P and a blank, and they
  // appear as plain chat text in that order.
  EXPECT_EQ(Visible(run.bytes), Visible(kPlainChatOpening + "ADHP " + kPlainChatClosing + kClosing));
  EXPECT_EQ(call.door->State().endMinute, 780);
}

// Checks the wrap on its own, without a door or a screen. The places after the last blank that
// counts are both erased and carried, so a blank at place 77 gives 78 - 77 = 1. With no such blank
// nothing is erased and the full line stays.
TEST(ChatWrap, CarriesTheWordAfterTheLastBlankOfPlacesTwoToSeventySeven) {
  auto places = [](const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    return keys;
  };
  auto joined = [](std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  const std::string a77(77, 'a');
  struct Case {
    const char* name;
    // One string a place, not one character, since a local extended key fills one place with two
    // bytes. In the last case the blank is place 71, and "bc", the cursor key and "defg" make the
    // 7 carried places.
    std::vector<std::string> line;  // 78 places
    size_t erased;
    std::vector<std::string> carried;
  } cases[] = {
      {"the word after the last blank", places("one two " + std::string(70, 'x')), 70, places(std::string(70, 'x'))},
      {"a blank at place 2 is the earliest that counts", places("a " + std::string(76, 'b')), 76,
       places(std::string(76, 'b'))},
      {"a blank at place 77 carries one place", places(std::string(76, 'a') + " b"), 1, places("b")},
      {"a blank at place 1 alone does not count", places(" " + a77), 0, {}},
      {"a blank at place 78 does not count", places(a77 + " "), 0, {}},
      {"no blank at all", places(std::string(78, 'c')), 0, {}},
      {"local two-character keys are carried as they are",
       joined(places(std::string(70, 'a') + " bc"), joined({kLeftArrow}, places("defg"))), 7,
       joined(places("bc"), joined({kLeftArrow}, places("defg")))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // WrapChatLine is called for a full line only, so a case of another length is a mistake in the
    // table.
    ASSERT_EQ(c.line.size(), kChatPlaces);
    const ChatWrap wrap = WrapChatLine(c.line);
    EXPECT_EQ(wrap.erased, c.erased);
    EXPECT_EQ(wrap.carried, c.carried);
  }
}

}  // namespace
}  // namespace quorlin::testing
