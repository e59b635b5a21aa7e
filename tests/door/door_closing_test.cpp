// The door's closing on its own: the last words, the line given back before the
// record is sent, the closing hook, and the record of a door unwound by a failure.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "door/call_recorder.h"
#include "door/door_closing.h"
#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kUp = "\0\x48"s;

// Carol's call on node 3 of "Test Board", with an hour left and the hotkeys live.
struct ClosingParts : EventDoorParts {
  explicit ClosingParts(bool local = false) {
    StartCall(60);
    state.localMode = local;
    state.bbsName = "Test Board";
    state.userFullName = "Carol Jones";
    state.boardNode = 3;
    consoleChoice.Choose(Platform::CallerOnStdio::kNo);
    events.Arm();
  }
  // Closes the door as every end of the call does; false when it did not end the program.
  bool Close(const std::string& text, CallEnd end) {
    try {
      closing.CloseDoor(text, end);
    } catch (const ProgramEnd& programEnd) {
      return programEnd.exitStatus == kExitNormal;
    }
    return false;
  }
  std::vector<std::string> RecordLines() const {
    std::vector<std::string> recorded;
    for (const FakeSystemLog::Entry& entry : systemLog.entries) recorded.push_back(entry.line);
    return recorded;
  }

  CallRecorder recorder{state, minutes, fossil, lines, systemLog, signals};
  DoorClosing closing{state, screen, fossil, consoleChoice, writer, events, recorder};
};

// Destroyed while a failure unwinds, as the door is when its owner is.
struct EndsAtDestruction {
  DoorClosing& closing;
  ~EndsAtDestruction() { closing.AtDoorEnd(); }
};

