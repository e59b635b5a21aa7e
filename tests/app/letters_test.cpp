// Letters beyond ASCII: callers on CP437 and on UTF-8 terminals type them, see them,
// edit them and leave them in the files as their CP437 bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doubles/app_calls.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "platform/charset/utf8.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kRulerLine = "   (" + std::string(70, '-') + ")\r\n";
const std::string kMenuLine = "<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: ";
const std::string kMenu = "\r\n\r\n" + kMenuLine;

// The message of the tests, as CP437 stores it: ü 81, ß E1, ö 94, ½ AB.
const std::string kGreeting = "Gr\x81\xe1" "e aus K\x94ln, \xab Preis";

// The length of the UTF-8 sequence a lead byte begins.
size_t SequenceLength(unsigned char lead) { return lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4; }

// A UTF-8 terminal sends each character whole, in a write of its own.
void TypesUtf8(Script& script, const std::string& utf8) {
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = SequenceLength(static_cast<unsigned char>(utf8[at]));
    script.Caller(utf8.substr(at, length));
    at += length;
  }
}

std::string Utf8(const std::string& cp437) { return Cp437ToUtf8(cp437); }

struct Outcome {
  std::string bytes;  // after the ruler, without the idle end
  std::vector<std::string> message;
  std::vector<std::string> screen;  // local rows 1 to 23 when the caller stops typing
};

Outcome RunTyped(Charset given, const std::function<void(Script&)>& keys) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  call.startupOptions.charset = given;
  keys(call.script);
  Outcome outcome;
  call.script.Then([&] {
    for (int row = 1; row <= LocalScreen::kWindowRows; ++row) outcome.screen.push_back(call.ScreenRow(row));
  });
  outcome.message = RunAppForMessage(call);
  outcome.message.resize(2);
  outcome.bytes = CallerBytesAfter(call, kRulerLine);
  return outcome;
}

// The whole call, saved without a download: what the caller saw and the three files.
struct SavedCall {
  std::string bytes;
  std::string ansiBulletin, plainBulletin, log;
  std::string firstRow;  // the local screen row of the typed line
};

SavedCall RunSaved(const std::function<void(Script&)>& typeMessage) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  typeMessage(call.script);
  SavedCall saved;
  call.script.CallerTypes("\r\r").Then([&] {
    for (int row = 1; row <= LocalScreen::kWindowRows; ++row) {
      if (call.ScreenRow(row).starts_with(" 1: ")) saved.firstRow = call.ScreenRow(row);
    }
  });
  call.script.CallerTypes("lsn");
  EXPECT_EQ(call.RunApp(), 0);
  saved.bytes = call.CallerBytes();
  saved.ansiBulletin = call.directory.Read("ANSI.BUL");
  saved.plainBulletin = call.directory.Read("PLAIN.BUL");
  saved.log = call.directory.Read("Quorlin.Log");
  return saved;
}

TEST(Letters, Cp437AndUtf8CallersLeaveTheSameFilesAndSeeTheSameLetters) {
  const SavedCall cp437 = RunSaved([](Script& s) { s.CallerTypes(kGreeting); });
  const SavedCall utf8 = RunSaved([](Script& s) { TypesUtf8(s, "Grüße aus Köln, ½ Preis"); });

  EXPECT_NE(cp437.log.find("\r\n\r\n" + kGreeting + "\r\n"), std::string::npos) << Visible(cp437.log);
  EXPECT_NE(cp437.plainBulletin.find(kGreeting), std::string::npos) << Visible(cp437.plainBulletin);
  EXPECT_NE(cp437.ansiBulletin.find(kGreeting), std::string::npos) << Visible(cp437.ansiBulletin);
  EXPECT_EQ(Visible(utf8.log), Visible(cp437.log));
  EXPECT_EQ(Visible(utf8.plainBulletin), Visible(cp437.plainBulletin));
  EXPECT_EQ(Visible(utf8.ansiBulletin), Visible(cp437.ansiBulletin));

  // The echo and the listing: CP437 bytes to the one, their UTF-8 to the other, and
  // nothing else differs.
  const std::string listed = " 1: " + kGreeting + "\r\n\r\n" + kMenu;
  EXPECT_NE(cp437.bytes.find(kRulerLine + " 1: " + kGreeting + "\r\n 2: \r\n"), std::string::npos);
  EXPECT_NE(cp437.bytes.find("Reads: \r\n\r\n" + listed), std::string::npos) << Visible(cp437.bytes);
  EXPECT_NE(utf8.bytes.find("Reads: \r\n\r\n" + Utf8(listed)), std::string::npos) << Visible(utf8.bytes);
  EXPECT_EQ(Visible(utf8.bytes), Visible(Utf8(cp437.bytes)));
  // The local screen shows the CP437 letters, one cell each, for both callers.
  EXPECT_EQ(cp437.firstRow, Row(" 1: " + kGreeting));
  EXPECT_EQ(utf8.firstRow, Row(" 1: " + kGreeting));
}

