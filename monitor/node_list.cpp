/*
 * Finds running doors in proc, asks them over their node sockets what call they hold, and turns
 * the answers into matches, names and a table. RunningDoors supplies the processes,
 * DoorsInDirectories narrows them, and FindRunningNodes makes a RunningNode of those that have a
 * socket to reach. ConnectToNode checks who listens, both for that question and for callers that
 * open a connection of their own. No state is kept between calls, so a list is a snapshot and a
 * door may end right after it was made.
 */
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
#include "platform/posix/system_paths.h"
#include "platform/screen/cp437.h"

namespace quorlin {
namespace {

// Tested before a block is read, so the text can run past this limit by less than one 4096-byte
// block.
constexpr size_t kMaxProcFile = 64 * 1024;

// "/srv/bbs/quorlin/" gives "quorlin"; the root directory "/" gives an empty text.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text in a column of width, one blank always left before the next.
std::string Column(std::string text, size_t width) {
  // Text as long as the column is cut too, to keep the blank: "123456" in a column of 6 becomes
  // "1234~" and one space. The width must be at least 2, or the subtraction wraps around. Length
  // is counted in bytes, so CP437 text has to be padded before it is turned into UTF-8.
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

// A small file of proc whole ("" when it cannot be read).
std::string ProcFile(const std::string& path) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string contents;
  char block[4096];
  ssize_t size = 0;
  // Reads until the end instead of asking for the size, which proc files commonly report as 0. A
  // read error ends the loop as well and leaves what was read so far.
  while (file && contents.size() < kMaxProcFile && (size = read(file.Get(), block, sizeof block)) > 0) {
    contents.append(block, size_t(size));
  }
  return contents;
}

// The node's report; nullopt when no door listens on the name, or what listens is
// not the door.
std::optional<RunningNode> AskNode(Clock& clock, const RunningDoor& door, int timeoutMs) {
  // The process id and owner are filled in first, because ConnectToNode builds the socket's name
  // from the one and checks the listener against both.
  RunningNode node;
  node.pid = door.pid;
  node.owner = door.owner;
  std::string reason;
  const UniqueFd connection = ConnectToNode(node, reason);
  if (!connection) {
    if (errno == EAGAIN) return node;  // the door is busy and has not taken connections
    return std::nullopt;
  }
  const std::string query = EncodeMessage(MonitorMessage::kQuery);
  std::string answer;
  // A failed send or no answer in time leaves answered false; the node is still returned, and the
  // table shows it as busy.
  if (send(connection.Get(), query.data(), query.size(), MSG_NOSIGNAL) == ssize_t(query.size()) &&
      AwaitPacket(clock, connection.Get(), timeoutMs, answer) == Received::kMessage) {
    node.answered = DecodeReport(answer, node.report);
  }
  // Nodes are picked by their door directory: the one the system knows, not only the
  // one the door says.
  if (node.answered && !door.directory.empty()) node.report.directory = ShowableText(door.directory, kMaxMonitorPath);
  return node;
}

// The directory as the system resolves it (a door's working directory has no
// symbolic links), or as given where it does not.
std::string ResolvedDirectory(const std::string& directory) {
  char resolved[PATH_MAX];
  return realpath(directory.c_str(), resolved) != nullptr ? resolved : directory;
}

std::string UserName(uid_t user) {
  const passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(user);
}

}  // namespace

std::vector<RunningDoor> RunningDoors(const std::string& proc) {
  std::vector<RunningDoor> doors;
  DIR* processes = opendir(proc.c_str());
  if (processes == nullptr) return doors;
  while (const dirent* entry = readdir(processes)) {
    const std::string name = entry->d_name;
    // Process directories have names made of digits. Nine digits at most keep the number below
    // 2^31, so both std::stol and the cast to pid_t hold it.
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string process = proc + "/" + name;
    struct stat status {};
    // The kernel ends comm with a newline, so it is part of the comparison. A process that ends
    // between the directory listing and these reads gives an empty text or a failed stat and is
    // passed over.
    if (ProcFile(process + "/comm") != "quorlin\n" || stat(process.c_str(), &status) != 0) continue;
    if (status.st_uid != geteuid() && geteuid() != 0) continue;
    doors.push_back({pid_t(std::stol(name)), status.st_uid, LinkTarget(process + "/cwd")});
  }
  closedir(processes);
  // readdir promises no order.
  std::sort(doors.begin(), doors.end(), [](const RunningDoor& a, const RunningDoor& b) { return a.pid < b.pid; });
  return doors;
}

std::vector<RunningDoor> DoorsInDirectories(const std::vector<RunningDoor>& doors,
                                            const std::vector<std::string>& doorDirectories) {
  if (doorDirectories.empty()) return doors;
  std::vector<std::string> wanted;
  for (std::string directory : doorDirectories) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // Both spellings are kept because proc shows the resolved path: if /home/door is a link to
    // /srv/bbs/quorlin, the door matches through the second. A name that does not resolve is
    // simply wanted twice, and a door is still chosen once.
    wanted.push_back(directory);
    wanted.push_back(ResolvedDirectory(directory));
  }
  std::vector<RunningDoor> chosen;
  for (const RunningDoor& door : doors) {
    if (std::find(wanted.begin(), wanted.end(), door.directory) != wanted.end()) chosen.push_back(door);
  }
  return chosen;
}

std::vector<RunningNode> FindRunningNodes(Clock& clock, const std::vector<RunningDoor>& doors, int timeoutMs) {
  std::vector<RunningNode> nodes;
  for (const RunningDoor& door : doors) {
    // Doors without a socket to reach are dropped here, while busy ones stay in the list.
    if (std::optional<RunningNode> node = AskNode(clock, door, timeoutMs)) nodes.push_back(std::move(*node));
  }
  std::sort(nodes.begin(), nodes.end(), [](const RunningNode& a, const RunningNode& b) { return a.pid < b.pid; });
  return nodes;
}

UniqueFd ConnectToNode(const RunningNode& node, std::string& reason) {
  const std::string name = NodeSocketName(node.pid);
  UniqueFd connection = ConnectToNodeSocket(name, reason);
  // Returns in two cases: the connection failed and reason is already set, or the listener is the
  // expected process and user.
  if (!connection || PeerIs(connection.Get(), node.pid, node.owner)) return connection;
  connection.Reset();
  reason = ShownSocketName(name) + ": another process listens there, not the door";
  // Set last, since closing the connection or building the text may change errno. AskNode reads
  // it: EPERM differs from EAGAIN, so a foreign listener is left out and not listed as busy.
  errno = EPERM;
  return connection;
}

// The pointers lead into nodes, which the caller must keep unchanged while using them. Numbers are
// tried first: "12" picks board node 12 and also pid 12. Directories are compared when no number
// fits, so a door directory called "2" is found by that short name if there is no node 2.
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
    // A node that did not answer has no directory in its report, so its pid is the one name that
    // picks it.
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
  // The widths of PID, NODE and LEFT together: 9 + 6 + 6. It has to follow when one of those
  // columns changes.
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
      // Caller and board are padded while still CP437, one byte a column, and converted
      // afterwards; the other way round, glyphs of several UTF-8 bytes would shift the columns.
      // The directory comes last, where its length disturbs nothing.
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
