// The review menu, the listing, the edit of one line and the quit question.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doubles/app_calls.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

// Text of the menu for a plain caller. RunMenu cuts the caller's bytes after its first appearance,
// so the expected strings begin with what the first key brings.
const std::string kMenuLine = "<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: ";
// For later showings of the menu, which come with their two line breaks. The first showing is cut
// away by RunMenu, so an expected string that starts with kMenu means a second one.
const std::string kMenu = "\r\n\r\n" + kMenuLine;
const std::string kAnsiMenuLine =
    "\x1b[1;33m<\x1b[1;37mS\x1b[1;33m>ave Message  <\x1b[1;37mL\x1b[1;33m>ist Message  "
    "<\x1b[1;37mE\x1b[1;33m>dit Message  <\x1b[1;37mQ\x1b[1;33m>uit: ";
const std::string kQuitQuestion = "\r\n\r\nDo you really want to quit now? (Y/n)";
// The s suffix keeps the leading zero byte. Without it the string would end at that zero and be
// empty.
const std::string kLeftArrow = "\0\x4b"s;

// Builds the uncoloured listing, numbered from 1: {"one", "two"} gives " 1: one" and " 2: two",
// each with a line break, then one blank line.
std::string Listing(const std::vector<std::string>& lines) {
  std::string listing = "\r\nYour Message Currently Reads: \r\n\r\n";
  for (size_t line = 0; line < lines.size(); ++line) {
    listing += " " + std::to_string(line + 1) + ": " + lines[line] + "\r\n";
  }
  return listing + "\r\n";
}

// Brings only one line break in front of the question. The cases put the other one before it
// themselves.
std::string EditQuestion(int line, const std::string& text) {
  return "\r\nWhich line number to edit?\r\n\r\nLine #" + std::to_string(line) + " Reads: \r\n" + text +
         "\r\n\r\nWould you like to change this line? (y/N): ";
}

// Holds copies of all results, because the ScriptedCall they come from is gone when RunMenu
// returns.
struct Outcome {
  std::string bytes;  // what followed the first menu line, without an idle end
  std::vector<std::string> message;  // lines 1 to 8
  std::string log;
  bool bulletinWritten = false;
  // Bells on the local screen, counted apart from the \x07 bytes sent to the caller, which appear
  // in bytes.
  int localBells = 0;
};

// A call that types "one", "two", "three" (or the message given) and then the menu
// keys; it ends idle unless the keys end it.
Outcome RunMenu(const std::function<void(Script&)>& keys, const std::string& message = "one\rtwo\rthree\r\r",
                const char* graphics = "0") {
  ScriptedCall call;
  // The drop file and the whole script must be ready before the app runs. "0" makes a plain caller
  // and "1" an ANSI one.
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, "60"));
  // The last of the two ENTERs at the end of the default message leaves an empty line, which ends
  // entry and brings up the menu.
  call.script.CallerTypes(message);
  // Adds to the same script after the message, so a case can mix caller and sysop keys in the
  // order they are to arrive.
  keys(call.script);
  Outcome outcome;
  outcome.message = RunAppForMessage(call);
  // The marker must be the menu in the caller's own colouring. The std::string around graphics
  // makes this compare text; two char pointers would compare addresses.
  outcome.bytes = CallerBytesAfter(call, std::string(graphics) == "0" ? kMenuLine : kAnsiMenuLine);
  outcome.log = call.directory.Read("Quorlin.Log");
  // Either bulletin counts, so a false value means that neither file exists.
  outcome.bulletinWritten = call.directory.Exists("ANSI.BUL") || call.directory.Exists("PLAIN.BUL");
  outcome.localBells = call.door->Screen().BellCount();
  return outcome;
}

// Pads the expected lines with empty ones to the 8 that Outcome::message holds: "one", "two",
// "three" gets five empty strings after it.
std::vector<std::string> Lines(std::vector<std::string> lines) {
  lines.resize(8);
  return lines;
}

// Must match the default message of RunMenu, since the cases that leave the message alone compare
// against it.
const std::vector<std::string> kThreeLines = {"one", "two", "three"};

