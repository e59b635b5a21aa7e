// What the caller types ahead of the door: every key is kept while the caller writes
// text (message entry, a chat), and dropped at a question that one key answers.
// Each string given to Script::Caller reaches the door in one piece, as a paste, a
// line-mode client's line or one TCP segment does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "doubles/app_calls.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kRuler = "   (" + std::string(70, '-') + ")\r\n";
const std::string kMenu = "\r\n\r\n<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: ";
const std::string kQuitQuestion = "\r\n\r\nDo you really want to quit now? (Y/n)";
const std::string kSaved = "\r\n\r\n\r\nSaving your logoff message .... Done!\r\n";
// The download offer, answered N.
const std::string kOfferDeclined = "Would you like to download the user activity log? (Y/n): \r\n";
const std::string kFarewell =
    "\r\n\r\nThanks for leaving your words for the callers who follow you.\r\n"
    "Thanks for using this Halcyron product!\r\n ";
const std::string kF7 = "\0\x41"s;
const std::string kChatOpening = "\x0cThis is Sam Sysop, and we are now in CHAT mode...\r\n\r\n\r\n";
const std::string kChatClosing = "\r\n\r\nYou may now resume...\r\n";

struct Outcome {
  std::string bytes;  // what the caller was sent after the ruler of message entry
  std::vector<std::string> message;  // lines 1 to 8, empty ones dropped
  std::string log;
  std::vector<std::string> commands;  // the downloads started
  bool everyEventTaken = false;  // the script's last key was read: none ended the call early
};

// A plain caller's whole call; the caller goes idle after the scripted events.
Outcome RunCall(const std::function<void(ScriptedCall&)>& arrange) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  arrange(call);
  Outcome outcome;
  for (const std::string& line : RunAppForMessage(call)) {
    if (!line.empty()) outcome.message.push_back(line);
  }
  outcome.bytes = CallerBytesAfter(call, kRuler);
  outcome.log = call.directory.Read("Quorlin.Log");
  outcome.commands = call.programs.commands;
  outcome.everyEventTaken = call.script.pending.empty();
  return outcome;
}

std::function<void(ScriptedCall&)> Bursts(const std::vector<std::string>& bursts) {
  return [bursts](ScriptedCall& call) {
    for (const std::string& burst : bursts) call.script.Caller(burst);
  };
}

// The lines as the activity log records them, at the end of its last record.
std::string RecordedLines(const std::vector<std::string>& lines) {
  std::string text = "Subj: Logoff Message\r\n\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

bool LogEndsWith(const std::string& log, const std::string& end) {
  return log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0;
}

std::string Numbered(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += " " + std::to_string(i + 1) + ": " + lines[i] + "\r\n";
  return text;
}

TEST(TypedAhead, MessageEntryEchoesAndRecordsEveryKeyOfABurst) {
  const std::string a69(69, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> bursts;  // then S to save and N to the download offer
    std::string echo;  // from line 1 to the menu
    std::vector<std::string> lines;
  } cases[] = {
      {"a line-mode client's line", {"hello world\r", "\r"}, " 1: hello world\r\n 2: ", {"hello world"}},
      {"a whole message at once", {"hello world\rsecond line\r\r"}, " 1: hello world\r\n 2: second line\r\n 3: ",
       {"hello world", "second line"}},
      {"backspaces inside the burst", {"tyop\b\bpo\r\r"}, " 1: tyop" + Erased(2) + "po\r\n 2: ", {"typo"}},
      {"a word wrap inside the burst", {a69 + " bc\r\r"}, " 1: " + a69 + " \r\n 2: bc\r\n 3: ", {a69 + " ", "bc"}},
      // A paste with CR LF line ends: the line feed is no key of a message line and
      // is passed over, so the message is the one a CR-only paste gives.
      {"CR LF line ends", {"hello world\r\nsecond line\r\n\r\n"}, " 1: hello world\r\n 2: second line\r\n 3: ",
       {"hello world", "second line"}},
      // With LF alone there is no line end: the lines run together on line 1.
      {"LF line ends", {"hello\nworld\n\r\r"}, " 1: helloworld\r\n 2: ", {"helloworld"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bursts = c.bursts;
    bursts.push_back("s");
    bursts.push_back("n");
    const Outcome outcome = RunCall(Bursts(bursts));
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.echo + kMenu + kSaved + kOfferDeclined + kFarewell));
    EXPECT_EQ(outcome.message, c.lines);
    EXPECT_TRUE(LogEndsWith(outcome.log, RecordedLines(c.lines))) << Visible(outcome.log);
  }
}

// The retyped line of the edit and the colour number are text as well.
TEST(TypedAhead, TheRetypedLineAndTheColourNumberTakeABurst) {
  {
    SCOPED_TRACE("the retyped line");
    const Outcome outcome = RunCall(Bursts({"one\r\r", "e", "1", "y", "new words\r", "s", "n"}));
    EXPECT_EQ(outcome.message, std::vector<std::string>{"new words"});
    EXPECT_TRUE(LogEndsWith(outcome.log, RecordedLines({"new words"}))) << Visible(outcome.log);
    EXPECT_TRUE(outcome.everyEventTaken);
  }
  {
    SCOPED_TRACE("the colour number");
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "1", "60"));
    call.script.Caller("one\r\r").Caller("s").Caller("12\r").Caller("n");
    RunAppForMessage(call);
    EXPECT_NE(call.directory.Read("ANSI.BUL").find("\x1b[1;31mone\r\n"), std::string::npos) << "colour 12";
    EXPECT_TRUE(call.script.pending.empty());
  }
}