TEST(Letters, ColumnsWrapAndBackspaceCountCharacters) {
  const std::string o66(66, '\x94');  // ö
  struct Case {
    const char* name;
    Charset given;
    std::function<void(Script&)> keys;
    std::string bytes;
    std::vector<std::string> message;
  } cases[] = {
      // 66 ö, a blank, ½ ─ é: 70 letters, then ü: the word of 2- and 3-byte characters moves down.
      {"a UTF-8 line wraps at 70 letters", Charset::kAuto,
       [&](Script& s) { TypesUtf8(s, Utf8(o66) + " ½─éü\r\r"); },
       " 1: " + Utf8(o66 + " \xab\xc4\x82") + Erased(3) + "\r\n 2: " + Utf8("\xab\xc4\x82\x81") + "\r\n 3: " + kMenu,
       {o66 + " ", "\xab\xc4\x82\x81"}},
      {"a CP437 line wraps at 70 letters", Charset::kAuto,
       [&](Script& s) { s.CallerTypes(o66 + " \xab\xc4\x82\x81\r\r"); },
       " 1: " + o66 + " \xab\xc4\x82" + Erased(3) + "\r\n 2: \xab\xc4\x82\x81\r\n 3: " + kMenu,
       {o66 + " ", "\xab\xc4\x82\x81"}},
      {"BACKSPACE erases a 3-byte and a 2-byte character whole", Charset::kAuto,
       [](Script& s) { TypesUtf8(s, "a½─\b\bb\r\r"); }, " 1: a" + Utf8("\xab\xc4") + Erased(2) + "b\r\n 2: " + kMenu,
       {"ab"}},
      {"a character CP437 lacks rings and is not stored", Charset::kUtf8,
       [](Script& s) { TypesUtf8(s, "a–€😀b\r\r"); }, " 1: a\x07\x07\x07" "b\r\n 2: " + kMenu, {"ab"}},
      // CP437 shows it as 255, which no text takes.
      {"a NO-BREAK SPACE rings and is not stored", Charset::kAuto,
       [](Script& s) { TypesUtf8(s, "a\xc2\xa0" "b\xc2\xa0\r\r"); }, " 1: a\x07" "b\x07\r\n 2: " + kMenu, {"ab"}},
      {"malformed bytes are skipped with one bell and split nothing", Charset::kUtf8,
       [](Script& s) { s.Caller("a\xc0\xaf\xed\xa0\x80\x80\xc3").Caller("\xc3\xbc" "b\r\r"); },
       " 1: a\x07" + Utf8("\x81") + "b\r\n 2: " + kMenu, {"a\x81" "b"}},
      {"a character split between two writes is joined", Charset::kUtf8,
       [](Script& s) { s.Caller("K\xc3").Caller("\xb6ln\r\r", 20); }, " 1: " + Utf8("K\x94ln") + "\r\n 2: " + kMenu,
       {"K\x94ln"}},
      {"a lead byte whose rest does not come is dropped", Charset::kUtf8,
       [](Script& s) { s.Caller("K\xc3").Caller("ln\r\r", 200); }, " 1: K\x07ln\r\n 2: " + kMenu, {"Kln"}},
      {"127 and 255 stay ignored", Charset::kCp437, [](Script& s) { s.CallerTypes("a\x7f\xff\xfe\r\r"); },
       " 1: a\xfe\r\n 2: " + kMenu, {"a\xfe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunTyped(c.given, c.keys);
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.bytes));
    std::vector<std::string> expected = c.message;
    expected.resize(2);
    EXPECT_EQ(outcome.message, expected);
  }
}