TEST(ReviewMenu, EachKeyInEitherCaseLeadsToItsStep) {
  // The save runs to its end and the call then goes idle at the download question, so this is the
  // whole text after S.
  const std::string saving =
      "\r\n\r\n\r\nSaving your logoff message .... Done!\r\n"
      "Would you like to download the user activity log? (Y/n): ";
  struct Case {
    const char* name;
    std::function<void(Script&)> keys;
    std::string bytes;
  } cases[] = {
      {"Q", [](Script& s) { s.Caller("Q"); }, "\r\n" + kQuitQuestion},
      {"q", [](Script& s) { s.Caller("q"); }, "\r\n" + kQuitQuestion},
      {"L", [](Script& s) { s.Caller("L"); }, "\r\n" + Listing(kThreeLines) + kMenu},
      {"l", [](Script& s) { s.Caller("l"); }, "\r\n" + Listing(kThreeLines) + kMenu},
      {"E", [](Script& s) { s.Caller("E"); }, "\r\n\r\nWhich line number to edit?"},
      {"e", [](Script& s) { s.Caller("e"); }, "\r\n\r\nWhich line number to edit?"},
      {"S", [](Script& s) { s.Caller("S"); }, saving},
      {"s", [](Script& s) { s.Caller("s"); }, saving},
      {"ENTER shows the menu again after two line breaks", [](Script& s) { s.CallerTypes("\r\r"); },
       kMenu + kMenu},
      {"other keys show nothing",
       [](Script& s) { s.CallerTypes("19 xzR\x1b\x7f\xc8\t\b").Sysop(kLeftArrow).Sysop("\0\x47"s).Caller("l"); },
       "\r\n" + Listing(kThreeLines) + kMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunMenu(c.keys);
    // In the case of the ignored keys, the closing l is the only key that may produce bytes. An
    // echo or bell for an earlier key would stand before the listing and fail here.
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.bytes));
    // None of these keys may alter the typed lines, not even saving.
    EXPECT_EQ(outcome.message, Lines(kThreeLines));
  }
}

TEST(ReviewMenu, AnsiCallerGetsTheColouredMenuAndListing) {
  const Outcome outcome = RunMenu([](Script& s) { s.Caller("l"); }, "one\rtwo\r\r", "1");
  // Four line breaks follow "two": one ends its line, one closes the listing and two belong to the
  // next showing of the menu.
  EXPECT_EQ(Visible(outcome.bytes),
            Visible("\r\n\x1b[1;37m\r\nYour Message Currently Reads: \r\n\r\n"
                    "\x1b[1;36m 1: \x1b[0;36mone\r\n\x1b[1;36m 2: \x1b[0;36mtwo\r\n\r\n\r\n\r\n" + kAnsiMenuLine));
}

// The answers differ in their line breaks: N gives one of its own before the menu returns, while
// ENTER and other keys go to the menu directly.
TEST(EditLine, AnswersAndTheirEffects) {
  struct Case {
    const char* name;
    std::function<void(Script&)> keys;
    std::string bytes;
    std::vector<std::string> message;
  } cases[] = {
      {"keys other than 1 to 8 are ignored; ENTER goes back",
       [](Script& s) { s.CallerTypes("e09a \x1b\r"); }, "\r\n\r\nWhich line number to edit?\r\n" + kMenu,
       kThreeLines},
      {"N leaves the line", [](Script& s) { s.CallerTypes("e2n"); }, "\r\n" + EditQuestion(2, "two") + "\r\n" + kMenu,
       kThreeLines},
      {"ENTER leaves the line without a line break", [](Script& s) { s.CallerTypes("e2\r"); },
       "\r\n" + EditQuestion(2, "two") + kMenu, kThreeLines},
      {"another key leaves the line without a line break", [](Script& s) { s.CallerTypes("e3x"); },
       "\r\n" + EditQuestion(3, "three") + kMenu, kThreeLines},
      {"Y then ENTER leaves the line", [](Script& s) { s.CallerTypes("e2y\r"); },
       "\r\n" + EditQuestion(2, "two") + "\r\n\r\n 2: \r\n" + kMenu, kThreeLines},
      {"Y and a new text replaces the line", [](Script& s) { s.CallerTypes("E2Ynew text\r"); },
       "\r\n" + EditQuestion(2, "two") + "\r\n\r\n 2: new text\r\n" + kMenu, {"one", "new text", "three"}},
      {"the retyped line takes printable characters only",
       [](Script& s) { s.CallerTypes("e1ya\x1b\x01\x7f\xff\t").Sysop(kLeftArrow).CallerTypes("b\bc\r"); },
       "\r\n" + EditQuestion(1, "one") + "\r\n\r\n 1: a" + std::string(6, '\x07') + "b\b \bc\r\n" + kMenu,
       {"ac", "two", "three"}},
      {"the retyped line holds 70 characters",
       [](Script& s) { s.CallerTypes("e1y" + std::string(70, 'r') + "s\r"); },
       "\r\n" + EditQuestion(1, "one") + "\r\n\r\n 1: " + std::string(70, 'r') + "\x07\r\n" + kMenu,
       {std::string(70, 'r'), "two", "three"}},
      {"a line not yet typed is shown empty and stored but never listed",
       [](Script& s) { s.CallerTypes("e6ysix\rl"); },
       "\r\n" + EditQuestion(6, "") + "\r\n\r\n 6: six\r\n" + kMenu + "\r\n" + Listing(kThreeLines) + kMenu,
       {"one", "two", "three", "", "", "six"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunMenu(c.keys);
    // In the printable-only case, ESC, \x01, \x7f, \xff, tab and the left arrow give six bells.
    // The backspace then wipes b, so "ac" remains. In the 70-character case, the 71st key gives
    // one bell and is dropped.
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.bytes));
    EXPECT_EQ(outcome.message, Lines(c.message));
    // The bells for refused keys go to the caller alone, so this stays 0 even where the caller
    // gets six.
    EXPECT_EQ(outcome.localBells, 0);
  }
}

