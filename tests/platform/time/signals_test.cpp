// The board's signals become the door's flags and wake its wait; a window change
// wakes a wait once, after the handler that was there before ran.
#include "platform/time/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace quorlin {
namespace {

volatile sig_atomic_t earlierHandlerRan = 0;
void EarlierHandler(int) { earlierHandlerRan = 1; }

bool WakeReadable() {
  pollfd watch{SignalWakeDescriptor(), POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

// Each signal is raised in a child of its own, as the flags stay set for good.
TEST(Signals, HangupTerminateAndInterruptSetTheirFlagAndWakeTheWait) {
  struct Case {
    int number;
    bool hangup, terminate;
  } cases[] = {
      {SIGHUP, true, false},
      {SIGTERM, false, true},
      // Ctrl-C where a board runs the door in a terminal: the call ends as on SIGTERM.
      {SIGINT, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.number));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalHandlers();
      SystemSignals signals;
      const bool quietBefore = !WakeReadable() && !SignalPending() && !signals.HangupArrived() &&
                               !signals.TerminateArrived();
      raise(c.number);
      const int seen = (quietBefore ? 1 : 0) | (WakeReadable() ? 2 : 0) | (SignalPending() ? 4 : 0) |
                       (signals.HangupArrived() ? 8 : 0) | (signals.TerminateArrived() ? 16 : 0);
      _exit(seen);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal killed the door";
    EXPECT_EQ(WEXITSTATUS(status), 1 | 2 | 4 | (c.hangup ? 8 : 0) | (c.terminate ? 16 : 0));
  }
}

TEST(Signals, WindowChangeWakesOnceAndKeepsTheHandlerBeforeIt) {
  InstallSignalHandlers();
  signal(SIGWINCH, EarlierHandler);  // as curses installs its own
  WakeOnWindowChange();
  ASSERT_FALSE(TakeWindowChange());
  ASSERT_FALSE(WakeReadable());

  raise(SIGWINCH);
  EXPECT_EQ(earlierHandlerRan, 1);
  EXPECT_TRUE(WakeReadable());
  EXPECT_TRUE(TakeWindowChange());
  EXPECT_FALSE(WakeReadable()) << "taken: the next wait sleeps again";
  EXPECT_FALSE(TakeWindowChange());
  signal(SIGWINCH, SIG_DFL);
}

}  // namespace
}  // namespace quorlin
