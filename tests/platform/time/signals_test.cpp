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
TEST(Signals, EverySignalThatEndsAProcessSetsItsFlagAndWakesTheWait) {
  struct Case {
    int number;
    bool hangup;
  } cases[] = {
      {SIGHUP, true},
      {SIGTERM, false},
      // Ctrl-C where a board runs the door in a terminal: the call ends as on SIGTERM.
      {SIGINT, false},
      {SIGQUIT, false},
      {SIGALRM, false},
      {SIGUSR1, false},
      {SIGUSR2, false},
      // A CPU time limit, and the timers a limit or a profiler may leave running.
      {SIGXCPU, false},
      {SIGVTALRM, false},
      {SIGPROF, false},
      // The rest whose default is to end a process: a power failure, and the real-time
      // signals a sysop's kill or a tool may send.
      {SIGPWR, false},
      {SIGSTKFLT, false},
      {SIGRTMIN + 1, false},
      {SIGRTMAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.number));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalHandlers();
      SystemSignals signals;
      const bool quietBefore = !WakeReadable() && !SignalPending() && !signals.HangupArrived() &&
                               !signals.TerminateArrived() && FirstEndingSignal() == 0;
      raise(c.number);
      raise(c.number == SIGTERM ? SIGUSR1 : SIGTERM);  // the first one stays the one named
      const int seen = (quietBefore ? 1 : 0) | (WakeReadable() ? 2 : 0) | (SignalPending() ? 4 : 0) |
                       (signals.HangupArrived() ? 8 : 0) | (signals.TerminateArrived() ? 16 : 0) |
                       (FirstEndingSignal() == c.number ? 32 : 0);
      _exit(seen);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal killed the door";
    EXPECT_EQ(WEXITSTATUS(status), 1 | 2 | 4 | (c.hangup ? 8 : 0) | 16 | 32);
  }
}

TEST(Signals, NamesForTheRecord) {
  EXPECT_EQ(SignalName(SIGQUIT), "SIGQUIT");
  EXPECT_EQ(SignalName(SIGVTALRM), "SIGVTALRM");
  EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(SignalName(SIGRTMIN + 3), "SIGRTMIN+3");
}

// The door's own wake-up signal, sent from outside, neither ends the door nor the call.
TEST(Signals, TheWakeSignalFromOutsideEndsNothing) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallSignalHandlers();
    raise(SIGRTMIN);
    _exit(SignalPending() || FirstEndingSignal() != 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the signal killed the door";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A write past the file size limit fails as on a full disk; stopping and going on
// stay the job control's.
TEST(Signals, FileSizeLimitIsIgnoredAndJobControlLeftAlone) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallSignalHandlers();
    struct sigaction sizeLimit {}, stop {}, resume {};
    sigaction(SIGXFSZ, nullptr, &sizeLimit);
    sigaction(SIGTSTP, nullptr, &stop);
    sigaction(SIGCONT, nullptr, &resume);
    _exit((sizeLimit.sa_handler == SIG_IGN ? 1 : 0) | (stop.sa_handler == SIG_DFL ? 2 : 0) |
          (resume.sa_handler == SIG_DFL ? 4 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1 | 2 | 4);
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
