// The sysop's terminal and the node's monitor socket as one console: both show the
// screen, both give keys, and one wait wakes for either.
#include "platform/console/paired_console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "doubles/eventually.h"
#include "doubles/monitor_peer.h"
#include "platform/monitoring/monitored_console.h"
#include "platform/posix/unique_fd.h"
#include "platform/time/clock.h"

namespace quorlin {
namespace {

// A console whose keyboard is a pipe: each byte written to it is a key.
class PipeConsole : public SysopConsole {
 public:
  PipeConsole() {
    int ends[2];
    // O_NONBLOCK makes a read of an empty pipe fail at once, and AllKeys relies on that to end its
    // loop.
    EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    keyboard_.Reset(ends[0]);
    typist_.Reset(ends[1]);
  }
  bool Present() const override { return present; }
  void Show(const LocalScreen&) override { ++shows; }
  void Release() override { ++releases; }
  void Reclaim(const LocalScreen&) override { ++reclaims; }
  void Finish(const LocalScreen&) override { ++finishes; }
  void Describe(const NodeSummary& summary) override { caller = summary.caller; }
  std::optional<std::string> ReadKey() override {
    char key;
    if (read(keyboard_.Get(), &key, 1) != 1) return std::nullopt;
    return std::string(1, key);
  }
  // -1 stands for a console with nothing to wait on. The pipe still takes keys meanwhile, so a
  // test can have one waiting that must not wake the pair.
  int WaitDescriptor() const override { return watched ? keyboard_.Get() : -1; }
  void AfterWait(bool mayHaveInput) override { lastWaitFound = mayHaveInput; }

  void Type(const std::string& keys) { ASSERT_EQ(write(typist_.Get(), keys.data(), keys.size()), ssize_t(keys.size())); }

  bool present = true;
  bool watched = true;
  int shows = 0, releases = 0, reclaims = 0, finishes = 0;
  std::string caller;
  // Empty until AfterWait is called, so a console told false can be told from one that was never
  // told.
  std::optional<bool> lastWaitFound;

