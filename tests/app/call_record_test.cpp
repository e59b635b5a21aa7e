// The record of every call: one line to the system log saying how the call ended,
// what became of the message and the download, and how long it took.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>

#include "app/flow.h"
#include "door/call_record.h"
#include "doubles/board_files.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;
using Severity = SystemLog::Severity;

const std::string kF10 = "\0\x44"s;

// Carol types two lines and ENTER on the third, so the next key meets the menu.
void TypeTwoLines(ScriptedCall& call) { call.script.CallerTypes("Hello there\rSecond line\r\r"); }

// Saves with a plain caller, so the next key meets the download offer.
void SaveTwoLines(ScriptedCall& call) {
  TypeTwoLines(call);
  call.script.Caller("s");
}

TEST(CallRecord, EveryEndingLeavesOneLineInTheSystemLogAndNothingForTheCaller) {
  struct Case {
    const char* name;
    std::string minutes;  // the caller's time
    std::function<void(ScriptedCall&)> arrange;
    std::string said;  // the line after "node <directory>: Carol Jones; "
    Severity severity;
  } cases[] = {
      {"farewell after a save", "60", [](ScriptedCall& c) { SaveTwoLines(c); c.script.Caller("n"); },
       "farewell; message saved, 2 lines; no download; 0 minutes", Severity::kInfo},
      {"farewell after a download", "60",
       [](ScriptedCall& c) {
         c.directory.Write("Quorlin.Log", "earlier records\r\n");
         SaveTwoLines(c);
         c.script.Caller("y");
       },
       "farewell; message saved, 2 lines; download complete, sender exit status 0; 0 minutes", Severity::kInfo},
      {"a download that failed", "60",
       [](ScriptedCall& c) {
         c.directory.Write("Quorlin.Log", "earlier records\r\n");
         c.programs.senderOutcome = {true, 3, ""};
         SaveTwoLines(c);
         c.script.Caller("y");
       },
       "farewell; message saved, 2 lines; download failed, sender exit status 3; 0 minutes", Severity::kInfo},
      // The line dropped under the sender, which the door ended.
      {"the caller leaves during the download", "60",
       [](ScriptedCall& c) {
         c.directory.Write("Quorlin.Log", "earlier records\r\n");
         c.programs.senderOutcome = {true, 128 + 15, "", true};
         c.programs.whileRunning = [&c] { c.script.hungUp = true; };
         SaveTwoLines(c);
         c.script.Caller("y");
       },
       "lost carrier; message saved, 2 lines; download failed, caller left, sender exit status 143; 0 minutes",
       Severity::kInfo},
      // A receiver that stopped reading: the sender would never end, and the door ends
      // it when the caller's time runs out.
      {"the caller's time runs out during the download", "1",
       [](ScriptedCall& c) {
         c.directory.Write("Quorlin.Log", "earlier records\r\n");
         c.programs.senderNeverEnds = true;
         c.programs.whileRunning = [&c] { c.clock.Advance(1000); };
         SaveTwoLines(c);
         c.script.Caller("y");
       },
       "time limit; message saved, 2 lines; download failed, sender exit status 143; 1 minute", Severity::kInfo},
      {"a download of no log yet", "60",
       [](ScriptedCall& c) {
         SaveTwoLines(c);
         c.script.Caller("y");
       },
       "farewell; message saved, 2 lines; download failed, no log yet, sender exit status 0; 0 minutes",
       Severity::kInfo},
      {"quit after typing", "60", [](ScriptedCall& c) { TypeTwoLines(c); c.script.Caller("q").Caller("y"); },
       "quit without saving; message not saved, 2 lines logged; no download; 0 minutes", Severity::kInfo},
      {"quit at once", "60", [](ScriptedCall& c) { c.script.Caller("\r", kAfterTheBoardsKeysMs).Caller("y"); },
       "quit without saving; no message; no download; 0 minutes", Severity::kInfo},
      {"the sysop's F10 at the menu", "60", [](ScriptedCall& c) { TypeTwoLines(c); c.script.Sysop(kF10, 90000); },
       "F10; message not saved, 2 lines lost; no download; 1 minute", Severity::kInfo},
      {"F10 at the download offer", "60", [](ScriptedCall& c) { SaveTwoLines(c); c.script.Sysop(kF10); },
       "F10; message saved, 2 lines; no download; 0 minutes", Severity::kInfo},
      {"the caller hangs up", "60", [](ScriptedCall& c) { c.script.CallerTypes("Hel").Hangup(130000); },
       "lost carrier; message not saved, 1 line lost; no download; 2 minutes", Severity::kInfo},
      {"the caller's time runs out", "3", [](ScriptedCall& c) { TypeTwoLines(c); },
       "time limit; message not saved, 2 lines lost; no download; 3 minutes", Severity::kInfo},
      {"the caller stops typing", "60", [](ScriptedCall& c) { c.script.CallerTypes("Hel"); },
       "inactivity; message not saved, 1 line lost; no download; 3 minutes", Severity::kInfo},
      {"a terminal on standard input that another node draws on", "60",
       [](ScriptedCall& c) {
         c.consoles.noLocalScreenReason = "/dev/pts/6 is shown by another node";
         SaveTwoLines(c);
         c.script.Caller("n");
       },
       "farewell; message saved, 2 lines; no download; 0 minutes; no local screen: /dev/pts/6 is shown by another node",
       Severity::kInfo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", c.minutes));
    c.arrange(call);
    EXPECT_EQ(call.RunApp(), 0);
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    EXPECT_EQ(call.systemLog.entries[0].line, "node " + call.directory.Path() + ": Carol Jones; " + c.said);
    EXPECT_EQ(call.systemLog.entries[0].severity, c.severity);
    EXPECT_EQ(call.systemLog.standardError, "") << "only a configuration error goes to standard error";
    EXPECT_EQ(call.CallerBytes().find("node "), std::string::npos);
    for (const char* file : {"Quorlin.Log", "ANSI.BUL", "PLAIN.BUL"}) {
      EXPECT_EQ(call.directory.Read(file).find("minute"), std::string::npos) << file;
    }
  }
}

TEST(CallRecord, AConfigurationErrorNamesTheFileAndTheReasonInTheLogAndOnStandardError) {
  // A bulletin that cannot be replaced: the save fails and the caller's lines are lost.
  const auto bulletinIsADirectory = [](ScriptedCall& c) {
    std::vector<std::string> control = DoorDirectory::DefaultControlLines();
    control[2] = "QUORLIN.ANS";
    c.directory.WriteControlFile(control);
    // Once the call runs: a bulletin spoilt before is found at the start.
    c.script.Then([] { ASSERT_EQ(mkdir("QUORLIN.ANS", 0755), 0); });
    SaveTwoLines(c);
    c.script.Caller("\r");
  };
  const std::string bulletinFailed =
      "configuration error: cannot replace QUORLIN.ANS: Is a directory; message not saved, 2 lines lost; "
      "no download; 0 minutes";
  struct Case {
    const char* name;
    std::function<void(ScriptedCall&)> arrange;
    bool standardErrorIsCallerLine;
    std::string said;  // the line after "node <directory>: Carol Jones; "
  } cases[] = {
      {"the bulletins, standard error kept by the board", bulletinIsADirectory, false, bulletinFailed},
      {"the bulletins, standard error is the caller's line", bulletinIsADirectory, true, bulletinFailed},
      // The saved message goes to the log as the call closes; that it could not is told after the end.
      {"the log, as the call closes after a hangup",
       [](ScriptedCall& c) {
         c.script.Then([] { ASSERT_EQ(mkdir("Quorlin.Log", 0755), 0); });
         SaveTwoLines(c);
         c.script.Hangup();
       },
       false,
       "lost carrier, then configuration error: cannot open Quorlin.Log: Is a directory; message saved, 2 lines; "
       "no download; 0 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    call.systemLog.standardErrorIsCallerLine = c.standardErrorIsCallerLine;
    c.arrange(call);
    EXPECT_EQ(call.RunApp(), 0);
    const std::string expected = "node " + call.directory.Path() + ": Carol Jones; " + c.said;
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    EXPECT_EQ(call.systemLog.entries[0].line, expected);
    EXPECT_EQ(call.systemLog.entries[0].severity, Severity::kError);
    EXPECT_EQ(call.systemLog.standardError, c.standardErrorIsCallerLine ? "" : "quorlin: " + expected + "\n");
    EXPECT_EQ(call.CallerBytes().find("Is a directory"), std::string::npos) << "nothing reaches the caller";
  }
}

// A board may start the door with one command line for the sysop's local logon and a
// caller's: a COM0 drop file stays local, and the line the command line named is said
// to be unused, on the record and on standard error unless that is the very line.
TEST(CallRecord, ALocalCallSaysTheLineOptionIsNotUsed) {
  for (const bool standardErrorIsThatLine : {false, true}) {
    SCOPED_TRACE(standardErrorIsThatLine ? "standard error is the named line" : "standard error is a log");
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "0", "60"));
    call.startupOptions.lineNamed = call.startupOptions.lineOption = true;
    call.systemLog.standardErrorIsCallerLine = standardErrorIsThatLine;
    call.script.Sysop("\r", kAfterTheBoardsKeysMs).Sysop("y");
    EXPECT_EQ(call.RunApp(), 0);
    EXPECT_EQ(call.door->State().localMode, true);
    EXPECT_FALSE(call.lineState.opened);
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    EXPECT_TRUE(call.systemLog.entries[0].line.ends_with("; 0 minutes; local call: the line option is not used"))
        << call.systemLog.entries[0].line;
    EXPECT_EQ(call.systemLog.standardError,
              standardErrorIsThatLine ? "" : "quorlin: local call: the line option is not used\n");
  }
}

