#pragma once
// Where nodes offer their local screens to quorlin-monitor: one listening Unix-domain
// socket per door process in Linux's abstract namespace, named for its process id.
// No file is made, so a door that is killed leaves nothing behind and its end
// touches no disk. Anyone may connect to an abstract name: each side asks the
// system who the other is (SO_PEERCRED) before it says anything. Packets keep their
// bounds (SOCK_SEQPACKET).
#include <sys/types.h>

#include <string>

#include "platform/posix/unique_fd.h"

namespace quorlin {

// "quorlin/<pid>", the abstract name of the door of that process.
std::string NodeSocketName(pid_t pid);
// The name as the system's tools show an abstract one: "@quorlin/<pid>".
std::string ShownSocketName(const std::string& name);

// A listening socket of that abstract name, non-blocking and closed on exec.
// Invalid, with the reason, when it cannot be made (another process holds the name).
UniqueFd ListenOnNodeSocket(const std::string& name, std::string& reason);
// A connection to a node socket, non-blocking and closed on exec; invalid with the
// reason (errno EAGAIN: the door has not taken the connections before it;
// ECONNREFUSED: nothing listens on the name).
UniqueFd ConnectToNodeSocket(const std::string& name, std::string& reason);

// True when the peer runs as this process's user, or as root.
bool PeerIsTrusted(int connection);
// The peer's process id; 0 when the system does not say.
pid_t PeerProcess(int connection);
// True when the peer is that process, running as that user.
bool PeerIs(int connection, pid_t pid, uid_t uid);

}  // namespace quorlin
