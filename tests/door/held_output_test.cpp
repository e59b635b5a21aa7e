// What the caller is shown at one step leaves in one write, and what the door holds
// has left before it waits, pauses, runs a program or ends the call.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/quiet_line.h"
#include "doubles/signal_wake_clock.h"
#include "doubles/test_text.h"
#include "fossil/fossil.h"

namespace quorlin::testing {
namespace {

const std::string kMenuLine = "<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: ";

bool WrittenAtOnce(const FakeLineState& line, const std::string& bytes) {
  return std::find(line.written.begin(), line.written.end(), bytes) != line.written.end();
}

// Eight message lines typed, then the keys given; the call ends idle.
struct EightLineCall : ScriptedCall {
  explicit EightLineCall(const char* graphics) {
    directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", graphics, "60"));
    for (int number = 1; number <= 8; ++number) script.CallerTypes("line " + std::to_string(number) + "\r");
  }
};

TEST(OneWritePerStep, GreetingListingAndMenuEachLeaveInOneWrite) {
  std::string listing = "\r\n\r\nYour Message Currently Reads: \r\n\r\n";
  for (int number = 1; number <= 8; ++number) {
    listing += " " + std::to_string(number) + ": line " + std::to_string(number) + "\r\n";
  }
  listing += "\r\n\r\n\r\n" + kMenuLine;
  EightLineCall call("0");
  call.script.Caller("l").Caller("\r");
  EXPECT_EQ(call.RunApp(), 0);
  const FakeLineState& line = call.lineState;
  ASSERT_FALSE(line.written.empty());
  // Everything up to the first key wait: the greeting, the entry's header, the prompt.
  const std::string& first = line.written.front();
  EXPECT_NE(first.find("A logoff message door for your BBS"), std::string::npos);
  EXPECT_EQ(Visible(first), Visible(line.sent.substr(0, line.sent.find(" 1: ") + 4)));
  EXPECT_TRUE(WrittenAtOnce(line, "\r\n 2: ")) << "an ENTER's line break and the next prompt";
  EXPECT_TRUE(WrittenAtOnce(line, listing)) << Visible(line.sent);
  EXPECT_TRUE(WrittenAtOnce(line, "\r\n\r\n" + kMenuLine)) << "the menu again after ENTER";
}

TEST(OneWritePerStep, AWholeCallWritesAtMostOncePerWait) {
  // An ANSI caller also picks the bulletin's colour.
  for (const auto& [graphics, keys] : {std::pair{"0", "le2ynew two\rsn"}, std::pair{"1", "le2ynew two\rs11\rn"}}) {
    SCOPED_TRACE(graphics);
    EightLineCall call(graphics);
    call.script.CallerTypes(keys);
    EXPECT_EQ(call.RunApp(), 0);
    EXPECT_NE(call.directory.Read("Quorlin.Log").find("new two"), std::string::npos);
    // One write may end the call after its last wait.
    EXPECT_LE(int64_t(call.lineState.written.size()), call.clock.waits + 1);
  }
}

TEST(HeldOutput, HasLeftBeforeEachWaitPauseProgramAndEnd) {
  struct Case {
    const char* name;
    // Sends a mark's text, then does what must find it on the line; what the line
    // holds at that moment goes to seen.
    std::function<void(ScriptedCall&, Door&, std::optional<std::string>& seen)> body;
    std::string mark;
  } cases[] = {
      {"a key wait",
       [](ScriptedCall& c, Door& door, std::optional<std::string>& seen) {
         door.SendText("Your answer? ");
         c.script.Then([&c, &seen] { seen = c.lineState.sent; }).Caller("y");
         door.GetKey();
       },
       "Your answer? "},
      {"a pause",
       [](ScriptedCall& c, Door& door, std::optional<std::string>& seen) {
         door.SendText("Saving ....");
         c.script.Then([&c, &seen] { seen = c.lineState.sent; }, 500);
         door.Pause(1000);
       },
       "Saving ...."},
      {"a program on the line",
       [](ScriptedCall& c, Door& door, std::optional<std::string>& seen) {
         door.SendText("Preparing the download");
         c.programs.whileRunning = [&c, &seen] { seen = c.lineState.sent; };
         door.RunOnLine("dsz sz quorlin.log");
       },
       "Preparing the download"},
      {"the sysop's shell",
       [](ScriptedCall& c, Door& door, std::optional<std::string>& seen) {
         c.programs.whileRunning = [&c, &seen] { seen = c.lineState.sent; };
         door.DosShell();
       },
       "The SysOp has shelled to DOS, please hold...\r\n\r\n"},
      {"the end of the call",
       [](ScriptedCall&, Door& door, std::optional<std::string>&) { door.SendText("Goodbye"); },
       "Goodbye "},
      {"a terminate signal",
       [](ScriptedCall& c, Door& door, std::optional<std::string>&) {
         door.SendText("Typing on ");
         c.signals.terminate = true;
         door.SendText("when the board ends the call");
       },
       "Typing on Now returning to Test Board..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    std::optional<std::string> seen;
    call.RunDoor([&](Door& door) { c.body(call, door, seen); });
    // Without a moment of its own, what the line held when the program ended,
    // nothing flushed by the test.
    if (!seen) seen = call.lineState.sent;
    EXPECT_NE(seen->find(c.mark), std::string::npos) << Visible(*seen);
  }
}

// A caller's line that takes the first bytes written and then no more, as a slow
// line does for a while.
class TricklingLine : public testing::QuietLine {
 public:
  bool WriteAvailable(std::string_view bytes, size_t& taken) override {
    taken = std::min(bytes.size(), firstTaken_);
    firstTaken_ = 0;
    return true;
  }
  int WriteWaitDescriptor() const override { return FakeClock::kLineDescriptor; }
  int WaitDescriptor() const override { return FakeClock::kLineDescriptor; }

 private:
  size_t firstTaken_ = 4;
};

class TricklingLines : public FakeLineFactory {
 public:
  using FakeLineFactory::FakeLineFactory;
  std::unique_ptr<Line> MakeLine(const LineAddress&) override { return std::make_unique<TricklingLine>(); }
};

// At the end, what is held goes while the line takes it, until it has taken nothing
// for a while. A window change then wakes that wait once: it sleeps again until the
// bound instead of spinning, and the change is left for the console. Real signal
// handlers, so in a child of its own.
TEST(HeldOutput, AWindowChangeAtTheEndWakesTheLastWaitOnce) {
  const int seen = InChildWithSignalHandlers([] {
    Script script;
    FakeLineState lineState;
    TricklingLines lines(script, lineState);
    SignalWakeClock clock;
    clock.At(500, [] { raise(SIGWINCH); });
    Fossil fossil(lines, clock);
    std::string reason;
    const bool activated = fossil.FossilActivate(0, reason);
    fossil.FossilWriteBlock("Now returning to Test Board...");
    const size_t dropped = fossil.FossilDeactivate();
    const bool endedAtTheBound = clock.nowMs == Fossil::kClosingStallMs;
    const bool leftForConsole = SignalWakeReadable() && TakeWindowChange();
    return (activated ? 1 : 0) | (dropped == 26 ? 2 : 0) | (endedAtTheBound ? 4 : 0) |
           (clock.wokenAtOnce == 0 ? 8 : 0) | (leftForConsole ? 16 : 0);
  });
  EXPECT_EQ(seen, 1 | 2 | 4 | 8 | 16);
}

}  // namespace
}  // namespace quorlin::testing
