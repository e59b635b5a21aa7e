#pragma once
// Where headless nodes offer their local screens to quorlin-monitor: one Unix-domain
// socket per door process, named for its process id, in a directory that only the
// door's own user may enter. Packets keep their bounds (SOCK_SEQPACKET).
#include <sys/types.h>

#include <optional>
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
// The owner of a directory this process may trust node sockets in: a real,
// private directory (no symlink, closed to others) of its own user, or of any user
// when it runs as root; nullopt otherwise.
std::optional<uid_t> TrustedDirectoryOwner(const std::string& directory);

// Socket names carry the machine's name as well as the process id, "<pid>@<host>.sock",
// so that doors of several machines sharing a door directory leave each other be.
std::string NodeSocketPath(const std::string& directory, pid_t pid);
struct NodeSocketFile {
  std::string path;
  pid_t pid = 0;
};
// This machine's node sockets in a directory.
std::vector<NodeSocketFile> ListNodeSockets(const std::string& directory);
// Removes what this machine's door processes left there when they were killed:
// sockets of processes that have gone, or that nothing listens on. Only in a
// private directory of this process's own user.
void RemoveStaleNodeSockets(const std::string& directory);

// A listening socket at NodeSocketPath, mode 0600, non-blocking and closed on exec;
// it is made under a passing name and renamed into place, so that no one finds it
// before it listens. -1 with the reason.
int ListenOnNodeSocket(const std::string& directory, pid_t pid, std::string& reason);
// Removes the directory when it is empty and no door is making its socket there.
void RemoveNodeDirectoryIfUnused(const std::string& directory);
// A connection to a node socket, non-blocking and closed on exec; -1 with the
// reason (EAGAIN: the door has not taken the connections before it).
int ConnectToNodeSocket(const std::string& path, std::string& reason);

// True when the peer runs as this process's user, or as root.
bool PeerIsTrusted(int connection);
// The peer's process id; 0 when the system does not say.
pid_t PeerProcess(int connection);
// True when the peer is that process, running as that user.
bool PeerIs(int connection, pid_t pid, uid_t uid);

}  // namespace quorlin