TEST(Letters, TheRetypedLineTakesLettersOfEitherTerminal) {
  for (const Charset given : {Charset::kCp437, Charset::kUtf8}) {
    SCOPED_TRACE(std::string(CharsetName(given)));
    const bool utf8 = given == Charset::kUtf8;
    const Outcome outcome = RunTyped(given, [&](Script& s) {
      s.CallerTypes("one\r\re1y");
      if (utf8) {
        TypesUtf8(s, "Zwölf\r");
      } else {
        s.CallerTypes("Zw\x94lf\r");
      }
      s.CallerTypes("l");
    });
    const std::string shown = utf8 ? Utf8("Zw\x94lf") : "Zw\x94lf";
    EXPECT_NE(outcome.bytes.find("(y/N): \r\n\r\n 1: " + shown + "\r\n"), std::string::npos) << Visible(outcome.bytes);
    EXPECT_NE(outcome.bytes.find("Reads: \r\n\r\n 1: " + shown + "\r\n"), std::string::npos) << Visible(outcome.bytes);
    EXPECT_EQ(outcome.message[0], "Zw\x94lf");
  }
}

TEST(Letters, OneKeyQuestionsTakeNoLetterForAnAnswer) {
  // ü at the menu and at the edit's line number does nothing and rings nothing; at its
  // y/N question it is any other key, which goes back to the menu.
  const Outcome outcome = RunTyped(Charset::kUtf8, [](Script& s) {
    s.CallerTypes("one\r\r");
    TypesUtf8(s, "üe");
    TypesUtf8(s, "ü1");
    TypesUtf8(s, "ü");
  });
  EXPECT_EQ(Visible(outcome.bytes), Visible(" 1: one\r\n 2: " + kMenu + "\r\n\r\nWhich line number to edit?\r\n\r\nLine #1 "
                                            "Reads: \r\none\r\n\r\nWould you like to change this line? (y/N): " + kMenu));
}

// The chat passes letters both ways: the caller's as its terminal sends them, the
// sysop's (the local keyboard gives CP437 bytes) encoded for a UTF-8 caller.
TEST(Letters, TheChatShowsBothSidesLettersToBoth) {
  struct Chat {
    std::string bytes;
    std::string row;  // the chat's first line on the local screen
  };
  auto chat = [](const std::string& callerLetter) {
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    Chat result;
    call.script.Sysop("\0\x41"s).Caller(callerLetter).Sysop("\x94").Then([&] { result.row = call.ScreenRow(4); });
    call.script.Sysop("\x1b").Caller("k");
    EXPECT_EQ(call.RunDoor([](Door& door) { EXPECT_EQ(door.GetKey(), "k"); }), 0);
    result.bytes = call.CallerBytes();
    return result;
  };
  const Chat cp437 = chat("\x81");
  const Chat utf8 = chat("ü");
  EXPECT_NE(cp437.bytes.find("CHAT mode...\r\n\r\n\r\n\x81\x94\r\n\r\nYou may now resume"), std::string::npos)
      << Visible(cp437.bytes);
  EXPECT_EQ(Visible(utf8.bytes), Visible(Utf8(cp437.bytes)));
  EXPECT_EQ(cp437.row, Row("\x81\x94"));
  EXPECT_EQ(utf8.row, Row("\x81\x94"));
}

}  // namespace
}  // namespace quorlin::testing