TEST(QuitConfirm, AnswersAndTheirEffects) {
  // The end of the log after a quit: the subject, a blank line and the message lines. What stands
  // before it in the log is not compared here.
  const std::string record = "Subj: Logoff Message\r\n\r\none\r\ntwo\r\nthree\r\n";
  const std::string entryAgain =
      "\r\n\r\nEnter your logoff message now. You may use up to 8 lines of text with\r\n"
      "a maximum of 70 letters per line. Words will wrap automatically!\r\n\r\n"
      "   (" + std::string(70, '-') + ")\r\n 1: ";
  struct Case {
    const char* name;
    std::function<void(Script&)> keys;
    std::string bytesStart;  // the rest is the log step and the farewell, or nothing
    bool quits;
  } cases[] = {
      {"ENTER quits", [](Script& s) { s.CallerTypes("q\r"); }, "\r\n" + kQuitQuestion, true},
      {"Y quits", [](Script& s) { s.CallerTypes("qY"); }, "\r\n" + kQuitQuestion, true},
      {"y quits", [](Script& s) { s.CallerTypes("qy"); }, "\r\n" + kQuitQuestion, true},
      {"another key asks again", [](Script& s) { s.CallerTypes("qx \x1b\r"); },
       "\r\n" + kQuitQuestion + kQuitQuestion + kQuitQuestion + kQuitQuestion, true},
      {"N goes back to message entry", [](Script& s) { s.CallerTypes("qN"); }, "\r\n" + kQuitQuestion + entryAgain,
       false},
      {"n goes back to message entry", [](Script& s) { s.CallerTypes("qn"); }, "\r\n" + kQuitQuestion + entryAgain,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunMenu(c.keys);
    if (c.quits) {
      // Only the start is compared, because the log step and the farewell follow. With "qx \x1b\r"
      // the three wrong keys each repeat the question, which makes four in all before ENTER quits.
      EXPECT_EQ(Visible(outcome.bytes.substr(0, c.bytesStart.size())), Visible(c.bytesStart));
      EXPECT_EQ(outcome.bytes.find("download"), std::string::npos) << "no download is offered";
      // Guards the subtraction below: a log shorter than the record would wrap the unsigned
      // difference, and substr would throw.
      ASSERT_GE(outcome.log.size(), record.size());
      EXPECT_EQ(Visible(outcome.log.substr(outcome.log.size() - record.size())), Visible(record));
    } else {
      EXPECT_EQ(Visible(outcome.bytes), Visible(c.bytesStart));
      EXPECT_EQ(outcome.log, "") << "nothing is recorded for an idle caller who never saved";
    }
    // Quitting records the message in the log but writes no bulletin; only a save does that.
    EXPECT_FALSE(outcome.bulletinWritten);
    EXPECT_EQ(outcome.message, Lines(kThreeLines));
  }
}

// An ANSI caller's edit and quit question, byte for byte: the question's colours,
// the line shown in cyan and retyped behind its bright cyan prefix.
TEST(EditLineAndQuitConfirm, AnsiCallerGetsEachColour) {
  // The coloured counterpart of EditQuestion. Cyan is sent only after a line number is chosen, so
  // the case with ENTER instead of a number expects no colour code there.
  const auto question = [](int line, const std::string& text) {
    return "\r\nWhich line number to edit?\x1b[1;36m\r\n\r\nLine #" + std::to_string(line) +
           " Reads: \r\n\x1b[0;36m" + text + "\r\n\r\n\x1b[1;37mWould you like to change this line? (y/N): ";
  };
  const std::string menu = "\r\n\r\n" + kAnsiMenuLine;
  const std::string quit = "\r\n\r\n\x1b[1;37mDo you really want to quit now? (Y/n)";
  const std::string entryAgain =
      "\r\n\r\n\x1b[1;33mEnter your logoff message now. You may use up to 8 lines of text with\r\n"
      "a maximum of 70 letters per line. Words will wrap automatically!\r\n\r\n"
      "\x1b[1;37m   (" + std::string(70, '-') + ")\r\n\x1b[1;36m 1: ";
  struct Case {
    const char* name;
    std::string keys;
    std::string bytes;
    std::vector<std::string> message;
  } cases[] = {
      {"ENTER instead of a line number", "e\r", "\r\n\r\nWhich line number to edit?\r\n" + menu, kThreeLines},
      {"N leaves the line", "e2n", "\r\n" + question(2, "two") + "\r\n" + menu, kThreeLines},
      {"ENTER leaves the line", "e3\r", "\r\n" + question(3, "three") + menu, kThreeLines},
      {"Y and a new text", "e1yxy\r", "\r\n" + question(1, "one") + "\x1b[1;36m\r\n\r\n 1: xy\r\n" + menu,
       {"xy", "two", "three"}},
      {"a line not yet typed", "e5y\r", "\r\n" + question(5, "") + "\x1b[1;36m\r\n\r\n 5: \r\n" + menu,
       kThreeLines},
      {"another key asks to quit again, N goes back to entry", "qxn", "\r\n" + quit + quit + entryAgain,
       kThreeLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing c by reference works because RunMenu calls the function before it returns.
    const Outcome outcome = RunMenu([&](Script& s) { s.CallerTypes(c.keys); }, "one\rtwo\rthree\r\r", "1");
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.bytes));
    EXPECT_EQ(outcome.message, Lines(c.message));
  }
}

