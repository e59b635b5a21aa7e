#pragma once
// Where headless nodes offer their local screens to quorlin-monitor: one Unix-domain
// socket per door process, named for its process id, in a directory that only the
// door's own user may enter. Packets keep their bounds (SOCK_SEQPACKET).
#include <sys/types.h>

#include <string>
#include <vector>

namespace quorlin {

struct NodeSocketPlace {
  std::string directory;
  // The door directory's own place is removed by the last door to leave it.
  bool removeWhenEmpty = false;
};

// "quorlin" in the user's runtime directory ($XDG_RUNTIME_DIR, else /run/user/UID;
// either only when it is the user's own, closed to others); "" when there is none.
std::string RuntimeNodeDirectory();
// The runtime place, else ".quorlin" in the door directory (the working directory).
NodeSocketPlace ChooseNodeSocketPlace();

// Makes the directory (mode 0700), or checks the one there: a real directory of
// the user's own that no one else may enter. False with the reason otherwise.
bool PrepareNodeDirectory(const std::string& directory, std::string& reason);

struct NodeSocketFile {
  std::string path;
  pid_t pid = 0;
};
// The node sockets in a directory (<pid>.sock), by process id.
std::vector<NodeSocketFile> ListNodeSockets(const std::string& directory);
// Removes what door processes left there when they were killed: sockets nothing
// listens on, and half-made ones of processes that have gone.
void RemoveStaleNodeSockets(const std::string& directory);

// A listening socket at path, mode 0600, non-blocking and closed on exec; it is
// made under a passing name and renamed into place, so that no one finds it before
// it listens. -1 with the reason.
int ListenOnNodeSocket(const std::string& directory, pid_t pid, std::string& reason);
std::string NodeSocketPath(const std::string& directory, pid_t pid);
// A connection to a node socket, non-blocking and closed on exec; -1 with the
// reason (EAGAIN: the door has not taken the connections before it).
int ConnectToNodeSocket(const std::string& path, std::string& reason);

// True when the peer runs as this process's user, or as root.
bool PeerIsTrusted(int connection);
// The peer's process id; 0 when the system does not say.
pid_t PeerProcess(int connection);

}  // namespace quorlin
