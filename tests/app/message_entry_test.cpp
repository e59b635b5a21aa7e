// Message entry: the caller's bytes, the lines it leaves, the local screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/message_wrap.h"
#include "doubles/app_calls.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// The four characters before the dashes are as wide as the " 1: " prefix, so the first dash stands
// over the first letter and the 70th over the last one a line can hold.
const std::string kRulerLine = "   (" + std::string(70, '-') + ")\r\n";
// The first line break ends the row of the empty prefix and the second leaves one blank row, so an
// expected " 3: " followed by this text needs no line break between them.
const std::string kPlainMenu = "\r\n\r\n<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: ";
const std::string kAnsiMenu =
    "\r\n\r\n\x1b[1;33m<\x1b[1;37mS\x1b[1;33m>ave Message  <\x1b[1;37mL\x1b[1;33m>ist Message  "
    "<\x1b[1;37mE\x1b[1;33m>dit Message  <\x1b[1;37mQ\x1b[1;33m>uit: ";
// Takes the menu's place when ENTER comes while no line holds text, whether nothing was typed or
// all of it was erased.
const std::string kPlainQuitQuestion = "\r\n\r\nDo you really want to quit now? (Y/n)";

struct Dialogue {
  std::string bytes;  // what followed the first ruler, up to the idle end of the call
  std::vector<std::string> message;  // lines 1 to 8
  std::vector<std::string> screen;   // local rows 1 to 25 once the door waits after the last key
  // Counted on the sysop's side only. The bells a caller hears appear in bytes as \x07 and must
  // leave this at 0.
  int localBells = 0;
};

// A whole call whose caller goes idle after the scripted keys; the idle end is cut off.
Dialogue RunCall(const std::function<void(Script&)>& keys, const char* graphics = "0") {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, "60"));
  keys(call.script);
  Dialogue dialogue;
  // The snapshot is a step of the script, queued behind the keys, so it catches the screen before
  // the idle end of the call can change it.
  call.script.Then([&] {
    for (int row = 1; row <= LocalScreen::kRows; ++row) {
      std::string text = call.ScreenRow(row);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased to an empty string. A prefix without text loses its last blank too: " 3: " is kept
      // as " 3:".
      text.erase(text.find_last_not_of(' ') + 1);
      dialogue.screen.push_back(text);
    }
  });
  // This runs the call, so it has to come before the bytes and the bell count are read.
  dialogue.message = RunAppForMessage(call);
  dialogue.bytes = CallerBytesAfter(call, kRulerLine);
  dialogue.localBells = call.door->Screen().BellCount();
  return dialogue;
}

