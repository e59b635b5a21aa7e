// A wait that watches the caller's line alone reads it itself, in one blocking read:
// what it read reaches the line whole, and the deadline, a signal or input on a
// socket that signals end it at once, even when they come just before the read.
#include "platform/time/wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/line/descriptor_line.h"
#include "platform/line/serial_line.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

constexpr int64_t kLongMs = 60000;  // a wait that only an event ends

struct SocketPair {
  int door = -1, caller = -1;
  SocketPair() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    door = pair[0];
    caller = pair[1];
  }
  ~SocketPair() {
    close(door);
    if (caller >= 0) close(caller);
  }
};

uint32_t WaitOnLineAlone(Clock& clock, const Line& line, int64_t timeoutMs) {
  const int descriptors[] = {-1, line.WaitDescriptor()};
  return clock.WaitForInput(descriptors, -1, -1, timeoutMs);
}

// A door's line on a socketpair, opened, and the clock the door waits on.
class WaitOnTheLineAlone : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(line.Open(reason)) << reason; }
  SocketPair pair;
  DescriptorLine line{pair.door, pair.door};
  std::string reason, received;
  SystemClock clock;
};

TEST_F(WaitOnTheLineAlone, BringsTheKeysAndTheHangupToTheLine) {
  ASSERT_EQ(write(pair.caller, "ab", 2), 2);
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u);
  EXPECT_TRUE(line.ReadAvailable(received));
  EXPECT_EQ(received, "ab");
  EXPECT_TRUE(line.CarrierPresent());
  ASSERT_EQ(write(pair.caller, "c", 1), 1);
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u);
  EXPECT_TRUE(line.ReadAvailable(received));
  EXPECT_EQ(received, "abc");
  close(pair.caller);
  pair.caller = -1;
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u) << "the hangup ends the wait";
  EXPECT_FALSE(line.ReadAvailable(received));
  EXPECT_EQ(received, "abc");
}

TEST_F(WaitOnTheLineAlone, BringsABurstLongerThanItsReadWholeAndInOrder) {
  std::string burst;
  for (int at = 0; at < 3000; ++at) burst += char('a' + at % 26);
  ASSERT_EQ(write(pair.caller, burst.data(), burst.size()), ssize_t(burst.size()));
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u);
  EXPECT_TRUE(line.ReadAvailable(received));
  EXPECT_EQ(received, burst);
}

TEST_F(WaitOnTheLineAlone, EndsAtItsDeadlineAndLosesNothingAfter) {
  const int64_t started = clock.MonotonicMs();
  EXPECT_EQ(WaitOnLineAlone(clock, line, 30), 0u);
  EXPECT_GE(clock.MonotonicMs() - started, 30);
  ASSERT_EQ(write(pair.caller, "k", 1), 1);
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u);
  EXPECT_TRUE(line.ReadAvailable(received));
  EXPECT_EQ(received, "k");
}

// Input on a socket that signals (a monitor at the node's socket) ends the wait,
// whether it came before the wait or during it; sent by another process, so that it
// may come at any moment.
TEST(WaitOnTheLineAloneEnds, OnInputAtASignallingSocket) {
  SocketPair pair, monitor;
  DescriptorLine line(pair.door, pair.door);
  std::string reason;
  ASSERT_TRUE(line.Open(reason)) << reason;
  ASSERT_TRUE(WakeOnInput(monitor.door));
  SystemClock clock;
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "before the wait" : "during the wait");
    if (before) {
      ASSERT_EQ(write(monitor.caller, "m", 1), 1);
    }
    const pid_t child = before ? 0 : fork();
    ASSERT_GE(child, 0);
    if (!before && child == 0) _exit(write(monitor.caller, "m", 1) == 1 ? 0 : 1);
    EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0u);
    EXPECT_TRUE(TakeInputSignal());
    if (child > 0) {
      ASSERT_EQ(waitpid(child, nullptr, 0), child);
    }
    char taken;
    ASSERT_EQ(read(monitor.door, &taken, 1), 1);
  }
}

// SIGTERM from the board ends the wait at once, however close to the read it comes.
TEST(WaitOnTheLineAloneEnds, OnTheTerminateSignal) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
      InstallSignalHandlers();
      SocketPair pair;
      DescriptorLine line(pair.door, pair.door);
      std::string reason;
      if (!line.Open(reason)) _exit(2);
      SystemClock clock;
      const pid_t board = fork();
      if (board == 0) _exit(kill(getppid(), SIGTERM) == 0 ? 0 : 1);
      const uint32_t ready = WaitOnLineAlone(clock, line, kLongMs);
      SystemSignals signals;
      _exit(ready == 0 && signals.TerminateArrived() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "attempt " << attempt;
  }
}

TEST(WaitOnTheLineAloneOtherFiles, ANonBlockingBoardDescriptorIsPolledInstead) {
  SocketPair pair;
  fcntl(pair.door, F_SETFL, fcntl(pair.door, F_GETFL) | O_NONBLOCK);
  DescriptorLine line(pair.door, pair.door);
  std::string reason, received;
  ASSERT_TRUE(line.Open(reason)) << reason;
  SystemClock clock;
  EXPECT_EQ(WaitOnLineAlone(clock, line, 20), 0u);
  ASSERT_EQ(write(pair.caller, "p", 1), 1);
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u);
  EXPECT_TRUE(line.ReadAvailable(received));
  EXPECT_EQ(received, "p");
}

// A device line keeps its own descriptor non-blocking; the wait reads a blocking
// file of its own on the same device.
TEST(WaitOnTheLineAloneOtherFiles, ReadsADeviceLineThroughABlockingFileOfItsOwn) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  SerialLine line(name);
  std::string reason, received;
  ASSERT_TRUE(line.Open(reason)) << reason;
  SystemClock clock;
  ASSERT_EQ(write(master, "xy", 2), 2);
  EXPECT_EQ(WaitOnLineAlone(clock, line, kLongMs), 0b10u);
  EXPECT_TRUE(line.ReadAvailable(received));
  EXPECT_EQ(received, "xy");
  line.Close();
  close(slave);
  close(master);
}

}  // namespace
}  // namespace quorlin