 private:
  UniqueFd keyboard_, typist_;
};

bool Readable(int descriptor) {
  // The zero timeout asks for the state at this moment, so a descriptor that is not ready gives
  // false without delay.
  pollfd watch{descriptor, POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

std::vector<std::string> AllKeys(SysopConsole& console) {
  std::vector<std::string> keys;
  while (std::optional<std::string> key = console.ReadKey()) keys.push_back(*key);
  return keys;
}

TEST(PairedConsole, BothShowTheScreenAndOnlyTheTerminalIsHandedToAProgram) {
  PipeConsole terminal, monitor;
  // With the monitor absent, the pair's Present() below can be true only through the terminal.
  monitor.present = false;
  PairedConsole pair(terminal, monitor);
  const LocalScreen screen;
  EXPECT_TRUE(pair.Present()) << "the sysop sits at the terminal";
  pair.Describe({"Test Board", "Carol Jones", 42, 2});
  pair.Show(screen);
  pair.Release();
  pair.Reclaim(screen);
  pair.Finish(screen);
  EXPECT_EQ(terminal.caller, "Carol Jones");
  EXPECT_EQ(monitor.caller, "Carol Jones");
  EXPECT_EQ((std::vector<int>{terminal.shows, terminal.releases, terminal.reclaims, terminal.finishes}),
            (std::vector<int>{1, 1, 1, 1}));
  // Release stops at the terminal, the one screen a program takes over, hence the 0; Reclaim still
  // reaches the monitor, which then gets the screen as it now stands.
  EXPECT_EQ((std::vector<int>{monitor.shows, monitor.releases, monitor.reclaims, monitor.finishes}),
            (std::vector<int>{1, 0, 1, 1}));
}

TEST(PairedConsole, KeysOfBothArriveTheTerminalsFirstAndEitherWakesTheWait) {
  PipeConsole terminal, monitor;
  monitor.watched = false;  // the monitor socket is offered later in the call
  PairedConsole pair(terminal, monitor);
  // Fetched once and used to the end of the test: the pair may change what it watches behind this
  // descriptor, but the descriptor itself has to stay good.
  const int wait = pair.WaitDescriptor();
  ASSERT_GE(wait, 0);
  EXPECT_FALSE(Readable(wait));

  monitor.watched = true;
  monitor.Type("m");
  EXPECT_FALSE(Readable(wait)) << "not watched before the screen is shown again";
  // Show is where the pair looks at the consoles' descriptors again, so the waiting 'm' wakes the
  // wait from here on.
  pair.Show(LocalScreen());
  EXPECT_TRUE(Readable(wait));
  EXPECT_EQ(AllKeys(pair), (std::vector<std::string>{"m"}));
  // Reading the last key has to quiet the wait again, or a door sleeping on it would spin.
  EXPECT_FALSE(Readable(wait));

  terminal.Type("ab");
  monitor.Type("c");
  EXPECT_TRUE(Readable(wait));
  pair.AfterWait(true);
  EXPECT_EQ(terminal.lastWaitFound, true);
  EXPECT_EQ(monitor.lastWaitFound, true);
  // The terminal is emptied before the monitor is asked, so 'c' comes last.
  EXPECT_EQ(AllKeys(pair), (std::vector<std::string>{"a", "b", "c"}));

  // A console that stops watching (the monitor's socket gone) is left out of the wait.
  monitor.watched = false;
  // This Show drops the monitor, whose descriptor is now -1; the 'x' typed next lies in its pipe
  // without waking anyone.
  pair.Show(LocalScreen());
  monitor.Type("x");
  EXPECT_FALSE(Readable(wait));
  pair.AfterWait(false);
  EXPECT_EQ(monitor.lastWaitFound, false);
}

TEST(PairedConsole, AMonitorAttachedBesideTheTerminalSeesTheScreenAndSendsKeys) {
  SystemClock clock;
  PipeConsole terminal;
  MonitoredConsole monitored(clock, {});
  PairedConsole pair(terminal, monitored);
  LocalScreen screen;
  screen.WriteConsole("Enter your logoff message now.");
  pair.Describe({"Test Board", "Carol Jones", 42, 2});
  pair.Show(screen);
  ASSERT_NE(monitored.SocketName(), "");

  std::vector<std::string> keys;
  // One turn of the door. It is handed to Receive and called inside Eventually so that the door's
  // side keeps running while the peer waits for a message or the test waits for keys.
  const auto serve = [&] {
    // As the door's key wait: sleep on the pair's descriptor, then take every key.
    pollfd watch{pair.WaitDescriptor(), POLLIN, 0};
    // The wait ends after 2 ms even with no input, so a turn always comes back to its caller, and
    // AfterWait hears whether anything was found.
    pair.AfterWait(poll(&watch, 1, 2) == 1);
    for (const std::string& key : AllKeys(pair)) keys.push_back(key);
    pair.Show(screen);
  };
  testing::MonitorPeer peer(monitored.SocketName());
  ASSERT_TRUE(peer.Send(EncodeMessage(MonitorMessage::kAttach, "sysop on /dev/pts/9")));
  LocalScreen copy;
  ASSERT_TRUE(ApplyScreenMessage(peer.Receive(serve), copy));
  EXPECT_EQ(copy.RowText(1), screen.RowText(1));

  // Built from a list of characters because a plain literal would end at its NUL; 72 is 0x48, the
  // scan code of Up.
  const std::string upKey = {'\0', 72};
  ASSERT_TRUE(peer.Send(EncodeKey(upKey)));
  terminal.Type("t");
  EXPECT_TRUE(testing::Eventually([&] {
    serve();
    return keys.size() == 2;
  }));
  // The 't' was in the pipe before the next turn ran, and a turn reads the terminal first, so it
  // leads although the Up key was sent earlier.
  EXPECT_EQ(keys, (std::vector<std::string>{"t", upKey}));
}

}  // namespace
}  // namespace quorlin
