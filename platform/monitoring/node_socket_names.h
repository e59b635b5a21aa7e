#pragma once
// The names of node sockets, "<pid>@<host>.sock", and the sockets that killed
// doors leave behind.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quorlin {

// Socket names carry the machine's name as well as the process id, so that doors
// of several machines sharing a door directory leave each other be.
std::string NodeSocketPath(const std::string& directory, pid_t pid);
// The names a door's socket has: while it is made, and once it listens.
std::string PassingSocketName(pid_t pid);
std::string ListeningSocketName(pid_t pid);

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

// True when the process runs the door (its command name is "quorlin").
bool ProcessIsADoor(pid_t pid);

}  // namespace quorlin
