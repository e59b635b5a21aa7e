/*
 * Takes single packets off a connection and sorts each outcome into message, nothing yet, or
 * closed. AwaitPacket repeats ReceivePacket and sleeps on the clock in between.
 */
#include "platform/monitoring/packets.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/monitoring/monitor_protocol.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace quorlin {

Received ReceivePacket(int connection, std::string& message) {
  char packet[kMaxMonitorMessage];
  const ssize_t size = recv(connection, packet, sizeof packet, MSG_DONTWAIT);
  if (size > 0) {
    message.assign(packet, size_t(size));
    return Received::kMessage;
  }
  // A size of 0 is the end of the connection and falls through to kClosed.
  message.clear();
  if (size < 0 && (errno == EAGAIN || errno == EINTR)) return Received::kNothing;
  return Received::kClosed;
}

Received AwaitPacket(Clock& clock, int connection, int64_t timeoutMs, std::string& message) {
  // A fixed deadline keeps early wake-ups from stretching the wait: with 500 ms, waking
  // empty-handed after 200 leaves 300.
  const int64_t deadline = clock.MonotonicMs() + timeoutMs;
  for (;;) {
    const Received received = ReceivePacket(connection, message);
    if (received != Received::kNothing) return received;
    const int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0 || SignalPending()) return Received::kNothing;
    const int descriptors[] = {connection};
    clock.WaitForInput(descriptors, -1, -1, left);
  }
}

}  // namespace quorlin
