#include "platform/line/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/unique_fd.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

// A board that listens answers at once; this only bounds a host that never does.
constexpr int kConnectTimeoutMs = 10000;

// Waits for a non-blocking connect to finish; 0 or the errno it failed with.
int FinishConnect(int fd) {
  pollfd watch[2] = {{fd, POLLOUT, 0}, {SignalWakeDescriptor(), POLLIN, 0}};
  int ready;
  do {
    ready = poll(watch, 2, kConnectTimeoutMs);
  } while (ready < 0 && errno == EINTR && !SignalPending());
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  if ((watch[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return EINTR;  // a signal came first
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// A connected, blocking socket (a child program handed the line needs it blocking),
// or an invalid one with errno's reason in error.
UniqueFd Connect(const addrinfo& address, int& error) {
  UniqueFd socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address.ai_protocol));
  if (!socket) {
    error = errno;
    return socket;
  }
  error = connect(socket.Get(), address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
  if (error == EINPROGRESS) error = FinishConnect(socket.Get());
  if (error != 0) return UniqueFd();
  const int flags = fcntl(socket.Get(), F_GETFL);
  fcntl(socket.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return socket;
}

}  // namespace

TcpLine::TcpLine(std::string host, uint16_t port) : DescriptorLine(-1, -1), host_(std::move(host)), port_(port) {}

TcpLine::~TcpLine() = default;

bool TcpLine::Open(std::string& reason) {
  if (OwnsDescriptor()) return DescriptorLine::Open(reason);
  const std::string name = host_ + " port " + std::to_string(port_);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
  if (lookup != 0) {
    reason = "cannot find " + host_ + ": " + gai_strerror(lookup);
    return false;
  }
  int error = ECONNREFUSED;
  UniqueFd socket;
  for (const addrinfo* address = found; address != nullptr && !socket; address = address->ai_next) {
    socket = Connect(*address, error);
  }
  freeaddrinfo(found);
  if (!socket) {
    reason = "cannot connect to " + name + ": " + std::strerror(error);
    return false;
  }
  Own(std::move(socket));
  if (!DescriptorLine::Open(reason)) {
    reason = name + ": " + reason;
    Close();
    return false;
  }
  return true;
}

}  // namespace quorlin