// A paste of more lines than the message holds fills its eight lines; what is left
// is dropped at the menu, where its first "l" would otherwise list the message. A
// blank line ends the message as the ENTER of an empty line does, and what follows
// it is dropped the same way.
TEST(TypedAhead, APasteEndsAtTheLastLineOrABlankLineAndTheRestIsDroppedAtTheMenu) {
  std::vector<std::string> ten;
  std::string tenLines;
  for (int line = 1; line <= 10; ++line) {
    ten.push_back("line " + std::to_string(line));
    tenLines += ten.back() + "\r";
  }
  const std::vector<std::string> eight(ten.begin(), ten.begin() + 8);
  struct Case {
    const char* name;
    std::string paste;
    std::vector<std::string> lines;
    std::string echo;  // up to the menu
  } cases[] = {
      {"ten lines", tenLines, eight, Numbered(eight)},
      {"two paragraphs", "first\r\rlist me\r", {"first"}, " 1: first\r\n 2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunCall(Bursts({c.paste, "s", "n"}));
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.echo + kMenu + kSaved + kOfferDeclined + kFarewell));
    EXPECT_EQ(outcome.message, c.lines);
    EXPECT_TRUE(LogEndsWith(outcome.log, RecordedLines(c.lines))) << Visible(outcome.log);
  }
}

