// A window change wakes a wait once, after the handler that was there before ran.
#include "platform/time/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace quorlin {
namespace {

volatile sig_atomic_t earlierHandlerRan = 0;
void EarlierHandler(int) { earlierHandlerRan = 1; }

bool WakeReadable() {
  pollfd watch{SignalWakeDescriptor(), POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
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
