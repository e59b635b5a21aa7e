#include "platform/monitoring/node_socket.h"

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/posix/system_error.h"

namespace quorlin {
namespace {

constexpr int kBacklog = 8;

UniqueFd NodeSocket() { return UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

std::optional<ucred> PeerCredentials(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

// Binds the listener under the passing name (umask 0177 makes it 0600), listens, and
// renames it into place; false with the reason, nothing left behind.
bool BindListenAndName(int listener, int directoryDescriptor, const std::string& directory, pid_t pid,
                       std::string& reason) {
  const std::string passing = PassingSocketName(pid);
  const std::string final = ListeningSocketName(pid);
  sockaddr_un address{};
  if (!NodeSocketAddress(directoryDescriptor, directory, passing, address)) {
    reason = directory + "/" + passing + ": path too long for a socket";
    return false;
  }
  unlinkat(directoryDescriptor, passing.c_str(), 0);
  const mode_t previousMask = umask(0177);
  const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(previousMask);
  if (bound && listen(listener, kBacklog) == 0 &&
      renameat(directoryDescriptor, passing.c_str(), directoryDescriptor, final.c_str()) == 0) {
    return true;
  }
  reason = SystemReason(directory + "/" + (bound ? final : passing));
  if (bound) unlinkat(directoryDescriptor, passing.c_str(), 0);
  return false;
}

}  // namespace

bool NodeSocketAddress(int directoryDescriptor, const std::string& directory, const std::string& name,
                       sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::string reachable = directory + "/" + name;
  if (directoryDescriptor >= 0 && access("/proc/self/fd", X_OK) == 0) {
    reachable = "/proc/self/fd/" + std::to_string(directoryDescriptor) + "/" + name;
  }
  if (reachable.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, reachable.c_str(), reachable.size() + 1);
  return true;
}

namespace {
constexpr int64_t kLockPatienceMs = 2000;
}  // namespace

UniqueFd ListenOnNodeSocket(const std::string& directory, pid_t pid, std::string& reason) {
  // The door removing the directory holds the lock only for that, but on a loaded
  // machine it may be held up meanwhile: the socket waits for it a while. The lock
  // goes when the directory is closed, once the socket is in place.
  const UniqueFd locked = OpenLockedNodeDirectory(directory, LOCK_SH, reason, kLockPatienceMs);
  if (!locked) return UniqueFd();
  UniqueFd listener = NodeSocket();
  if (!listener) {
    reason = SystemReason("socket");
    return listener;
  }
  if (!BindListenAndName(listener.Get(), locked.Get(), directory, pid, reason)) return UniqueFd();
  return listener;
}

UniqueFd ConnectToNodeSocket(const std::string& path, std::string& reason) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  sockaddr_un address{};
  // Only a path too long for an address goes through the directory's descriptor.
  const UniqueFd opened = path.size() + 1 > sizeof address.sun_path ? OpenNodeDirectory(directory) : UniqueFd();
  UniqueFd connection;
  int failure = ENAMETOOLONG;
  if (NodeSocketAddress(opened.Get(), directory, name, address)) {
    connection = NodeSocket();
    failure = 0;
    if (!connection || connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      failure = errno;
    }
  }
  if (failure == 0) return connection;
  connection.Reset();
  errno = failure;
  reason = SystemReason(path);
  return UniqueFd();
}

bool PeerIsTrusted(int connection) {
  const std::optional<ucred> peer = PeerCredentials(connection);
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
