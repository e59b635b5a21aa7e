// Many nodes running the real door at once in one door directory: every message
// reaches the shared log once and whole, and the bulletins always hold one whole message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "doubles/scripted_call.h"
#include "exe/door_process.h"

extern char** environ;

namespace quorlin::testing {
namespace {

constexpr size_t kNodes = 16;
constexpr int kNodeDescriptor = 9;  // each node's own drop-file directory
const char* const kNames[kNodes] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT",
                                    "GOLF", "HOTEL", "INDIA", "JULIETT", "KILO", "LIMA",
                                    "MIKE", "NOVEMBER", "OSCAR", "PAPA"};

// One node: the door started as a board starts it, its caller on a socketpair
// handed over as descriptor 3, its drop-file directory open as descriptor 9.
class Node : public DoorConnection {
 public:
  Node(const std::string& doorDirectory, const std::string& nodeDirectory) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    // Kept above the descriptors the child is given, so the file actions cannot clash.
    caller_ = fcntl(pair[0], F_DUPFD_CLOEXEC, 20);
    const int line = fcntl(pair[1], F_DUPFD_CLOEXEC, 20);
    close(pair[0]);
    close(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_adddup2(&actions, line, 3);
    posix_spawn_file_actions_addopen(&actions, kNodeDescriptor, nodeDirectory.c_str(), O_RDONLY | O_DIRECTORY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, doorDirectory.c_str());
    std::vector<std::string> settings = {"FOSSIL_COM1=fd:3"};
    for (char** setting = environ; *setting != nullptr; ++setting) {
      if (std::string_view(*setting).substr(0, 7) != "FOSSIL_") settings.push_back(*setting);
    }
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);
    char* const arguments[] = {const_cast<char*>("quorlin"), nullptr};
    if (posix_spawn(&pid_, QUORLIN_EXE, &actions, nullptr, arguments, environment.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(line);
  }

  bool WaitUntilWaiting() const { return DoorConnection::WaitUntilWaiting(kHungTestMs, 200); }
  // Sends one key once the door waits for it.
  bool Press(char key) {
    if (!WaitUntilWaiting()) return false;
    return write(caller_, &key, 1) == 1;
  }
  // Types each key and waits for its echo, then ENTER and the next line's prompt.
  bool TypeLine(const std::string& text, const std::string& next) {
    for (char key : text) {
      if (!Press(key) || !ReadUntil(std::string(1, key))) return false;
    }
    return Press('\r') && ReadUntil(next);
  }
  bool Started() const { return pid_ > 0 && caller_ >= 0; }
};

struct Caller {
  std::string fullName;
  std::vector<std::string> message;
  bool saves;
};

// One caller's whole call; an empty text when it went as planned, else what went wrong.
std::string RunCall(Node& node, const Caller& caller) {
  if (!node.ReadUntil(" 1: ")) return "no first line prompt";
  for (size_t line = 0; line < caller.message.size(); ++line) {
    if (!node.TypeLine(caller.message[line], " " + std::to_string(line + 2) + ": ")) return "typing line " + std::to_string(line + 1);
  }
  if (!node.Press('\r') || !node.ReadUntil("<Q>uit: ")) return "no review menu";
  if (caller.saves) {
    if (!node.Press('s') || !node.ReadUntil(" Done!") || !node.ReadUntil("(Y/n): ")) return "no download offer";
    if (!node.Press('n')) return "no answer to the offer";
  } else {
    if (!node.Press('q') || !node.ReadUntil("(Y/n)")) return "no quit question";
    if (!node.Press('y')) return "no answer to the quit question";
  }
  const int status = node.Wait();
  return status == 0 ? "" : "exit status " + std::to_string(status);
}

// The text with each date and time "mm-dd-yyyy hh:mm:ss" after "Date: " replaced by a mark.
std::string WithoutDates(std::string text) {
  for (size_t at = 0; (at = text.find("Date: ", at)) != std::string::npos; at += 6) {
    if (text.size() >= at + 25) text.replace(at + 6, 19, "<date>");
  }
  return text;
}

std::string RecordText(const Caller& caller) {
  std::string record = std::string(77, '*') + "\r\nDate: <date>\r\nFrom: " + caller.fullName +
                       "\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\n";
  for (const std::string& line : caller.message) record += line + "\r\n";
  return record;
}

// How the nodes share their files.
enum class Layout {
  // One door directory and one Quorlin.Ctl; each node's drop-file directory is its
  // own descriptor 9.
  kOneDirectory,
  // As the sysop's guide sets a board up: a directory per node with its own
  // Quorlin.Ctl, the log shared by a symbolic link, the bulletins by absolute paths.
  kDirectoryPerNode,
};

std::string Capitalised(const std::string& name) {
  std::string text = name;
  for (size_t at = 1; at < text.size(); ++at) {
    if (text[at] >= 'A' && text[at] <= 'Z') text[at] = char(text[at] - 'A' + 'a');
  }
  return text;
}

void RunNodes(size_t count, Layout layout) {
  DoorDirectory board;
  const std::string shared = board.Path() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  const std::string files = layout == Layout::kOneDirectory ? board.Path() : shared;
  std::ofstream(files + "/ANSI.BUL") << "the old ANSI bulletin";
  std::ofstream(files + "/PLAIN.BUL") << "the old plain bulletin";
  std::vector<std::string> control = DoorDirectory::DefaultControlLines();
  if (layout == Layout::kOneDirectory) {
    control[0] = "/dev/fd/" + std::to_string(kNodeDescriptor);
    board.WriteControlFile(control);
  }

  std::vector<Caller> callers;
  std::vector<std::string> doorDirectories, nodeDirectories;
  uint32_t random = 12345;
  for (size_t node = 0; node < count; ++node) {
    const std::string nodeDirectory = board.Path() + "/node" + std::to_string(node + 1);
    ASSERT_EQ(mkdir(nodeDirectory.c_str(), 0755), 0);
    std::vector<std::string> drop = DoorDirectory::DropFileLines("COM1", "0", "60");
    const std::string name = std::string(kNames[node % kNodes]) + (node >= kNodes ? std::to_string(node / kNodes) : "");
    drop[6] = "CALLER";
    drop[7] = name;
    std::string text;
    for (const std::string& line : drop) text += line + "\r\n";
    std::ofstream(nodeDirectory + "/DORINFO1.DEF", std::ios::binary) << text;
    if (layout == Layout::kDirectoryPerNode) {
      std::vector<std::string> own = control;
      own[0] = nodeDirectory;
      own[2] = shared + "/ANSI.BUL";
      own[3] = shared + "/PLAIN.BUL";
      std::string lines;
      for (const std::string& line : own) lines += line + "\r\n";
      std::ofstream(nodeDirectory + "/Quorlin.Ctl", std::ios::binary) << lines;
      ASSERT_EQ(symlink((shared + "/Quorlin.Log").c_str(), (nodeDirectory + "/Quorlin.Log").c_str()), 0);
    }
    doorDirectories.push_back(layout == Layout::kOneDirectory ? board.Path() : nodeDirectory);
    nodeDirectories.push_back(nodeDirectory);
    const std::string last = Capitalised(name);
    std::vector<std::string> message = {"Greetings from node " + std::to_string(node + 1) + ", " + last + "."};
    if (node % 3 != 0) message.push_back("A second line, " + std::string(node % 40, '+') + " to tell apart.");
    random = random * 1103515245 + 12345;
    callers.push_back({"Caller " + last, message, (random >> 16) % 2 == 0});
  }

  std::vector<std::unique_ptr<Node>> nodes;
  for (size_t node = 0; node < count; ++node) {
    nodes.push_back(std::make_unique<Node>(doorDirectories[node], nodeDirectories[node]));
    ASSERT_TRUE(nodes.back()->Started());
  }
  std::vector<std::string> outcomes(count);
  std::vector<std::thread> calls;
  for (size_t node = 0; node < count; ++node) {
    calls.emplace_back([&, node] { outcomes[node] = RunCall(*nodes[node], callers[node]); });
  }
  for (std::thread& call : calls) call.join();
  for (size_t node = 0; node < count; ++node) {
    EXPECT_EQ(outcomes[node], "") << "node " << node + 1 << " received:\n" << nodes[node]->received;
  }

  // The log: one creation header, then each caller's record exactly once, whole.
  const std::string log = WithoutDates(board.Read(files.substr(board.Path().size()) + "/Quorlin.Log"));
  const std::string stars = std::string(77, '*') + "\r\n";
  const std::string header = "User Activity Log Created from Test Board\r\n";
  const size_t headerAt = log.find(stars + header);
  ASSERT_NE(headerAt, std::string::npos) << log;
  EXPECT_EQ(headerAt, 3u * 73u);
  std::multiset<std::string> records;
  for (size_t at = headerAt + stars.size() + header.size(); at < log.size();) {
    const size_t next = log.find(stars, at + stars.size());
    records.insert(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next == std::string::npos ? log.size() : next;
  }
  std::multiset<std::string> expected;
  for (const Caller& caller : callers) expected.insert(RecordText(caller));
  EXPECT_EQ(records, expected);

  // Each bulletin holds the whole message of one of the callers who saved.
  std::set<std::string> plainBulletins, ansiBulletins;
  bool anySaved = false;
  for (const Caller& caller : callers) {
    if (!caller.saves) continue;
    anySaved = true;
    std::string lines;
    for (const std::string& line : caller.message) lines += line + "\r\n";
    plainBulletins.insert("Date: <date>\r\nFrom: " + caller.fullName +
                          "\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\n" + lines + "\r\n\r\nSee you next time!\r\n");
    std::string ansiLines;
    for (const std::string& line : caller.message) ansiLines += "\x1b[1;36m" + line + "\r\n";
    ansiBulletins.insert("\x1b[1;36mDate: <date>\r\n\x1b[1;33mFrom: " + caller.fullName +
                         "\r\n\x1b[1;32mTo:   All\r\n\x1b[1;35mSubj: Logoff Message\r\n\r\n" + ansiLines +
                         "\r\n\r\n\x1b[1;35mSee you next time!\r\n");
  }
  ASSERT_TRUE(anySaved);
  const std::string relative = files.substr(board.Path().size());
  const std::string plain = WithoutDates(board.Read(relative + "/PLAIN.BUL"));
  const size_t plainDate = plain.find("Date: ");
  ASSERT_NE(plainDate, std::string::npos) << plain;
  EXPECT_EQ(plainBulletins.count(plain.substr(plainDate)), 1u) << plain;
  const std::string ansi = WithoutDates(board.Read(relative + "/ANSI.BUL"));
  const size_t ansiDate = ansi.find("\x1b[1;36mDate: ");
  ASSERT_NE(ansiDate, std::string::npos) << ansi;
  EXPECT_EQ(ansiBulletins.count(ansi.substr(ansiDate)), 1u) << ansi;

  // Nothing was left behind beside the shared files; the log's links stay links.
  std::set<std::string> entries = {"Quorlin.Log", "ANSI.BUL", "PLAIN.BUL"};
  if (layout == Layout::kOneDirectory) {
    entries.insert({"Quorlin.Ctl", "shared"});
    for (size_t node = 0; node < count; ++node) entries.insert("node" + std::to_string(node + 1));
  }
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(files)) found.insert(entry.path().filename().string());
  EXPECT_EQ(found, entries);
  if (layout == Layout::kDirectoryPerNode) {
    for (const std::string& nodeDirectory : nodeDirectories) {
      EXPECT_TRUE(std::filesystem::is_symlink(nodeDirectory + "/Quorlin.Log")) << nodeDirectory;
    }
  }
}

TEST(ManyNodes, EveryMessageReachesTheSharedLogOnceAndWholeAndTheBulletinsHoldOneWholeMessage) {
  RunNodes(kNodes, Layout::kOneDirectory);
}

TEST(ManyNodes, SixtyFourNodesSetUpAsTheGuideSaysLoseNothing) { RunNodes(64, Layout::kDirectoryPerNode); }

}  // namespace
}  // namespace quorlin::testing
