/*
 * Makes and checks SOCK_SEQPACKET connections between processes of one machine over abstract
 * socket names. ListenOnNodeSocket and ConnectToNodeSocket both open their socket through
 * NodeSocket and turn the name into an address through AbstractAddress, so the two sides agree on
 * it byte for byte. Once connected, PeerIsTrusted, PeerProcess and PeerIs answer from the
 * credentials the kernel holds for the far side. No state is kept between calls.
 */
#include "platform/monitoring/node_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "platform/posix/system_error.h"

namespace quorlin {
namespace {

constexpr int kBacklog = 8;
constexpr char kNamePrefix[] = "quorlin/";

UniqueFd NodeSocket() { return UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

// An abstract address: a NUL, then the name, its length told by the address size.
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The leading NUL takes one byte of sun_path, so up to 107 bytes of the name fit and a longer
  // one is cut there.
  const size_t size = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  // Every byte the size covers is part of an abstract name, so trailing zeros must stay out:
  // "quorlin/1234" gives 2 + 1 + 12 = 15.
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
}

std::optional<ucred> PeerCredentials(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

}  // namespace

std::string NodeSocketName(pid_t pid) { return kNamePrefix + std::to_string(pid); }

std::string ShownSocketName(const std::string& name) { return "@" + name; }

UniqueFd ListenOnNodeSocket(const std::string& name, std::string& reason) {
  UniqueFd listener = NodeSocket();
  if (!listener) {
    reason = SystemReason("socket");
    return listener;
  }
  sockaddr_un address{};
  const socklen_t size = AbstractAddress(name, address);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      listen(listener.Get(), kBacklog) != 0) {
    reason = SystemReason(ShownSocketName(name));
    return UniqueFd();
  }
  return listener;
}

UniqueFd ConnectToNodeSocket(const std::string& name, std::string& reason) {
  UniqueFd connection = NodeSocket();
  sockaddr_un address{};
  const socklen_t size = AbstractAddress(name, address);
  if (connection && connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) {
    return connection;
  }
  // Closing the socket may change errno, while the reason needs the error of socket or connect.
  const int failure = errno;
  connection.Reset();
  errno = failure;
  reason = SystemReason(ShownSocketName(name));
  return connection;
}

bool PeerIsTrusted(int connection) {
  const std::optional<ucred> peer = PeerCredentials(connection);
  // Credentials that cannot be read count as a stranger's.
  return peer && (peer->uid == geteuid() || peer->uid == 0);
}

pid_t PeerProcess(int connection) {
  const std::optional<ucred> peer = PeerCredentials(connection);
  return peer ? peer->pid : 0;
}

bool PeerIs(int connection, pid_t pid, uid_t uid) {
  const std::optional<ucred> peer = PeerCredentials(connection);
  return peer && peer->pid == pid && peer->uid == uid;
}

}  // namespace quorlin
