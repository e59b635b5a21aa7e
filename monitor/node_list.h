#pragma once
// The nodes quorlin-monitor can see: every running door this user may watch, each
// asked on its node socket what call it holds.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/monitoring/monitor_protocol.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {

class Clock;

// A process that runs the door, as proc shows it.
struct RunningDoor {
  pid_t pid = 0;
  uid_t owner = 0;  // the user it runs as
  std::string directory;  // its working directory: the door directory
};

struct RunningNode {
  pid_t pid = 0;
  uid_t owner = 0;  // the user the door runs as
  bool answered = false;  // false: the door is busy (running a program) or went
  NodeReport report;
};

// The running doors that this process may watch (its user's; every user's, as
// root), found by their command name in proc, in the order of their process ids.
std::vector<RunningDoor> RunningDoors(const std::string& proc = "/proc");
// The doors whose door directory is one of those named (as given, or as the system
// resolves it); all of them when none is named.
std::vector<RunningDoor> DoorsInDirectories(const std::vector<RunningDoor>& doors,
                                            const std::vector<std::string>& doorDirectories);
// The node of each door that offers one, by process id; each is given timeoutMs to
// answer. Only a socket where the door itself listens, as the user it runs as, counts.
std::vector<RunningNode> FindRunningNodes(Clock& clock, const std::vector<RunningDoor>& doors, int timeoutMs);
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
