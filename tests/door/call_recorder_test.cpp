// The call recorder on its own: the line it sends to the system log, how grave it is,
// and when it also goes to standard error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/call_recorder.h"
#include "doubles/door_parts.h"

namespace quorlin::testing {
namespace {

using Severity = SystemLog::Severity;

// The recorder is built before this constructor's body sets the name and node, yet the records
// show both, so it reads them from the shared state when it writes a record, not when it is made.
struct RecorderParts : DoorParts {
  RecorderParts() {
    state.userFullName = "Carol Jones";
    state.boardNode = 3;
  }
  CallRecorder recorder{state, minutes, fossil, lines, systemLog, signals};
};

// Each case notes what happened, begins the record with the way the call ended, then sends it. A
// configuration error noted under another end is added to it ("time limit, then configuration
// error: ..."); when it is the end itself, its reason simply follows the name.
TEST(CallRecorder, SaysHowTheCallEndedAndTellsStandardErrorOfAFileThatFailed) {
  struct Case {
    const char* name;
    std::function<void(RecorderParts&)> during;  // what the call noted
    CallEnd end;
    bool standardErrorIsTheLine;
    std::string line;
    // A failed download or a lost carrier is still kInfo; a configuration error or an internal
    // failure makes the record kError.
    Severity severity;
    // Being kError is not enough: the internal failure stays off standard error, and so does a
    // configuration error when standard error is the caller's line, where the text would reach the
    // caller.
    bool toStandardError;
  } cases[] = {
      {"farewell after a save",
       [](RecorderParts& p) { p.recorder.NoteMessage(MessageFate::kSaved, 3); }, CallEnd::kFarewell, false,
       "node 3: Carol Jones; farewell; message saved, 3 lines; no download; 0 minutes", Severity::kInfo, false},
      {"a download, then lost carrier",
       [](RecorderParts& p) { p.recorder.NoteDownload(DownloadOutcome::kFailed, 128); }, CallEnd::kLostCarrier,
       false, "node 3: Carol Jones; lost carrier; no message; download failed, sender exit status 128; 0 minutes",
       Severity::kInfo, false},
      {"the log failed as the call closed",
       [](RecorderParts& p) { p.recorder.NoteConfigurationError("Quorlin.Log: Permission denied"); },
       CallEnd::kTimeLimit, false,
       "node 3: Carol Jones; time limit, then configuration error: Quorlin.Log: Permission denied; no message; "
       "no download; 0 minutes",
       Severity::kError, true},
      {"a configuration error, standard error being the caller's line",
       [](RecorderParts& p) { p.recorder.NoteConfigurationError("ANSI.BUL: No space left on device"); },
       CallEnd::kConfigurationError, true,
       "node 3: Carol Jones; configuration error: ANSI.BUL: No space left on device; no message; no download; "
       "0 minutes",
       Severity::kError, false},
      {"an internal failure", [](RecorderParts&) {}, CallEnd::kInternalFailure, false,
       "node 3: Carol Jones; internal failure; no message; no download; 0 minutes", Severity::kError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh parts for each case, since the notes and the sent state belong to one call.
    RecorderParts parts;
    parts.systemLog.standardErrorIsCallerLine = c.standardErrorIsTheLine;
    c.during(parts);
    parts.recorder.BeginRecord(c.end);
    // Beginning a record does not count as sending it; only SendRecord turns this true.
    EXPECT_FALSE(parts.recorder.RecordSent());
    parts.recorder.SendRecord();
    EXPECT_TRUE(parts.recorder.RecordSent());
    ASSERT_EQ(parts.systemLog.entries.size(), 1u);
    EXPECT_EQ(parts.systemLog.entries[0].line, c.line);
    EXPECT_EQ(parts.systemLog.entries[0].severity, c.severity);
    EXPECT_EQ(parts.systemLog.standardError, c.toStandardError ? "quorlin: " + c.line + "\n" : "");
  }
}

TEST(CallRecorder, CountsTheMinutesFromTheCallsStart) {
  RecorderParts parts;
  parts.minutes.StartCall();
  // 270,000 ms is four and a half minutes, and the record says 4: a part of a minute is not
  // counted.
  parts.clock.Advance(4 * 60000 + 30000);
  parts.recorder.BeginRecord(CallEnd::kFarewell);
  parts.recorder.SendRecord();
  ASSERT_EQ(parts.systemLog.entries.size(), 1u);
  EXPECT_EQ(parts.systemLog.entries[0].line, "node 3: Carol Jones; farewell; no message; no download; 4 minutes");
}

TEST(CallRecorder, AStartUpFailureGivesItsOneLineOfReasonAndNamesNoCaller) {
  RecorderParts parts;
  // A name of one blank counts as no name, hence "caller unknown" below.
  parts.state.userFullName = " ";
  // The reason's leading blanks are dropped and the 7 is put after it as the exit status. This
  // path sends its record with no BeginRecord before it.
  parts.recorder.SendStartupFailureRecord("   /srv/bbs/node3/DOOR.SYS: 20 lines; a DOOR.SYS has at least 35", 7);
  ASSERT_EQ(parts.systemLog.entries.size(), 1u);
  EXPECT_EQ(parts.systemLog.entries[0].line,
            "node 3: caller unknown; start-up failure: /srv/bbs/node3/DOOR.SYS: 20 lines; a DOOR.SYS has at least 35 "
            "(exit status 7); no message; no download; 0 minutes");
  EXPECT_EQ(parts.systemLog.entries[0].severity, Severity::kError);
  EXPECT_EQ(parts.systemLog.standardError, "") << "the start-up failure reports there itself";
}

}  // namespace
}  // namespace quorlin::testing
