// A headless node's console offering its screen: the socket's life, the listing
// report, one attached monitor at a time, its keys, and what it may not do.
#include "platform/monitoring/monitored_console.h"
#include "platform/time/clock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <memory>
#include <vector>

#include "doubles/eventually.h"
#include "doubles/monitor_peer.h"
#include "doubles/other_user.h"

namespace quorlin {
namespace {

using testing::MonitorPeer;

// The machine's clock, but for the local time, which stands at 13:05.
class ClockAtFivePastOne : public SystemClock {
 public:
  // Date and seconds still come from the system; only hour and minute are pinned, so the "since
  // 13:05" of a report can be compared as fixed text.
  LocalDateTime Now() override {
    LocalDateTime now = SystemClock::Now();
    now.hour = 13;
    now.minute = 5;
    return now;
  }
};

class MonitoredConsoleTest : public ::testing::Test {
 protected:
  MonitoredConsoleTest()
      : console_(std::make_unique<MonitoredConsole>(clock_,
                                                    [this](const std::string& text) { warnings_.push_back(text); })) {
    screen_.WriteConsole("Enter your logoff message now.");
  }

  // Serves the socket as the door's waits do, keeping the keys it gives.
  void Serve() {
    while (std::optional<std::string> key = console_->ReadKey()) keys_.push_back(*key);
    console_->Show(screen_);
  }
  // The console has no thread of its own in these tests: it moves only when called, so the peer is
  // handed Serve to run while it waits for a packet.
  std::string Receive(MonitorPeer& peer) {
    return peer.Receive([this] { Serve(); });
  }
  // The call is described (the status rows), then the door waits (it shows the screen).
  void Offer() {
    console_->Describe({"Test Board", "Carol Jones", 42});
    EXPECT_EQ(console_->SocketName(), "") << "offered at the first wait, not before";
    console_->Show(screen_);
    // A fatal failure leaves only this helper, not the test that called it; the first warning, if
    // there is one, is printed as the cause.
    ASSERT_NE(console_->SocketName(), "") << (warnings_.empty() ? "" : warnings_.front());
  }
  // Returns a monitor that has already taken its first full screen, so the next packet a test
  // receives is news. Letting go of the pointer is how a test makes the monitor leave.
  std::unique_ptr<MonitorPeer> Attach(const std::string& who = "sysop on /dev/pts/9") {
    auto peer = std::make_unique<MonitorPeer>(console_->SocketName());
    EXPECT_TRUE(peer->Send(EncodeMessage(MonitorMessage::kAttach, who)));
    LocalScreen copy;
    EXPECT_TRUE(ApplyScreenMessage(Receive(*peer), copy)) << "the whole screen first";
    EXPECT_EQ(copy.RowText(1), screen_.RowText(1));
    return peer;
  }

