// Receiving on a node socket: packets taken whole, one at a time, and the wait for
// one on the clock given.
#include "platform/monitoring/packets.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/time/clock.h"

namespace quorlin {
namespace {

// A clock whose waits pass their whole timeout at once, counting them.
class SteppingClock : public Clock {
 public:
  LocalDateTime Now() override { return {}; }
  int64_t MonotonicMs() override { return nowMs; }
  // Returns 0 as though no descriptor were ready, having moved the clock on by the whole timeout,
  // so a test of waiting takes no real time.
  uint32_t WaitForInput(std::span<const int>, int, int, int64_t timeoutMs) override {
    ++waits;
    nowMs += timeoutMs;
    return 0;
  }
  int64_t nowMs = 1000;
  int waits = 0;
};

class PacketsTest : public ::testing::Test {
 protected:
  // A SEQPACKET pair keeps each send as a packet of its own, which a stream would not.
  PacketsTest() { socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_); }
  ~PacketsTest() override {
    for (const int end : ends_) {
      if (end >= 0) close(end);
    }
  }
  void Send(const std::string& packet) { ASSERT_EQ(send(ends_[1], packet.data(), packet.size(), 0), ssize_t(packet.size())); }
  void CloseFarSide() {
    close(ends_[1]);
    // Marks the end as closed, so the destructor does not close the same number again.
    ends_[1] = -1;
  }
  int Near() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
};

TEST_F(PacketsTest, EachPacketIsTakenWholeAndTheFarSidesCloseIsSeen) {
  std::string message = "left over";
  EXPECT_EQ(ReceivePacket(Near(), message), Received::kNothing);
  // The old text is cleared even when nothing arrived, so a caller cannot take a leftover for a
  // packet.
  EXPECT_EQ(message, "");
  // The length is given because the packet holds a NUL, which must not cut it short.
  Send(std::string("Ka\0b", 4));
  Send("Q");
  EXPECT_EQ(ReceivePacket(Near(), message), Received::kMessage);
  EXPECT_EQ(message, std::string("Ka\0b", 4));
  EXPECT_EQ(ReceivePacket(Near(), message), Received::kMessage);
  EXPECT_EQ(message, "Q");
  EXPECT_EQ(ReceivePacket(Near(), message), Received::kNothing);
  CloseFarSide();
  EXPECT_EQ(ReceivePacket(Near(), message), Received::kClosed);
}

TEST_F(PacketsTest, WaitingPacketsAreTakenUpToTheMaximum) {
  for (const std::string packet : {"K1", "K2", "K3"}) Send(packet);
  std::vector<std::string> taken;
  const auto take = [&taken](const std::string& message) { taken.push_back(message); };
  // The result tells of the connection, not of the queue: two packets are taken and K3 still
  // waits, yet the answer is kNothing.
  EXPECT_EQ(TakeWaitingPackets(Near(), 2, take), Received::kNothing);
  EXPECT_EQ(taken, (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(TakeWaitingPackets(Near(), 2, take), Received::kNothing);
  EXPECT_EQ(taken.back(), "K3");
  CloseFarSide();
  EXPECT_EQ(TakeWaitingPackets(Near(), 2, take), Received::kClosed);
  EXPECT_EQ(taken.size(), 3u);
}

TEST_F(PacketsTest, AwaitingAPacketWaitsOnTheClockGivenUntilItsDeadline) {
  SteppingClock clock;
  std::string message;
  EXPECT_EQ(AwaitPacket(clock, Near(), 250, message), Received::kNothing);
  EXPECT_EQ(clock.waits, 1) << "one wait for the whole time, no spinning";
  // Starting at 1000, one wait of 250 passes the whole time, and the deadline ends the call
  // without a second wait.
  EXPECT_EQ(clock.nowMs, 1250);
  Send("R");
  EXPECT_EQ(AwaitPacket(clock, Near(), 250, message), Received::kMessage);
  EXPECT_EQ(message, "R");
  EXPECT_EQ(clock.waits, 1) << "a packet already there is taken without waiting";
  CloseFarSide();
  EXPECT_EQ(AwaitPacket(clock, Near(), 250, message), Received::kClosed);
}

}  // namespace
}  // namespace quorlin