TEST(TypedAhead, AChatEchoesEveryKeyOfABurstAndKeepsItOutOfTheMessage) {
  const Outcome outcome = RunCall([](ScriptedCall& call) {
    call.script.Caller("first\r")
        .Sysop(kF7)
        .Caller("hi there, sysop")
        .Caller("bye")
        .Sysop("\x1b")
        .Caller("second\r\r")
        .Caller("s")
        .Caller("n");
  });
  EXPECT_EQ(Visible(outcome.bytes),
            Visible(" 1: first\r\n 2: " + kChatOpening + "hi there, sysopbye" + kChatClosing + "second\r\n 3: " +
                    kMenu + kSaved + kOfferDeclined + kFarewell));
  EXPECT_EQ(outcome.message, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(LogEndsWith(outcome.log, RecordedLines({"first", "second"}))) << Visible(outcome.log);
}

// What the caller typed before the chat opened, and what is left when it ends, is no
// chat key and no message key.
TEST(TypedAhead, AChatDropsWhatWasTypedBeforeItOpenedAndWhatIsLeftAtItsEnd) {
  const Outcome outcome = RunCall([](ScriptedCall& call) {
    // Each action is one moment: the sysop's key and the caller's bytes come together.
    call.script
        .Then([&call] {
          call.script.sysopKeys.push_back(kF7);
          call.script.callerReceived += "typed before";
        })
        .Caller("hi")
        .Then([&call] {
          call.script.sysopKeys.push_back("\x1b");
          call.script.callerReceived += "left";
        })
        .Caller("words\r\r")
        .Caller("q")
        .Caller("y");
  });
  EXPECT_EQ(outcome.message, (std::vector<std::string>{"words"}));
  const size_t chat = outcome.bytes.find(kChatOpening);
  ASSERT_NE(chat, std::string::npos) << Visible(outcome.bytes);
  EXPECT_EQ(Visible(outcome.bytes.substr(chat)),
            Visible(kChatOpening + "hi" + kChatClosing + "words\r\n 2: " + kMenu + "\r\n" + kQuitQuestion + "\r\n" +
                    kFarewell));
}

// A question that one key answers drops what the caller typed before it appeared,
// so a stray key never answers a question the caller has not seen. In each case the
// call would take another path, or end before the last key, if the dropped key
// answered.
TEST(TypedAhead, EachQuestionDropsWhatWasTypedBeforeItAppeared) {
  const std::string editQuestion =
      "\r\n\r\nWhich line number to edit?\r\n\r\nLine #1 Reads: \r\none\r\n\r\n"
      "Would you like to change this line? (y/N): ";
  struct Case {
    const char* name;
    std::function<void(ScriptedCall&)> arrange;
    std::string bytes;  // after the ruler
  } cases[] = {
      {"the review menu: an S after the last line's ENTER", Bursts({"one\r\rs", "l", "q", "y"}),
       " 1: one\r\n 2: " + kMenu + "\r\n\r\nYour Message Currently Reads: \r\n\r\n 1: one\r\n\r\n" + kMenu + "\r\n" +
           kQuitQuestion + "\r\n" + kFarewell},
      {"the line number of the edit: a 2 with the E", Bursts({"one\r\r", "e2", "1", "n", "q", "y"}),
       " 1: one\r\n 2: " + kMenu + editQuestion + "\r\n" + kMenu + "\r\n" + kQuitQuestion + "\r\n" + kFarewell},
      {"the edit's yes or no: a Y with the line number", Bursts({"one\r\r", "e", "1y", "n", "q", "y"}),
       " 1: one\r\n 2: " + kMenu + editQuestion + "\r\n" + kMenu + "\r\n" + kQuitQuestion + "\r\n" + kFarewell},
      {"the quit question: an N after the ENTER that leaves entry", Bursts({"\rn", "y"}),
       " 1: " + kQuitQuestion + "\r\n" + kFarewell},
      {"the download offer: a Y with the S", Bursts({"one\r\r", "sy", "n"}),
       " 1: one\r\n 2: " + kMenu + kSaved + kOfferDeclined + kFarewell},
      {"Press [ENTER]: an ENTER with the quit's answer",
       [](ScriptedCall& call) {
         // Once the call runs, the record cannot be written.
         call.script.Then([] { ASSERT_EQ(mkdir("Quorlin.Log", 0755), 0); });
         call.script.Caller("one\r\r").Caller("q").Caller("y\r").Caller("\r");
       },
       " 1: one\r\n 2: " + kMenu + "\r\n" + kQuitQuestion + ConfigErrorScreen()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunCall(c.arrange);
    EXPECT_EQ(Visible(outcome.bytes), Visible(c.bytes));
    EXPECT_TRUE(outcome.everyEventTaken);
    EXPECT_EQ(outcome.commands, std::vector<std::string>{}) << "no download was started";
  }
}

// Synchronet lets the ENTER that picked the door through, alone, 0.4 s after the door
// starts: it is the board's, and the caller's message begins with what comes next. A
// caller who types at once keeps every key.
TEST(TypedAhead, TheBoardsEnterNeverAnswersTheDoor) {
  struct Case {
    const char* name;
    std::vector<std::string> bursts;
    int64_t firstDelayMs;
  } cases[] = {
      {"a lone ENTER 0.4 s after the start", {"\r", "Hello\r", "\r"}, 400},
      {"a caller who types at once", {"Hello\r\r"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunCall([&c](ScriptedCall& call) {
      call.script.Caller(c.bursts[0], c.firstDelayMs);
      for (size_t i = 1; i < c.bursts.size(); ++i) call.script.Caller(c.bursts[i]);
      call.script.Caller("s").Caller("n");
    });
    EXPECT_EQ(Visible(outcome.bytes), Visible(" 1: Hello\r\n 2: " + kMenu + kSaved + kOfferDeclined + kFarewell));
    EXPECT_EQ(outcome.message, std::vector<std::string>{"Hello"});
  }
}

// The sysop's keys are kept as the caller's are: all of a burst from the local
// keyboard or the monitor in local mode and in a chat, in order; one typed before a
// question is dropped there.
TEST(TypedAhead, TheSysopsBurstsAreKeptInTextAndDroppedAtAQuestion) {
  // Keys that reach the sysop's keyboard in one moment, as a paste or a monitor's packets.
  const auto sysopBurst = [](ScriptedCall& call, const std::string& keys) {
    call.script.Then([&call, keys] {
      for (const char key : keys) call.script.sysopKeys.push_back(std::string(1, key));
    });
  };
  {
    SCOPED_TRACE("local mode: message entry, then an S typed with the last ENTER");
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "0", "60"));
    sysopBurst(call, "Hello sysop\r\rs");
    sysopBurst(call, "q");
    sysopBurst(call, "y");
    RunAppForMessage(call);
    // Quit, the message is recorded in the log only.
    EXPECT_TRUE(LogEndsWith(call.directory.Read("Quorlin.Log"), RecordedLines({"Hello sysop"})))
        << Visible(call.directory.Read("Quorlin.Log"));
    EXPECT_TRUE(call.script.pending.empty());
    EXPECT_NE(ScreenText(call.door->Screen()).find("Do you really want to quit now? (Y/n)"), std::string::npos)
        << "the S typed ahead did not save: " << ScreenText(call.door->Screen());
  }
  {
    SCOPED_TRACE("a chat: the sysop's burst, then the caller's");
    const Outcome outcome = RunCall([&](ScriptedCall& call) {
      call.script.Caller("first\r").Sysop(kF7);
      sysopBurst(call, "Burst of keys");
      call.script.Caller("ok").Sysop("\x1b").Caller("\r").Caller("s").Caller("n");
    });
    EXPECT_EQ(Visible(outcome.bytes), Visible(" 1: first\r\n 2: " + kChatOpening + "Burst of keysok" + kChatClosing +
                                              "\r\n" + kMenu.substr(2) + kSaved + kOfferDeclined + kFarewell));
  }
}

}  // namespace
}  // namespace quorlin::testing
