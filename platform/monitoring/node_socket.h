#pragma once
// Where nodes offer their local screens to quorlin-monitor: one Unix-domain
// socket per door process, named for its process id, in a directory that only the
// door's own user may enter. Packets keep their bounds (SOCK_SEQPACKET). This file
// listens and connects; node_directory.h says where, node_socket_names.h what.
#include <sys/types.h>
#include <sys/un.h>

#include <string>

#include "platform/monitoring/node_directory.h"
#include "platform/monitoring/node_socket_names.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {

// The address of name in a directory: through the open directory where /proc offers
// that (the directory checked is then the one used, whatever its path names
// meanwhile), else by its path. False when it does not fit a socket address.
bool NodeSocketAddress(int directoryDescriptor, const std::string& directory, const std::string& name,
                       sockaddr_un& address);

// A listening socket at NodeSocketPath, mode 0600, non-blocking and closed on exec;
// it is made under a passing name and renamed into place, so that no one finds it
// before it listens. Invalid, with the reason, when it cannot be made.
UniqueFd ListenOnNodeSocket(const std::string& directory, pid_t pid, std::string& reason);
// A connection to a node socket, non-blocking and closed on exec; invalid with the
// reason (errno EAGAIN: the door has not taken the connections before it).
UniqueFd ConnectToNodeSocket(const std::string& path, std::string& reason);

// True when the peer runs as this process's user, or as root.
bool PeerIsTrusted(int connection);
// The peer's process id; 0 when the system does not say.
pid_t PeerProcess(int connection);
// True when the peer is that process, running as that user.
bool PeerIs(int connection, pid_t pid, uid_t uid);

}  // namespace quorlin