// With no system log (no /dev/log, or one that stayed full), the record goes to standard
// error where that keeps lines: never the caller's line, never a terminal.
TEST(CallRecord, ARecordNoLogTookGoesToStandardErrorWhereThatKeepsLines) {
  struct Case {
    const char* name;
    bool callerLine, terminal;
    bool written;
  } cases[] = {
      {"a board's or a service's log", false, false, true},
      {"the caller's line", true, false, false},
      {"a terminal", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    call.systemLog.logPresent = false;
    call.systemLog.standardErrorIsCallerLine = c.callerLine;
    call.systemLog.standardErrorIsTerminal = c.terminal;
    SaveTwoLines(call);
    call.script.Caller("n");
    EXPECT_EQ(call.RunApp(), 0);
    const std::string line =
        "node " + call.directory.Path() + ": Carol Jones; farewell; message saved, 2 lines; no download; 0 minutes";
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    EXPECT_EQ(call.systemLog.entries[0].line, line) << "offered to the log first";
    EXPECT_EQ(call.systemLog.standardError, c.written ? "quorlin: " + line + "\n" : "");
  }
}

// One line of reason, the path the door tried in it, and the node as the board gave
// it (the door directory when it gave none).
TEST(CallRecord, AStartUpFailureGetsOneLineOfReasonWithThePathTriedAndTheExitStatus) {
  for (const int16_t node : {int16_t(0), int16_t(3)}) {
    SCOPED_TRACE(node);
    ScriptedCall call;
    ASSERT_EQ(std::remove("DORINFO1.DEF"), 0);
    call.startupOptions.node = node;
    EXPECT_EQ(call.RunApp(), kExitDropFileMissing);
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    const std::string dropFile = node == 0 ? "DORINFO1.DEF" : "DORINFO3.DEF";
    EXPECT_EQ(call.systemLog.entries[0].line,
              (node == 0 ? "node " + call.directory.Path() : std::string("node 3")) +
                  ": caller unknown; start-up failure: " + call.directory.Path() + "/" + dropFile +
                  ": No such file or directory (exit status 6); no message; no download; 0 minutes");
    EXPECT_EQ(call.systemLog.entries[0].severity, Severity::kError);
  }
}

// A failure once the drop file is read names the node the file gives.
TEST(CallRecord, AStartUpFailureAfterTheDropFileNamesItsNode) {
  ScriptedCall call;
  call.directory.Write("DOOR32.SYS", BoardDropFile("door32-mystic.sys"));  // node 2
  call.startupOptions.dropFile = "DOOR32.SYS";
  call.lineState.openFails = true;
  EXPECT_EQ(call.RunApp(), kExitLineUnusable);
  ASSERT_EQ(call.systemLog.entries.size(), 1u);
  EXPECT_EQ(call.systemLog.entries[0].line,
            "node 2: caller unknown; start-up failure: DOOR32.SYS line 2 (descriptor 5): No such device (exit status "
            "8); no message; no download; 0 minutes");
}

TEST(CallRecord, AFailureNobodyForesawStillLeavesTheCallsLine) {
  ScriptedCall call;
  call.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  call.directory.Write("Quorlin.Log", "earlier records\r\n");
  call.programs.whileRunning = [] { throw std::runtime_error("out of memory"); };
  SaveTwoLines(call);
  call.script.Caller("y");
  // As the program runs a call: the door is unwound by the exception.
  EXPECT_THROW(
      {
        Door door(call.platform);
        LogoffMessageApp app(door);
        app.Run();
      },
      std::runtime_error);
  ASSERT_EQ(call.systemLog.entries.size(), 1u);
  EXPECT_EQ(call.systemLog.entries[0].line, "node " + call.directory.Path() +
                                                ": Carol Jones; internal failure; message saved, 2 lines; "
                                                "no download; 0 minutes");
  EXPECT_EQ(call.systemLog.entries[0].severity, Severity::kError);
  EXPECT_EQ(call.systemLog.standardError, "") << "the program itself tells standard error";
}

TEST(CallRecordLine, SaysTheBoardsNodeAndKeepsControlCharactersOut) {
  CallRecord record;
  record.node = "node 3";
  record.caller = "Jo\x1b]0;x\x07hn Doe";
  record.message = MessageFate::kSaved;
  record.messageLines = 1;
  record.minutes = 12;
  EXPECT_EQ(CallRecordLine(record), "node 3: Jo?]0;x?hn Doe; farewell; message saved, 1 line; no download; 12 minutes");
}

// journald and syslog daemons take UTF-8: a name of CP437 letters is written as its UTF-8.
TEST(CallRecordLine, GivesTheCallersCp437NameAsUtf8) {
  CallRecord record;
  record.node = "node 3";
  record.caller = "J\x81rgen M\x81ller";
  record.minutes = 1;
  EXPECT_EQ(CallRecordLine(record), "node 3: Jürgen Müller; farewell; no message; no download; 1 minute");
}

}  // namespace
}  // namespace quorlin::testing
