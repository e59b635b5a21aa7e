#include "monitor/node_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>

#include "platform/charset/utf8.h"
#include "platform/monitoring/node_socket.h"
#include "platform/monitoring/packets.h"
#include "platform/screen/cp437.h"

namespace quorlin {
namespace {

constexpr size_t kMaxProcFile = 64 * 1024;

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

// CP437 text as the sysop's terminal shows it, one character a column either way.
std::string OnTerminal(const std::string& cp437, bool unicode) {
  if (unicode) return Cp437ToUtf8(cp437);
  std::string ascii = cp437;
  for (char& c : ascii) c = Cp437ToAscii(static_cast<uint8_t>(c));
  return ascii;
}

std::string LinkTarget(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t size = readlink(link.c_str(), target, sizeof target);
  return size > 0 ? std::string(target, size_t(size)) : "";
}

// A small file of proc whole ("" when it cannot be read).
std::string ProcFile(const std::string& path) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string contents;
  char block[4096];
  ssize_t size = 0;
  while (file && contents.size() < kMaxProcFile && (size = read(file.Get(), block, sizeof block)) > 0) {
    contents.append(block, size_t(size));
  }
  return contents;
}

// A variable of a process's environment, as it was when the process started.
std::string EnvironmentValue(const std::string& environment, const std::string& name) {
  const std::string wanted = name + "=";
  for (size_t start = 0; start < environment.size();) {
    const size_t end = std::min(environment.find('\0', start), environment.size());
    if (environment.compare(start, wanted.size(), wanted) == 0) {
      return environment.substr(start + wanted.size(), end - start - wanted.size());
    }
    start = end + 1;
  }
  return "";
}

// The places one running door may have put its socket in.
std::vector<std::string> PlacesOfDoor(const std::string& process, uid_t owner) {
  std::vector<std::string> places;
  const std::string runtime = EnvironmentValue(ProcFile(process + "/environ"), "XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime[0] == '/') places.push_back((runtime.back() == '/' ? runtime : runtime + "/") + "quorlin");
  places.push_back("/run/user/" + std::to_string(owner) + "/quorlin");
  const std::string doorDirectory = LinkTarget(process + "/cwd");
  if (!doorDirectory.empty() && doorDirectory[0] == '/') places.push_back((doorDirectory == "/" ? "" : doorDirectory) + "/.quorlin");
  return places;
}

// The node's report; nullopt when what listens is not the door the name says.
std::optional<RunningNode> AskNode(Clock& clock, const NodeSocketFile& file, uid_t owner, int timeoutMs) {
  RunningNode node;
  node.pid = file.pid;
  node.owner = owner;
  node.socketPath = file.path;
  std::string reason;
  const UniqueFd connection = ConnectToNode(node, reason);
  if (!connection) {
    if (errno == EAGAIN) return node;  // the door is busy and has not taken connections
    return std::nullopt;
  }
  const std::string query = EncodeMessage(MonitorMessage::kQuery);
  std::string answer;
  if (send(connection.Get(), query.data(), query.size(), MSG_NOSIGNAL) == ssize_t(query.size()) &&
      AwaitPacket(clock, connection.Get(), timeoutMs, answer) == Received::kMessage) {
    node.answered = DecodeReport(answer, node.report);
  }
  // Nodes are picked by their door directory: the one the system knows, not only the
  // one the door says.
  const std::string workingDirectory = LinkTarget("/proc/" + std::to_string(node.pid) + "/cwd");
  if (node.answered && !workingDirectory.empty()) node.report.directory = ShowableText(workingDirectory, kMaxMonitorPath);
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

std::vector<std::string> RunningDoorPlaces(const std::string& proc) {
  std::vector<std::pair<pid_t, std::string>> doors;
  DIR* processes = opendir(proc.c_str());
  if (processes == nullptr) return {};
  while (const dirent* entry = readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    doors.emplace_back(pid_t(std::stol(name)), proc + "/" + name);
  }
  closedir(processes);
  std::sort(doors.begin(), doors.end());
  std::vector<std::string> places;
  for (const auto& door : doors) {
    const std::string& process = door.second;
    struct stat status {};
    if (ProcFile(process + "/comm") != "quorlin\n" || stat(process.c_str(), &status) != 0) continue;
    if (status.st_uid != geteuid() && geteuid() != 0) continue;
    for (const std::string& place : PlacesOfDoor(process, status.st_uid)) {
      if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    }
  }
  return places;
}

std::vector<RunningNode> FindRunningNodes(Clock& clock, const std::vector<std::string>& socketDirectories,
                                         int timeoutMs) {
  std::vector<RunningNode> nodes;
  for (const std::string& directory : socketDirectories) {
    const std::optional<uid_t> owner = TrustedDirectoryOwner(directory);
    if (!owner) continue;
    RemoveStaleNodeSockets(directory);  // what killed doors left is no node
    for (const NodeSocketFile& file : ListNodeSockets(directory)) {
      const bool seen = std::any_of(nodes.begin(), nodes.end(), [&](const RunningNode& node) { return node.pid == file.pid; });
      if (seen) continue;
      if (std::optional<RunningNode> node = AskNode(clock, file, *owner, timeoutMs)) nodes.push_back(std::move(*node));
    }
  }
  std::sort(nodes.begin(), nodes.end(), [](const RunningNode& a, const RunningNode& b) { return a.pid < b.pid; });
  return nodes;
}

UniqueFd ConnectToNode(const RunningNode& node, std::string& reason) {
  UniqueFd connection = ConnectToNodeSocket(node.socketPath, reason);
  if (!connection || PeerIs(connection.Get(), node.pid, node.owner)) return connection;
  connection.Reset();
  reason = node.socketPath + ": another process listens there, not the door";
  errno = EPERM;
  return connection;
}

std::vector<const RunningNode*> MatchNodes(const std::vector<RunningNode>& nodes, const std::string& name) {
  std::vector<const RunningNode*> matches;
  for (const RunningNode& node : nodes) {
    const bool boardNumber = node.answered && node.report.summary.boardNode > 0 &&
                             std::to_string(node.report.summary.boardNode) == name;
    if (boardNumber || std::to_string(node.pid) == name) matches.push_back(&node);
  }
  if (!matches.empty()) return matches;
  std::string wanted = name;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  for (const RunningNode& node : nodes) {
    if (!node.answered) continue;
    const std::string& directory = node.report.directory;
    if (directory == wanted || LastComponent(directory) == wanted) matches.push_back(&node);
  }
  return matches;
}

std::string NodeName(const RunningNode& node) {
  const std::string pid = "pid " + std::to_string(node.pid);
  if (node.answered && node.report.summary.boardNode > 0) {
    return "node " + std::to_string(node.report.summary.boardNode) + " (" + pid + ")";
  }
  return node.report.directory.empty() ? pid : pid + " (" + node.report.directory + ")";
}

std::string NodeTable(const std::vector<RunningNode>& nodes, bool unicode) {
  constexpr size_t kIndent = 21;  // under CALLER
  std::string table = Column("PID", 9) + Column("NODE", 6) + Column("LEFT", 6) + Column("CALLER", 24) +
                      Column("BOARD", 24) + "DOOR DIRECTORY\n";
  for (const RunningNode& node : nodes) {
    std::string row = Column(std::to_string(node.pid), 9);
    if (!node.answered) {
      row += "(busy: running a program, or ending)";
    } else {
      const int boardNode = node.report.summary.boardNode;
      char left[16];
      std::snprintf(left, sizeof left, "%4d", node.report.summary.minutesLeft);
      row += Column(boardNode > 0 ? std::to_string(boardNode) : "-", 6) + Column(left, 6) +
             OnTerminal(Column(node.report.summary.caller, 24) + Column(node.report.summary.board, 24), unicode) +
             node.report.directory;
      if (!node.report.holder.empty()) row += "\n" + std::string(kIndent, ' ') + "watched by " + node.report.holder;
    }
    // Root sees every user's nodes: whose each one is.
    if (node.owner != geteuid()) row += "\n" + std::string(kIndent, ' ') + "runs as " + UserName(node.owner);
    table += row + "\n";
  }
  return table;
}

}  // namespace quorlin
