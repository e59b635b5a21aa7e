#pragma once
// Receiving on a node socket: one message per packet, taken without waiting, or
// waited for up to a deadline. The one receive loop of the door and the monitor.
#include <cstdint>
#include <string>

namespace quorlin {

class Clock;

enum class Received {
  kMessage,  // a message was taken
  kNothing,  // nothing waits now (or a signal the program watches arrived)
  kClosed,   // the far side has closed the connection, or it failed
};

// The next packet, without waiting.
Received ReceivePacket(int connection, std::string& message);

// Hands take every packet waiting, at most maximum of them; kClosed once the far
// side has closed, else kNothing.
template <typename Take>
Received TakeWaitingPackets(int connection, int maximum, Take take) {
  std::string message;
  for (int taken = 0; taken < maximum; ++taken) {
    const Received received = ReceivePacket(connection, message);
    if (received != Received::kMessage) return received;
    take(message);
  }
  return Received::kNothing;
}

// Waits on the clock up to timeoutMs for one packet; kNothing when none came in
// time or a signal the program watches arrived.
Received AwaitPacket(Clock& clock, int connection, int64_t timeoutMs, std::string& message);

}  // namespace quorlin
