#pragma once
// The nodes quorlin-monitor can see: every door socket in the places doors offer
// them, each asked what call it holds.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/monitoring/monitor_protocol.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {

class Clock;

struct RunningNode {
  pid_t pid = 0;
  uid_t owner = 0;  // the user the door runs as: the owner of its socket's directory
  std::string socketPath;
  bool answered = false;  // false: the door is busy (running a program) or went
  NodeReport report;
};

// The runtime place, ".quorlin" in the working directory, and ".quorlin" in each
// door directory given; each once. Root also sees every user's runtime place (the
// user runtime directories are in usersRuntime).
std::vector<std::string> NodeSocketDirectories(const std::vector<std::string>& doorDirectories,
                                               const std::string& usersRuntime = "/run/user");
// Where the running doors that this process may watch (its user's; every user's,
// as root), found by their command name in proc, put their sockets: each door's
// runtime place (its XDG_RUNTIME_DIR, else /run/user/UID) and its door directory's
// ".quorlin". Each place once, in the order of the process ids.
std::vector<std::string> RunningDoorPlaces(const std::string& proc = "/proc");
// Every node in those directories, by process id; each is given timeoutMs to answer.
// Only directories that can be trusted count (private, the user's own or, for root,
// anyone's), and only sockets where the process of the name listens as the
// directory's owner; sockets that killed doors left are removed on the way.
std::vector<RunningNode> FindRunningNodes(Clock& clock, const std::vector<std::string>& socketDirectories,
                                         int timeoutMs);
// A connection to the node, to the door itself and no one posing as it; invalid
// with the reason.
UniqueFd ConnectToNode(const RunningNode& node, std::string& reason);

// The nodes a name picks: the board's node number (and the process of that id, so
// that a number never picks one node where it could mean two), else the door
// directory or that directory's last component. Several when the name does not
// tell them apart (two doors claim one node number, or share one directory).
std::vector<const RunningNode*> MatchNodes(const std::vector<RunningNode>& nodes, const std::string& name);
// The node as the monitor names it to the sysop: "node 2 (pid 5957)", or, where the
// board gave no number, "pid 5957 (/srv/bbs/quorlin)".
std::string NodeName(const RunningNode& node);

// The table the monitor prints: a heading and one row per node. The callers' and the
// boards' CP437 names show as their glyphs on a UTF-8 terminal (unicode), and as
// ASCII look-alikes on any other.
std::string NodeTable(const std::vector<RunningNode>& nodes, bool unicode = false);

}  // namespace quorlin
