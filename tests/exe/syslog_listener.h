#pragma once
// A private syslog socket for the real door: the door is told its path through
// QUORLIN_SYSLOG_SOCKET and sends its call record there, so no syslog daemon is needed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace quorlin::testing {

class SyslogListener {
 public:
  explicit SyslogListener(const std::string& path) : path_(path), socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) socket_.Reset();
  }
  bool Bound() const { return socket_.Valid(); }
  // The setting that sends the door's record here.
  std::string Setting() const { return "QUORLIN_SYSLOG_SOCKET=" + path_; }
  // Every datagram that has arrived, as the door sent it.
  std::vector<std::string> Datagrams() const {
    std::vector<std::string> datagrams;
    pollfd ready{socket_.Get(), POLLIN, 0};
    while (poll(&ready, 1, 0) == 1) {
      char block[2048];
      const ssize_t count = recv(socket_.Get(), block, sizeof block, 0);
      if (count <= 0) break;
      datagrams.emplace_back(block, size_t(count));
    }
    return datagrams;
  }

 private:
  std::string path_;
  UniqueFd socket_;
};

// Fills the queue of a datagram socket nobody reads, as a log daemon that has stopped
// leaves it: a send there would wait for room.
inline bool FillDatagramQueue(const std::string& path) {
  const UniqueFd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(sender.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  const std::string filler(512, 'x');
  while (send(sender.Get(), filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
  }
  return errno == EAGAIN;
}

}  // namespace quorlin::testing
