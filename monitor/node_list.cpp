#include "monitor/node_list.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>

#include "platform/time/clock.h"
#include "platform/monitoring/node_socket.h"
#include "platform/time/signals.h"

namespace quorlin {
namespace {

std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text in a column of width, one blank always left before the next.
std::string Column(std::string text, size_t width) {
  if (text.size() >= width) text = text.substr(0, width - 2) + "~";
  return text + std::string(width - text.size(), ' ');
}

// The node's report; nullopt when what listens is not the door the name says.
std::optional<RunningNode> AskNode(const NodeSocketFile& file, uid_t owner, int timeoutMs) {
  RunningNode node;
  node.pid = file.pid;
  node.owner = owner;
  node.socketPath = file.path;
  std::string reason;
  const int connection = ConnectToNode(node, reason);
  if (connection < 0) {
    if (errno == EAGAIN) return node;  // the door is busy and has not taken connections
    return std::nullopt;
  }
  const std::string query = EncodeMessage(MonitorMessage::kQuery);
  if (send(connection, query.data(), query.size(), MSG_NOSIGNAL) == ssize_t(query.size())) {
    node.answered = DecodeReport(ReceiveMessage(connection, timeoutMs), node.report);
  }
  close(connection);
  // Nodes are picked by their door directory: the one the system knows, not only the
  // one the door says.
  char workingDirectory[PATH_MAX];
  const ssize_t size = readlink(("/proc/" + std::to_string(node.pid) + "/cwd").c_str(), workingDirectory,
                                sizeof workingDirectory);
  if (node.answered && size > 0) node.report.directory = ShowableText(std::string_view(workingDirectory, size_t(size)), kMaxMonitorPath);
  return node;
}

std::string UserName(uid_t user) {
  const passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(user);
}

// The places of every user's doors, as root sees them.
std::vector<std::string> EveryUsersPlace(const std::string& usersRuntime) {
  std::vector<std::string> places;
  DIR* users = opendir(usersRuntime.c_str());
  if (users == nullptr) return places;
  while (const dirent* user = readdir(users)) {
    const std::string name = user->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string place = usersRuntime + "/" + name + "/quorlin";
    struct stat status {};
    if (lstat(place.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) places.push_back(place);
  }
  closedir(users);
  std::sort(places.begin(), places.end());
  return places;
}

}  // namespace

std::vector<std::string> NodeSocketDirectories(const std::vector<std::string>& doorDirectories,
                                               const std::string& usersRuntime) {
  std::vector<std::string> directories;
  auto add = [&directories](const std::string& directory) {
    if (!directory.empty() && std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
    }
  };
  add(RuntimeNodeDirectory());
  if (geteuid() == 0) {
    for (const std::string& place : EveryUsersPlace(usersRuntime)) add(place);
  }
  add(".quorlin");
  for (std::string door : doorDirectories) {
    while (door.size() > 1 && door.back() == '/') door.pop_back();
    add(door + "/.quorlin");
  }
  return directories;
}

std::vector<RunningNode> FindRunningNodes(const std::vector<std::string>& socketDirectories, int timeoutMs) {
  std::vector<RunningNode> nodes;
  for (const std::string& directory : socketDirectories) {
    const std::optional<uid_t> owner = TrustedDirectoryOwner(directory);
    if (!owner) continue;
    RemoveStaleNodeSockets(directory);  // what killed doors left is no node
    for (const NodeSocketFile& file : ListNodeSockets(directory)) {
      const bool seen = std::any_of(nodes.begin(), nodes.end(), [&](const RunningNode& node) { return node.pid == file.pid; });
      if (seen) continue;
      if (std::optional<RunningNode> node = AskNode(file, *owner, timeoutMs)) nodes.push_back(std::move(*node));
    }
  }
  std::sort(nodes.begin(), nodes.end(), [](const RunningNode& a, const RunningNode& b) { return a.pid < b.pid; });
  return nodes;
}

std::string ReceiveMessage(int connection, int64_t timeoutMs, bool* closed) {
  SystemClock clock;
  const int64_t deadline = clock.MonotonicMs() + timeoutMs;
  if (closed != nullptr) *closed = false;
  for (;;) {
    char message[kMaxMonitorMessage];
    const ssize_t size = recv(connection, message, sizeof message, MSG_DONTWAIT);
    if (size > 0) return std::string(message, size_t(size));
    if (size == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (closed != nullptr) *closed = true;
      return "";
    }
    const int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0 || SignalPending()) return "";
    const int descriptors[] = {connection};
    clock.WaitForInput(descriptors, -1, left);
  }
}

int ConnectToNode(const RunningNode& node, std::string& reason) {
  const int connection = ConnectToNodeSocket(node.socketPath, reason);
  if (connection < 0 || PeerIs(connection, node.pid, node.owner)) return connection;
  close(connection);
  reason = node.socketPath + ": another process listens there, not the door";
  errno = EPERM;
  return -1;
}

std::vector<const RunningNode*> MatchNodes(const std::vector<RunningNode>& nodes, const std::string& name) {
  std::vector<const RunningNode*> matches;
  for (const RunningNode& node : nodes) {
    if (std::to_string(node.pid) == name) return {&node};
  }
  std::string wanted = name;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  for (const RunningNode& node : nodes) {
    if (!node.answered) continue;
    const std::string& directory = node.report.directory;
    if (directory == wanted || LastComponent(directory) == wanted) matches.push_back(&node);
  }
  return matches;
}

std::string NodeTable(const std::vector<RunningNode>& nodes) {
  std::string table = Column("NODE", 9) + Column("LEFT", 6) + Column("CALLER", 24) + Column("BOARD", 24) +
                      "DOOR DIRECTORY\n";
  for (const RunningNode& node : nodes) {
    std::string row = Column(std::to_string(node.pid), 9);
    if (!node.answered) {
      row += "(busy: running a program, or ending)";
    } else {
      char left[16];
      std::snprintf(left, sizeof left, "%4d", node.report.summary.minutesLeft);
      row += Column(left, 6) + Column(node.report.summary.caller, 24) + Column(node.report.summary.board, 24) +
             node.report.directory;
      if (!node.report.holder.empty()) row += "\n" + std::string(15, ' ') + "watched by " + node.report.holder;
    }
    // Root sees every user's nodes: whose each one is.
    if (node.owner != geteuid()) row += "\n" + std::string(15, ' ') + "runs as " + UserName(node.owner);
    table += row + "\n";
  }
  return table;
}

}  // namespace quorlin