// Declining the quit starts entry again from line 1; lines beyond the new ones stay.
TEST(QuitConfirm, SecondEntryOverALongerMessageKeepsTheLinesAfterIt) {
  // The keys q and n reopen entry, two lines are typed and an empty third line ends it. Then l
  // lists the message and q with ENTER quits.
  const Outcome outcome = RunMenu(
      [](Script& s) { s.CallerTypes("qnnew1\rnew2\r\rlq\r"); }, "l1\rl2\rl3\rl4\rl5\r\r");
  const std::vector<std::string> kept = {"new1", "new2", "l3", "l4", "l5"};
  const std::string expected =
      "\r\n" + kQuitQuestion +
      "\r\n\r\nEnter your logoff message now. You may use up to 8 lines of text with\r\n"
      "a maximum of 70 letters per line. Words will wrap automatically!\r\n\r\n"
      "   (" + std::string(70, '-') + ")\r\n"
      " 1: new1\r\n 2: new2\r\n 3: " + kMenu + "\r\n" + Listing(kept) + kMenu + "\r\n" + kQuitQuestion;
  EXPECT_EQ(Visible(outcome.bytes.substr(0, expected.size())), Visible(expected));
  EXPECT_EQ(outcome.message, Lines(kept));
  // The record carries all five lines, the two new ones and the three left from the first entry,
  // just as the listing shows them.
  const std::string record = "Subj: Logoff Message\r\n\r\nnew1\r\nnew2\r\nl3\r\nl4\r\nl5\r\n";
  ASSERT_GE(outcome.log.size(), record.size());
  EXPECT_EQ(Visible(outcome.log.substr(outcome.log.size() - record.size())), Visible(record));
}

}  // namespace
}  // namespace quorlin::testing
