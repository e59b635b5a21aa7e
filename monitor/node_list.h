#pragma once
// The nodes quorlin-monitor can see: every door socket in the places doors offer
// them, each asked what call it holds.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/monitoring/monitor_protocol.h"

namespace quorlin {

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
// Every node in those directories, by process id; each is given timeoutMs to answer.
// Only directories that can be trusted count (private, the user's own or, for root,
// anyone's), and only sockets where the process of the name listens as the
// directory's owner; sockets that killed doors left are removed on the way.
std::vector<RunningNode> FindRunningNodes(const std::vector<std::string>& socketDirectories, int timeoutMs);
// Waits up to timeoutMs for one message; "" when none came in time, a signal the
// monitor watches arrived, or the door closed the connection (then closed is set).
std::string ReceiveMessage(int connection, int64_t timeoutMs, bool* closed = nullptr);
// A connection to the node, to the door itself and no one posing as it; -1 with the
// reason.
int ConnectToNode(const RunningNode& node, std::string& reason);

// The nodes a name picks: its process id, its door directory, or that directory's
// last component.
std::vector<const RunningNode*> MatchNodes(const std::vector<RunningNode>& nodes, const std::string& name);

// The table the monitor prints: a heading and one row per node.
std::string NodeTable(const std::vector<RunningNode>& nodes);

}  // namespace quorlin