  LocalScreen screen_;
  std::vector<std::string> warnings_;
  std::vector<std::string> keys_;
  ClockAtFivePastOne clock_;
  // Declared last, so it is built after the clock and the warnings it is given and is destroyed
  // before them.
  std::unique_ptr<MonitoredConsole> console_;
};

TEST_F(MonitoredConsoleTest, SocketIsOfferedOnceTheCallIsUnderWayAndGoesAtTheEnd) {
  EXPECT_EQ(console_->WaitDescriptor(), -1) << "nothing to watch before the call";
  EXPECT_FALSE(console_->Present());
  Offer();
  EXPECT_GE(console_->WaitDescriptor(), 0);
  const std::string name = console_->SocketName();
  EXPECT_EQ(name, "quorlin/" + std::to_string(getpid()));
  EXPECT_TRUE(testing::NodeSocketListens(name));
  console_.reset();
  EXPECT_FALSE(testing::NodeSocketListens(name)) << "nothing left behind";
  std::string reason;
  EXPECT_FALSE(ConnectToNodeSocket(name, reason));
  // A socket file that was gone would give ENOENT; a refused connection is what Linux gives for an
  // abstract name without a listener.
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(MonitoredConsoleTest, ANameAnotherProcessHoldsIsWarnedOfAndTheCallGoesOnHeadless) {
  std::string reason;
  const UniqueFd squatter = ListenOnNodeSocket(NodeSocketName(getpid()), reason);
  ASSERT_TRUE(squatter) << reason;
  console_->Describe({"Test Board", "Carol Jones", 42});
  console_->Show(screen_);
  EXPECT_EQ(console_->SocketName(), "");
  EXPECT_EQ(console_->WaitDescriptor(), -1);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "quorlin: no sysop monitor for this node: @quorlin/" + std::to_string(getpid()) +
                              ": Address already in use");
  console_->Describe({"Test Board", "Carol Jones", 41});
  console_->Show(screen_);
  EXPECT_EQ(warnings_.size(), 1u) << "said once";
  EXPECT_EQ(console_->ReadKey(), std::nullopt);
}

TEST_F(MonitoredConsoleTest, QueryIsAnsweredWithTheCallAndWhoWatchesIt) {
  Offer();
  {
    MonitorPeer lister(console_->SocketName());
    ASSERT_TRUE(lister.Send(EncodeMessage(MonitorMessage::kQuery)));
    NodeReport report;
    ASSERT_TRUE(DecodeReport(Receive(lister), report));
    EXPECT_EQ(report.summary.board, "Test Board");
    EXPECT_EQ(report.summary.caller, "Carol Jones");
    EXPECT_EQ(report.summary.minutesLeft, 42);
    EXPECT_EQ(report.holder, "");
    EXPECT_EQ(Receive(lister), "");
    EXPECT_TRUE(lister.ClosedByDoor());
  }
  auto watcher = Attach();
  console_->Describe({"Test Board", "Carol Jones", 41});
  MonitorPeer lister(console_->SocketName());
  ASSERT_TRUE(lister.Send(EncodeMessage(MonitorMessage::kQuery)));
  NodeReport report;
  ASSERT_TRUE(DecodeReport(Receive(lister), report));
  EXPECT_EQ(report.summary.minutesLeft, 41);
  // The monitor sent only "sysop on /dev/pts/9"; the process and the time are added by the
  // console. The process is this test's own, since the peer connects from here.
  EXPECT_EQ(report.holder, "sysop on /dev/pts/9, process " + std::to_string(getpid()) + ", since 13:05")
      << "the time on the door's clock";
}

TEST_F(MonitoredConsoleTest, AttachedMonitorFollowsTheScreenAndItsKeysAreTheSysops) {
  Offer();
  auto watcher = Attach();
  screen_.WriteConsole("\r\n 1: Hello");
  LocalScreen copy;
  const std::string change = Receive(*watcher);
  ASSERT_TRUE(ApplyScreenMessage(change, copy));
  EXPECT_EQ(copy.RowText(2), " 1: Hello" + std::string(71, ' '));
  EXPECT_EQ(change.size(), 4u + 161u) << "only the row that changed";

  // These keys are two bytes with a NUL first, so the length is given: built from the bare
  // literal, each string would end up empty.
  const std::string f7("\0\x41", 2), cursorUp("\0\x48", 2), altD("\0\x20", 2);
  for (const std::string& key : {f7, std::string("h"), std::string("\x1b"), cursorUp, altD}) {
    ASSERT_TRUE(watcher->Send(EncodeKey(key)));
  }
  ASSERT_TRUE(watcher->Send("Kxy"));  // not a key: ignored
  const std::string notice = Receive(*watcher);
  EXPECT_EQ(notice, "NAlt-D is not offered through the monitor: you have a shell of your own.");
  Serve();
  EXPECT_EQ(keys_, (std::vector<std::string>{f7, "h", "\x1b", cursorUp})) << "Alt-D never reaches the door";
}

TEST_F(MonitoredConsoleTest, SecondMonitorIsToldWhoHoldsTheNodeUntilTheFirstLeaves) {
  Offer();
  auto first = Attach("sysop on /dev/pts/1");
  MonitorPeer second(console_->SocketName());
  ASSERT_TRUE(second.Send(EncodeMessage(MonitorMessage::kAttach, "sysop on /dev/pts/2")));
  const std::string busy = Receive(second);
  EXPECT_EQ(busy.rfind("Bsysop on /dev/pts/1, process ", 0), 0u) << busy;
  EXPECT_TRUE(console_->Attached());

  first.reset();  // vanished: the node is headless again
  // The console learns that the peer is gone only while it is being served, so it is served again
  // until Attached turns false.
  EXPECT_TRUE(testing::Eventually([&] {
    Serve();
    return !console_->Attached();
  }));
  auto third = Attach("sysop on /dev/pts/3");
  EXPECT_TRUE(console_->Attached());
}

TEST_F(MonitoredConsoleTest, MonitorThatStopsReadingNeverHoldsTheDoorUpAndCatchesUpLater) {
  Offer();
  auto watcher = Attach();
  for (int change = 0; change < 2000; ++change) {
    // The letter alternates so that each Show finds a changed cell to send; the same letter twice
    // would leave nothing new.
    screen_.WriteConsole(change % 2 == 0 ? "\x1b[HA" : "\x1b[HB");
    console_->Show(screen_);  // never blocks, whatever the monitor's buffer holds
  }
  screen_.WriteConsole("\x1b[HZ");
  console_->Show(screen_);
  LocalScreen copy;
  EXPECT_TRUE(testing::Eventually([&] {
    const std::string message = Receive(*watcher);
    if (!message.empty()) ApplyScreenMessage(message, copy);
    // Each write replaced just the first letter of "Enter", so the row ends as "Znter your logoff
    // message now." Checking columns 2 to 6 as well shows that the rest of the row reached this
    // fresh copy too.
    return copy.At(1, 1).character == 'Z' && copy.RowText(1).substr(1, 5) == "nter ";
  }));
}

TEST_F(MonitoredConsoleTest, OutOfDescriptorsAWaitingMonitorIsDroppedNotSpunOn) {
  Offer();
  // The limit and the filled descriptor table would spoil the later tests, so both are kept to a
  // child process.
  const pid_t child = fork();
  if (child == 0) {
    // Connected before the descriptors run out, but not yet accepted: it stays in the listener's
    // queue.
    MonitorPeer waiting(console_->SocketName());
    // Every descriptor this process may have is taken.
    int highest = 0;
    for (int descriptor = 0; descriptor < 4096; ++descriptor) {
      if (fcntl(descriptor, F_GETFD) != -1) highest = descriptor;
    }
    // With 11 as the highest open descriptor the limit becomes 12, numbers 0 to 11; dup then fills
    // the gaps until it fails, so accept has no number left to give.
    const rlimit limit{rlim_t(highest + 1), rlim_t(highest + 1)};
    setrlimit(RLIMIT_NOFILE, &limit);
    while (dup(0) >= 0) {
    }
    Serve();
    pollfd watch{console_->WaitDescriptor(), POLLIN, 0};
    // A connection left in the queue would keep the descriptor readable and make each wait return
    // at once; a poll with no timeout that finds nothing shows the queue was emptied.
    const bool quiet = poll(&watch, 1, 0) == 0;
    const bool dropped = waiting.Receive(100).empty() && waiting.ClosedByDoor();
    _exit(quiet && dropped ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(MonitoredConsoleTest, AnotherUsersPeerIsRefused) {
  if (!testing::CanBecomeOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  Offer();
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (setgid(testing::kOtherUser) != 0 || setuid(testing::kOtherUser) != 0) _exit(3);
    MonitorPeer intruder(console_->SocketName());
    intruder.Send(EncodeMessage(MonitorMessage::kAttach, "intruder"));
    const std::string answer = intruder.Receive(5000);
    _exit(answer == "RThis node is shown only to its own user." ? 0 : 1);
  }
  int status = -1;
  EXPECT_TRUE(testing::Eventually([&] {
    Serve();
    // The child waits up to five seconds for its answer, so the parent must not block here: it
    // keeps serving and only looks whether the child has ended.
    return waitpid(child, &status, WNOHANG) == child;
  }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(console_->Attached());
}

}  // namespace
}  // namespace quorlin
