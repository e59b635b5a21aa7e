#pragma once
// The monitor's side of a node socket, for tests: connects, sends messages, and
// waits a bounded time for the door's.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "doubles/eventually.h"
#include "platform/monitoring/monitor_protocol.h"
#include "platform/monitoring/node_socket.h"

namespace quorlin::testing {

// True while a socket listens on the abstract name, as the system lists them: looked
// at without connecting, so that the door is not woken.
inline bool NodeSocketListens(const std::string& name) {
  constexpr unsigned long kAcceptsConnections = 0x10000;  // __SO_ACCEPTCON
  std::ifstream sockets("/proc/net/unix");
  std::string line;
  std::getline(sockets, line);  // the heading
  while (std::getline(sockets, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, path;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
    if (path == "@" + name && (std::stoul(flags, nullptr, 16) & kAcceptsConnections) != 0) return true;
  }
  return false;
}

class MonitorPeer {
 public:
  explicit MonitorPeer(const std::string& socketName) {
    std::string reason;
    descriptor_ = ConnectToNodeSocket(socketName, reason).Release();
  }
  ~MonitorPeer() { Close(); }
  MonitorPeer(const MonitorPeer&) = delete;
  MonitorPeer& operator=(const MonitorPeer&) = delete;

  bool Connected() const { return descriptor_ >= 0; }
  bool Send(const std::string& message) {
    return send(descriptor_, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
  }
  // The next message; "" when none came in time or the door closed the socket.
  // pump runs while waiting: an in-process door serves its socket there.
  template <typename Pump>
  std::string Receive(Pump pump, int timeoutMs = kHungTestMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      char message[kMaxMonitorMessage];
      const ssize_t size = recv(descriptor_, message, sizeof message, MSG_DONTWAIT);
      if (size > 0) return std::string(message, size_t(size));
      if (size == 0) {
        closedByDoor_ = true;
        return "";
      }
      pump();
      pollfd watch{descriptor_, POLLIN, 0};
      poll(&watch, 1, 2);
    }
    return "";
  }
  std::string Receive(int timeoutMs = kHungTestMs) {
    return Receive([] {}, timeoutMs);
  }
  bool ClosedByDoor() const { return closedByDoor_; }
  void Close() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  bool closedByDoor_ = false;
};

}  // namespace quorlin::testing