// Pads with empty strings to the 8 lines a message has, so a case names only the lines it fills. A
// list longer than 8 would be cut without notice.
std::vector<std::string> Lines(std::vector<std::string> lines) {
  lines.resize(8);
  return lines;
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST(MessageEntry, EditsWrapsAndEndsLikeThis) {
  // The lengths sit on the limit: a69 leaves room for one more key, a70 and h70 leave none, and
  // "hello " with x64 makes 6 + 64 = 70.
  const std::string a69(69, 'a'), a70(70, 'a'), x64(64, 'x'), h70(70, 'h');
  const std::string words = Repeat("abc ", 17) + "de";  // 70 characters, last blank at 68
  struct Case {
    const char* name;
    std::function<void(Script&)> keys;
    std::string bytes;
    std::vector<std::string> message;
  } cases[] = {
      {"a letter after a blank at position 70 starts the next line alone",
       [&](Script& s) { s.CallerTypes(a69 + " b\r\r"); }, " 1: " + a69 + " \r\n 2: b\r\n 3: " + kPlainMenu,
       {a69 + " ", "b"}},
      {"the partial word moves down with the key", [&](Script& s) { s.CallerTypes(words + "f\r\r"); },
       " 1: " + words + Erased(2) + "\r\n 2: def\r\n 3: " + kPlainMenu, {Repeat("abc ", 17), "def"}},
      // A long word or a pasted address loses no letter.
      {"a letter after 70 without a blank starts the next line",
       [&](Script& s) { s.CallerTypes(a70 + "XYZ\r\r"); }, " 1: " + a70 + "\r\n 2: XYZ\r\n 3: " + kPlainMenu,
       {a70, "XYZ"}},
      {"a blank as the 71st key carries the word and the blank",
       [&](Script& s) { s.CallerTypes("hello " + x64 + " y\r\r"); },
       " 1: hello " + x64 + Erased(64) + "\r\n 2: " + x64 + " y\r\n 3: " + kPlainMenu, {"hello ", x64 + " y"}},
      {"a blank as the 71st key without a blank in the line is dropped",
       [&](Script& s) { s.CallerTypes(a70 + " z\r\r"); }, " 1: " + a70 + "\r\n 2: z\r\n 3: " + kPlainMenu,
       {a70, "z"}},
      {"a carried word counts towards the next wrap",
       [&](Script& s) { s.CallerTypes(std::string(66, 'a') + " bcde " + std::string(60, 'f') + " ghijk\r\r"); },
       " 1: " + std::string(66, 'a') + " bcd" + Erased(3) + "\r\n 2: bcde " + std::string(60, 'f') + " ghij" +
           Erased(4) + "\r\n 3: ghijk\r\n 4: " + kPlainMenu,
       {std::string(66, 'a') + " ", "bcde " + std::string(60, 'f') + " ", "ghijk"}},
      {"a full line 8 ignores letters and blanks; BACKSPACE and ENTER still work",
       [&](Script& s) { s.CallerTypes("1\r2\r3\r4\r5\r6\r7\r" + h70 + "x\by z\r"); },
       " 1: 1\r\n 2: 2\r\n 3: 3\r\n 4: 4\r\n 5: 5\r\n 6: 6\r\n 7: 7\r\n 8: " + h70 + "\b \by\r\n" + kPlainMenu,
       {"1", "2", "3", "4", "5", "6", "7", std::string(69, 'h') + "y"}},
      {"ENTER on line 8 ends with 8 lines", [&](Script& s) { s.CallerTypes("1\r2\r3\r4\r5\r6\r7\r8\r"); },
       " 1: 1\r\n 2: 2\r\n 3: 3\r\n 4: 4\r\n 5: 5\r\n 6: 6\r\n 7: 7\r\n 8: 8\r\n" + kPlainMenu,
       {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"BACKSPACE at the start of a line rings the caller's bell",
       [&](Script& s) { s.CallerTypes("\bab\r\bc\b\b\r"); }, " 1: \x07" "ab\r\n 2: \x07" "c\b \b\x07" + kPlainMenu,
       {"ab"}},
      {"ENTER as the first key asks to quit", [&](Script& s) { s.Caller("\r", kAfterTheBoardsKeysMs); }, " 1: " + kPlainQuitQuestion,
       {}},
      {"ENTER after erasing everything asks to quit", [&](Script& s) { s.CallerTypes("ab\b\b\r"); },
       " 1: ab" + Erased(2) + kPlainQuitQuestion, {}},
      {"ENTER on an empty line 3 ends with 2 lines", [&](Script& s) { s.CallerTypes("one\rtwo\r\r"); },
       " 1: one\r\n 2: two\r\n 3: " + kPlainMenu, {"one", "two"}},
      {"keys that are no characters of a line are ignored",
       [&](Script& s) {
         // The s suffix is needed for the sysop's keys: they begin with a zero byte, and a plain
         // literal turned into a string would end there and be empty.
         s.CallerTypes("\t\x1b\x7f\xff\x01\n").Sysop("\0\x4b"s).Sysop("\0\x4d"s).Sysop("\0\x47"s);
         s.CallerTypes("a\r\r");
       },
       " 1: a\r\n 2: " + kPlainMenu, {"a"}},
      // On a slow line a cursor key's ESC can come a moment before its "[A", and at
      // 9600 bps each of its bytes comes a millisecond after the one before.
      {"a key sequence whose rest trails its Escape is no text",
       [&](Script& s) { s.CallerTypes("ab").Caller("\x1b").Caller("[A", 1).CallerTypes("cd\r\r"); },
       " 1: abcd\r\n 2: " + kPlainMenu, {"abcd"}},
      {"a cursor key that comes a byte at a time is no text",
       [&](Script& s) { s.CallerTypes("ab").Caller("\x1b").Caller("[", 1).Caller("A", 1).CallerTypes("cd\r\r"); },
       " 1: abcd\r\n 2: " + kPlainMenu, {"abcd"}},
      {"an application cursor key cut after its O is no text",
       [&](Script& s) { s.CallerTypes("ab").Caller("\x1bO").Caller("A", 1).CallerTypes("cd\r\r"); },
       " 1: abcd\r\n 2: " + kPlainMenu, {"abcd"}},
      {"a key with parameters cut before its final byte is no text",
       [&](Script& s) { s.CallerTypes("ab").Caller("\x1b[1;5").Caller("C", 1).CallerTypes("cd\r\r"); },
       " 1: abcd\r\n 2: " + kPlainMenu, {"abcd"}},
      {"an Escape alone is taken alone once the rest could have come",
       [&](Script& s) {
         // The pause is twice the time the reader waits for the rest of a key, so the Escape is
         // given up by itself and "[x" arrives as ordinary text. In the cases above the rest
         // follows after 1 ms and is swallowed with the Escape.
         s.CallerTypes("a").Caller("\x1b").Caller("[x", 2 * KeyReader::kRestOfKeyMs).CallerTypes("\r\r");
       },
       " 1: a[x\r\n 2: " + kPlainMenu, {"a[x"}},
      {"the edge characters blank and tilde are taken", [&](Script& s) { s.CallerTypes(" ~\x1f\r\r"); },
       " 1:  ~\r\n 2: " + kPlainMenu, {" ~"}},
  };
  // Every case runs a call of its own, so no text or screen content carries over from one to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dialogue dialogue = RunCall(c.keys);
    EXPECT_EQ(Visible(dialogue.bytes), Visible(c.bytes));
    EXPECT_EQ(dialogue.message, Lines(c.message));
    EXPECT_EQ(dialogue.localBells, 0) << "the bell is the caller's alone";
  }
}

// The colour is sent anew with each prefix, also for the line a wrap opens. The typed letters, the
// erasing and the carried "def" bring no colour sequence of their own.
TEST(MessageEntry, AnsiCallerGetsTheColourOfEachPrefix) {
  const std::string words = Repeat("abc ", 17) + "de";
  const Dialogue dialogue = RunCall([&](Script& s) { s.CallerTypes(words + "f\r\r"); }, "1");
  EXPECT_EQ(Visible(dialogue.bytes), Visible("\x1b[1;36m 1: " + words + Erased(2) + "\r\n\x1b[1;36m 2: def\r\n" +
                                             "\x1b[1;36m 3: " + kAnsiMenu));
}

TEST(MessageEntry, LocalScreenShowsTheWrappedLines) {
  const std::string words = Repeat("abc ", 17) + "de";
  const Dialogue dialogue = RunCall([&](Script& s) { s.CallerTypes("\b" + words + "f\r\b\r"); });
  // An assertion that stops the test, because the checks below index into the rows. Index n holds
  // row n + 1.
  ASSERT_EQ(dialogue.screen.size(), 25u);
  // Greeting on rows 1 to 4, the instructions on 7 and 8, the ruler on 10.
  EXPECT_EQ(dialogue.screen[9], "   (" + std::string(70, '-') + ")");
  // The stored line ends in a blank that the snapshot trims, hence 16 times "abc " and a bare
  // "abc". A leftover of the erased "de" would show up here.
  EXPECT_EQ(dialogue.screen[10], " 1: " + Repeat("abc ", 16) + "abc");
  EXPECT_EQ(dialogue.screen[11], " 2: def");
  EXPECT_EQ(dialogue.screen[12], " 3:");
  // The blank row between the last prefix and the menu.
  EXPECT_EQ(dialogue.screen[13], "");
  EXPECT_EQ(dialogue.screen[14], "<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit:");
  EXPECT_EQ(dialogue.localBells, 0);
}

// Calls the wrap function directly, without a door or a script, to check the split itself.
TEST(MessageWrap, MovesThePartialWordAndTheKeyOrTheKeyAloneAfterAnUnbrokenLine) {
  // Every fullLine below must come to exactly 70 characters, for instance 35 + 1 + 34; the sum
  // checked at the end of the loop relies on it.
  const std::string a35(35, 'a'), b34(34, 'b'), x70(70, 'x');
  struct Case {
    const char* name;
    std::string fullLine;
    char key;
    // The last number counts the characters to wipe from the caller's line. The key was never
    // echoed there, so a moved word gives one less than the carry-over's length: 34 b's and the c
    // carry 35 but erase 34.
    MessageWrap expected;
  } cases[] = {
      {"the word after the last blank moves with the key", a35 + " " + b34, 'c', {a35 + " ", b34 + "c", 34}},
      {"only the last blank counts", "a b " + std::string(66, 'c'), 'd', {"a b ", std::string(66, 'c') + "d", 66}},
      {"a blank as the key follows the partial word", a35 + " " + b34, ' ', {a35 + " ", b34 + " ", 34}},
      {"a blank at column 70: nothing is erased, the key starts the line", std::string(69, 'a') + " ", 'z',
       {std::string(69, 'a') + " ", "z", 0}},
      {"a blank at column 1 carries 69 characters and the key", " " + std::string(69, 'q'), 'r',
       {" ", std::string(69, 'q') + "r", 69}},
      {"no blank: the line stays whole and the key starts the next", x70, 'y', {x70, "y", 0}},
      {"no blank, a blank key: the line break stands for it", x70, ' ', {x70, "", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageWrap wrap = WrapMessageLine(c.fullLine, c.key);
    EXPECT_EQ(wrap.storedLine, c.expected.storedLine);
    EXPECT_EQ(wrap.carryOver, c.expected.carryOver);
    EXPECT_EQ(wrap.erased, c.expected.erased);
    // No character may get lost: 70 from the line and the key make 71, as in 36 + 35. Only a blank
    // key after an unbroken line vanishes, which leaves the carry-over empty and the sum at 70.
    EXPECT_EQ(wrap.storedLine.size() + wrap.carryOver.size(), c.expected.carryOver.empty() ? 70u : 71u);
  }
}

}  // namespace
}  // namespace quorlin::testing
