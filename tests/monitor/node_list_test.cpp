// Which node a sysop's name for it picks, and the listing the monitor prints.
#include "monitor/node_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "doubles/temp_dir.h"
#include "platform/monitoring/node_socket.h"
#include "platform/time/clock.h"

namespace quorlin {
namespace {

RunningNode Node(pid_t pid, const std::string& directory, const std::string& caller, int left,
                 const std::string& holder = "", int boardNode = 0) {
  RunningNode node;
  node.pid = pid;
  node.answered = true;
  node.owner = geteuid();
  node.report = {{"Test Board", caller, left, boardNode}, directory, holder};
  return node;
}

TEST(NodeList, NameIsABoardNodeAProcessIdADoorDirectoryOrItsLastPart) {
  std::vector<RunningNode> nodes = {Node(301, "/srv/bbs/quorlin/node1", "Carol Jones", 60),
                                    Node(302, "/srv/bbs/quorlin/node2", "Dave Smith", 12),
                                    Node(303, "/srv/other/node2", "Eve Adams", 5),
                                    // One door directory for every node: the board numbers them.
                                    Node(5957, "/srv/bbs/quorlin", "Fay Wray", 30, "", 2),
                                    Node(5960, "/srv/bbs/quorlin", "Gil Hay", 30, "", 3),
                                    Node(5961, "/srv/bbs/quorlin", "Hal Ito", 30, "", 4),
                                    Node(5962, "/srv/bbs/quorlin", "Ida Lupino", 30, "", 4),
                                    // A node number that is another door's pid.
                                    Node(6000, "/srv/bbs/quorlin", "Jo March", 30, "", 301)};
  RunningNode busy;
  busy.pid = 304;
  nodes.push_back(busy);
  struct Case {
    std::string name;
    std::vector<pid_t> picked;
  };
  const Case cases[] = {
      {"2", {5957}},
      {"3", {5960}},
      {"4", {5961, 5962}},      // two doors claim node 4: the sysop picks by pid
      {"5", {}},
      {"5957", {5957}},
      {"301", {301, 6000}},     // node 301 or pid 301: never one of them unasked
      {"304", {304}},
      {"node1", {301}},
      {"/srv/bbs/quorlin/node2", {302}},
      {"/srv/bbs/quorlin/node2/", {302}},
      {"node2", {302, 303}},
      {"quorlin", {5957, 5960, 5961, 5962, 6000}},
      {"node3", {}},
      {"30", {}},
      {"02", {}},
  };
  for (const Case& test : cases) {
    std::vector<pid_t> picked;
    for (const RunningNode* node : MatchNodes(nodes, test.name)) picked.push_back(node->pid);
    EXPECT_EQ(picked, test.picked) << test.name;
  }
}

TEST(NodeList, NodesAreNamedByTheBoardsNumberAndTheirPid) {
  RunningNode busy;
  busy.pid = 9;
  EXPECT_EQ(NodeName(Node(5957, "/srv/bbs/quorlin", "Carol Jones", 60, "", 2)), "node 2 (pid 5957)");
  EXPECT_EQ(NodeName(Node(5958, "/srv/bbs/quorlin/node1", "Carol Jones", 60)), "pid 5958 (/srv/bbs/quorlin/node1)");
  EXPECT_EQ(NodeName(busy), "pid 9");
}

TEST(NodeList, TableShowsEachCallAndWhoWatchesIt) {
  RunningNode busy;
  busy.pid = 9;
  busy.owner = geteuid();
  const std::vector<RunningNode> nodes = {
      Node(301, "/srv/bbs/quorlin/node1", "Carol Jones", 60, "sysop on /dev/pts/3, process 77, since 13:05", 1),
      Node(4194304, "/srv/bbs/quorlin/node2", "A caller with a name far too long for it", -2, "", 32767), busy,
      Node(302, "/srv/bbs/quorlin/node3", "Dave Smith", 5)};
  EXPECT_EQ(NodeTable(nodes),
            "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n"
            "301      1       60  Carol Jones             Test Board              /srv/bbs/quorlin/node1\n"
            "                     watched by sysop on /dev/pts/3, process 77, since 13:05\n"
            "4194304  32767   -2  A caller with a name f~ Test Board              /srv/bbs/quorlin/node2\n"
            "9        (busy: running a program, or ending)\n"
            "302      -        5  Dave Smith              Test Board              /srv/bbs/quorlin/node3\n");
  if (geteuid() == 0) {
    RunningNode others = Node(302, "/home/bbs/door", "Dave Smith", 7);
    others.owner = 65534;
    EXPECT_EQ(NodeTable({others}),
              "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n"
              "302      -        7  Dave Smith              Test Board              /home/bbs/door\n"
              "                     runs as " + std::string(getpwuid(65534) ? getpwuid(65534)->pw_name : "uid 65534") + "\n");
  }
}

// A caller's CP437 name as the sysop's terminal can show it, the columns counted in
// characters either way.
TEST(NodeList, TableShowsCp437NamesAsTheirGlyphsOrAsciiLookAlikes) {
  RunningNode node = Node(301, "/srv/bbs/quorlin/node1", "J\x81rgen M\x81ller, K\x94ln", 60, "", 1);
  node.report.summary.board = "B\x84" "ckerei \xcd\xb3";
  const struct Case {
    bool unicode;
    std::string row;
  } cases[] = {
      {true, "301      1       60  Jürgen Müller, Köln     Bäckerei ═│             /srv/bbs/quorlin/node1\n"},
      {false, "301      1       60  Jurgen Muller, Koln     Backerei =|             /srv/bbs/quorlin/node1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodeTable({node}, c.unicode),
              "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n" + c.row)
        << c.unicode;
  }
}

TEST(NodeList, LooksInTheRuntimePlaceHereAndInEachDoorDirectoryGiven) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved != nullptr ? saved : "";
  testing::TempDir runtime("quorlin-runtime-");
  chmod(runtime.path.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  testing::TempDir users("quorlin-users-");
  for (const char* place : {"1001/quorlin", "1000/quorlin", "1002", "bin/quorlin"}) {
    std::filesystem::create_directories(users.path + "/" + place);
  }
  std::vector<std::string> expected = {runtime.path + "/quorlin"};
  if (geteuid() == 0) {
    // Root sees the places of every user's doors.
    expected.push_back(users.path + "/1000/quorlin");
    expected.push_back(users.path + "/1001/quorlin");
  }
  for (const char* place : {".quorlin", "/srv/bbs/quorlin/node1/.quorlin", "node2/.quorlin"}) expected.push_back(place);
  EXPECT_EQ(NodeSocketDirectories({"/srv/bbs/quorlin/node1/", "/srv/bbs/quorlin/node1", "node2"}, users.path),
            expected);
  // A runtime directory open to others, or missing, is no place for node sockets.
  chmod(runtime.path.c_str(), 0755);
  EXPECT_NE(NodeSocketDirectories({})[0], runtime.path + "/quorlin");
  setenv("XDG_RUNTIME_DIR", (runtime.path + "/missing").c_str(), 1);
  EXPECT_NE(NodeSocketDirectories({})[0], runtime.path + "/missing/quorlin");
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST(NodeList, RunningDoorsAreFoundWithThePlacesTheyPutTheirSocketsIn) {
  // A proc tree as the system shows it: two doors (one with a runtime directory,
  // one without), a program that is not the door, and an entry that is no process.
  testing::TempDir proc("quorlin-proc-");
  const auto process = [&](const std::string& pid, const std::string& comm, const std::string& environ,
                           const std::string& cwd) {
    const std::string entry = proc.path + "/" + pid;
    std::filesystem::create_directories(entry);
    std::ofstream(entry + "/comm") << comm;
    std::ofstream(entry + "/environ") << environ;
    std::filesystem::create_directory_symlink(cwd, entry + "/cwd");
  };
  const auto environment = [](std::initializer_list<std::string> variables) {
    std::string joined;
    for (const std::string& variable : variables) joined += variable + '\0';
    return joined;
  };
  process("4242", "quorlin\n", environment({"HOME=/root", "XDG_RUNTIME_DIR=/run/door-runtime", "TERM=xterm"}),
          "/srv/bbs/quorlin/node1");
  process("77", "quorlin\n", environment({"HOME=/srv/bbs"}), "/srv/bbs/quorlin/node2");
  process("78", "quorlin-monitor\n", environment({"XDG_RUNTIME_DIR=/run/monitor"}), "/srv/elsewhere");
  std::filesystem::create_directories(proc.path + "/self");
  const std::string own = "/run/user/" + std::to_string(geteuid()) + "/quorlin";
  EXPECT_EQ(RunningDoorPlaces(proc.path),
            (std::vector<std::string>{own, "/srv/bbs/quorlin/node2/.quorlin", "/run/door-runtime/quorlin",
                                      "/srv/bbs/quorlin/node1/.quorlin"}));
}

TEST(NodeList, OnlyTheDoorItselfInATrustedPlaceIsANode) {
  testing::TempDir scratch("quorlin-nodes-");
  const std::string place = scratch.path + "/quorlin";
  std::string reason;
  ASSERT_TRUE(PrepareNodeDirectory(place, reason)) << reason;
  // A child listens twice: under its own id, and posing as this process.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    const UniqueFd own = ListenOnNodeSocket(place, getpid(), why);
    const UniqueFd posing = ListenOnNodeSocket(place, getppid(), why);
    const bool listening = own && posing;
    [[maybe_unused]] ssize_t ignored = write(ready[1], listening ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  SystemClock clock;
  std::vector<RunningNode> nodes = FindRunningNodes(clock, {place}, 50);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].pid, child);
  EXPECT_FALSE(nodes[0].answered) << "nobody serves the socket in this test";
  EXPECT_EQ(nodes[0].owner, geteuid());

  chmod(place.c_str(), 0755);
  EXPECT_TRUE(FindRunningNodes(clock, {place}, 50).empty()) << "a place open to others is not looked in";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace quorlin