TEST(DoorClosing, SaysTheLastWordsGivesBackTheLineAndSendsTheRecord) {
  struct Case {
    const char* name;
    bool local, callerStopsReading;
    std::string text;
    std::string callerGets;  // after what was sent before
    std::string shown;       // row 1 of the local screen
    std::string record;
  } cases[] = {
      {"the words given", false, false, "Goodbye!", "Goodbye!", "Goodbye!",
       "node 3: Carol Jones; farewell; no message; no download; 0 minutes"},
      {"no words: back to the board by its name", false, false, "", "Now returning to Test Board...",
       "Now returning to Test Board...", "node 3: Carol Jones; farewell; no message; no download; 0 minutes"},
      {"local mode has no line to give back", true, false, "Goodbye!", "", "Goodbye!",
       "node 3: Carol Jones; farewell; no message; no download; 0 minutes"},
      // The 8 bytes held before and the words were never taken.
      {"a caller who takes nothing more", false, true, "Goodbye!", "", "Goodbye!",
       "node 3: Carol Jones; farewell, the line took no more output (8 bytes dropped); no message; no download; "
       "0 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosingParts parts(c.local);
    parts.script.callerStopsReading = c.callerStopsReading;
    parts.writer.SendRemote("held: \r\n");
    parts.fossil.SendHeldOutput();
    const std::string sentBefore = parts.lineState.sent;
    EXPECT_TRUE(parts.Close(c.text, CallEnd::kFarewell));
    EXPECT_EQ(Visible(parts.lineState.sent.substr(sentBefore.size())), Visible(c.callerGets));
    EXPECT_EQ(parts.screen.RowText(1), Row(c.shown));
    EXPECT_EQ(parts.lineState.closed, !c.local);
    EXPECT_TRUE(parts.console.finished) << "the sysop's terminal is given back";
    EXPECT_EQ(parts.RecordLines(), std::vector<std::string>{c.record});
  }
}

// The hook finishes what must not be lost before the last words, with the hotkeys
// off; an end that comes inside it (a lost carrier) ends the program at once.
TEST(DoorClosing, TheClosingHookRunsOnceBeforeTheWordsWithTheHotkeysOff) {
  ClosingParts parts;
  int hooks = 0;
  std::string sentAtHook;
  int endMinuteAtHook = 0;
  parts.closing.SetClosingHook([&] {
    ++hooks;
    sentAtHook = parts.lineState.sent;
    parts.script.sysopKeys = {kUp};
    parts.events.Service();
    endMinuteAtHook = parts.state.endMinute;
    parts.closing.CloseDoor("Carrier lost", CallEnd::kLostCarrier);
  });
  const int endMinute = parts.state.endMinute;
  EXPECT_TRUE(parts.Close("Goodbye!", CallEnd::kFarewell));
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(sentAtHook, "");
  EXPECT_EQ(endMinuteAtHook, endMinute) << "a time key does nothing now";
  EXPECT_EQ(parts.lineState.sent, "") << "the second end said nothing";
  EXPECT_TRUE(parts.RecordLines().empty()) << "the record is the door's end's to send";
  EXPECT_TRUE(parts.Close("Goodbye!", CallEnd::kFarewell)) << "closed once, every later end ends at once";
  EXPECT_EQ(hooks, 1);
}

// The program's own ender ends the process where the close is done: only once the
// line is back, the terminal finished and the record sent. An end inside the closing
// hook still unwinds, so that the door's end sends the record the close did not.
TEST(DoorClosing, TheProgramsEnderIsCalledOnceTheCallsWorkIsDone) {
  struct Ended {
    int status;
  };
  struct Seen {
    int status = -1;
    bool lineClosed = false, terminalFinished = false;
    size_t records = 0;
  };
  ClosingParts parts;
  Seen seen;
  parts.closing.SetProgramEnder([&](int status) {
    seen = {status, parts.lineState.closed, parts.console.finished, parts.RecordLines().size()};
    throw Ended{status};
  });
  EXPECT_THROW(parts.closing.CloseDoor("Goodbye!", CallEnd::kFarewell), Ended);
  EXPECT_EQ(seen.status, kExitNormal);
  EXPECT_TRUE(seen.lineClosed);
  EXPECT_TRUE(seen.terminalFinished);
  EXPECT_EQ(seen.records, 1u);

  ClosingParts hooked;
  bool enderCalled = false;
  hooked.closing.SetProgramEnder([&](int) { enderCalled = true; });
  hooked.closing.SetClosingHook([&] { hooked.closing.CloseDoor("", CallEnd::kLostCarrier); });
  EXPECT_TRUE(hooked.Close("", CallEnd::kTimeLimit));
  EXPECT_FALSE(enderCalled) << "unwound to the door's end, which sends the record";
}

// However the door goes away, the line is given back and the call leaves one record.
TEST(DoorClosing, ADoorUnwoundByAFailureStillGivesBackTheLineAndLeavesOneRecord) {
  struct Case {
    const char* name;
    std::function<void(ClosingParts&)> last;  // the door's last work, which may throw
    std::vector<std::string> records;
  } cases[] = {
      {"a failure nothing foresaw", [](ClosingParts&) { throw std::runtime_error("out of memory"); },
       {"node 3: Carol Jones; internal failure; no message; no download; 0 minutes"}},
      {"the door closed", [](ClosingParts& p) { p.closing.CloseDoor("Goodbye!", CallEnd::kFarewell); },
       {"node 3: Carol Jones; farewell; no message; no download; 0 minutes"}},
      {"an end inside the closing hook: the first end is the call's",
       [](ClosingParts& p) {
         p.closing.SetClosingHook([&p] { p.closing.CloseDoor("", CallEnd::kLostCarrier); });
         p.closing.CloseDoor("", CallEnd::kTimeLimit);
       },
       {"node 3: Carol Jones; time limit; no message; no download; 0 minutes"}},
      // The program then ends with its internal-failure status, and the record says so.
      {"a failure inside the closing hook",
       [](ClosingParts& p) {
         p.closing.SetClosingHook([] { throw std::runtime_error("out of memory"); });
         p.closing.CloseDoor("", CallEnd::kFarewell);
       },
       {"node 3: Carol Jones; internal failure; no message; no download; 0 minutes"}},
      {"a door that goes away without a failure", [](ClosingParts&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosingParts parts;
    try {
      EndsAtDestruction ends{parts.closing};
      c.last(parts);
    } catch (...) {
    }
    EXPECT_TRUE(parts.lineState.closed);
    EXPECT_EQ(parts.RecordLines(), c.records);
  }
}

}  // namespace
}  // namespace quorlin::testing
