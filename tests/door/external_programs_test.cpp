// The external programs on their own: the terminal and the line handed over and taken
// back, and the wait after a sender for the caller's receiver to finish.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

// A caller on line with an hour left, the sysop at the console.
struct ProgramParts : SysopDoorParts {
  explicit ProgramParts(bool local = false) {
    StartCall(60);
    state.localMode = local;
    consoleChoice.Choose(Platform::CallerOnStdio::kNo);
  }
};

using ProgramRun = std::function<ProgramOutcome(ExternalPrograms&)>;
const ProgramRun kShell = [](ExternalPrograms& programs) { return programs.RunShell(); };
const ProgramRun kSender = [](ExternalPrograms& programs) { return programs.RunOnLine("dsz sz quorlin.log"); };

// What the caller was sent goes out before the program, the sysop's screen is shown
// and let go of while it runs and taken back after; only a remote call has a line to
// give it.
TEST(ExternalPrograms, HandTheTerminalAndTheCallersLineToTheProgramAndTakeThemBack) {
  struct Case {
    const char* name;
    ProgramRun run;
    bool local;
  } cases[] = {
      {"the shell, remote", kShell, false},
      {"the shell, local", kShell, true},
      {"a sender, remote", kSender, false},
      {"a sender, local", kSender, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramParts parts(c.local);
    parts.writer.SendText("please hold");
    std::string sentBefore;
    int shows = -1, releases = -1, reclaims = -1;
    parts.programs.whileRunning = [&] {
      sentBefore = parts.lineState.sent;
      shows = parts.console.shows;
      releases = parts.console.releases;
      reclaims = parts.console.reclaims;
    };
    const ProgramOutcome outcome = c.run(parts.externalPrograms);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(sentBefore, c.local ? "" : "please hold");
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(reclaims, 0);
    EXPECT_EQ(parts.console.reclaims, 1);
    EXPECT_EQ(parts.programs.lineGiven, c.local ? nullptr : parts.fossil.ActiveLine());
  }
}

TEST(ExternalPrograms, ASenderIsToldWhetherTheSysopHasATerminal) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "a sysop terminal" : "headless");
    ProgramParts parts;
    parts.console.present = present;
    kSender(parts.externalPrograms);
    EXPECT_EQ(parts.programs.sysopTerminalGiven, present);
  }
}

// After a sender the door waits until the line has been quiet half a second, three
// seconds at the most, and what the receiver sent meanwhile is no key for the door.
TEST(ExternalPrograms, AfterASenderTheReceiverIsLetFinishAndLeavesNoKey) {
  struct Case {
    const char* name;
    std::function<void(ProgramParts&)> arrange;
    ProgramOutcome outcome;
    int64_t waitedMs;
    bool hungUp;
  } cases[] = {
      {"a quiet receiver", [](ProgramParts&) {}, {true, 0, ""}, 500, false},
      {"what the receiver sent while the sender ran",
       [](ProgramParts& p) { p.programs.whileRunning = [&p] { p.script.callerReceived += "\x18\x18OO"; }; },
       {true, 0, ""}, 500, false},
      {"the receiver's last frames: half a second after the last",
       [](ProgramParts& p) { p.script.Caller("OO", 200).Caller("**\x18" "B0800000000022d", 400); }, {true, 0, ""},
       1100, false},
      {"a receiver that never falls quiet",
       [](ProgramParts& p) {
         for (int frame = 0; frame < 10; ++frame) p.script.Caller("**", 400);
       },
       {true, 0, ""}, 3000, false},
      {"a sender that failed is waited after too", [](ProgramParts& p) { p.script.Caller("x", 100); },
       {true, 128, ""}, 600, false},
      {"a caller who hangs up meanwhile", [](ProgramParts& p) { p.script.Hangup(100); }, {true, 0, ""}, 100, true},
      {"the line dropped under the sender",
       [](ProgramParts& p) {
         p.programs.whileRunning = [&p] {
           p.script.callerReceived += "OO";
           p.script.hungUp = true;
         };
       },
       {true, 0, "", true}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramParts parts;
    c.arrange(parts);
    parts.programs.senderOutcome = c.outcome;
    const int64_t startMs = parts.clock.MonotonicMs();
    const ProgramOutcome outcome = kSender(parts.externalPrograms);
    EXPECT_EQ(outcome.exitStatus, c.outcome.exitStatus);
    EXPECT_EQ(outcome.callerLeft, c.outcome.callerLeft);
    EXPECT_EQ(parts.clock.MonotonicMs() - startMs, c.waitedMs);
    EXPECT_EQ(parts.fossil.HungUp(), c.hungUp);
    EXPECT_EQ(parts.fossil.FossilReadAhead(), std::nullopt);
  }
}

TEST(ExternalPrograms, NothingIsWaitedForAfterALocalSenderOrAShell) {
  struct Case {
    const char* name;
    ProgramRun run;
    bool local;
  } cases[] = {{"a local sender", kSender, true}, {"the shell, remote", kShell, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramParts parts(c.local);
    const int64_t startMs = parts.clock.MonotonicMs();
    c.run(parts.externalPrograms);
    EXPECT_EQ(parts.clock.MonotonicMs() - startMs, 0);
    EXPECT_EQ(parts.control.services, 0);
  }
}

// A line that dropped under the shell is the door's lost carrier from then on.
TEST(ExternalPrograms, ALineThatDroppedUnderTheShellIsHungUp) {
  for (const bool callerLeft : {true, false}) {
    SCOPED_TRACE(callerLeft ? "the caller left" : "the caller stayed");
    ProgramParts parts;
    parts.programs.shellOutcome = {true, 0, "", callerLeft};
    parts.programs.whileRunning = [&] { parts.lineState.dcd = !callerLeft; };
    parts.externalPrograms.RunShell();
    EXPECT_EQ(parts.fossil.HungUp(), callerLeft);
  }
}

}  // namespace
}  // namespace quorlin::testing
