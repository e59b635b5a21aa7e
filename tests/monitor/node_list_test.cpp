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

// Tests how running doors are found, narrowed down, named and listed for a sysop. Doors come
// either from a proc tree built in a scratch directory or from hand-written values, and nodes come
// from live sockets or from this helper. The helper fills in a report as a node that answered
// would, owned by the user running the tests. A board node of 0 means the board gave no number:
// the table then shows a dash, and the name falls back to the pid and door directory.
RunningNode Node(pid_t pid, const std::string& directory, const std::string& caller, int left,
                 const std::string& holder = "", int boardNode = 0) {
  RunningNode node;
  node.pid = pid;
  node.answered = true;
  node.owner = geteuid();
  node.report = {{"Test Board", caller, left, boardNode}, directory, holder};
  return node;
}

// Numbers are matched whole and as written: "30" does not pick pid 301, and "02" does not pick
// node 2. A bare "2" picks by board number and leaves the directories ending in node2 alone.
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
  // A node with no report can still be picked by its pid, as case "304" shows.
  RunningNode busy;
  busy.pid = 304;
  nodes.push_back(busy);
  struct Case {
    std::string name;
    std::vector<pid_t> picked;
  };
  // The picked pids are compared in order, so matches must come back in the order of the list:
  // "301" gives pid 301 before pid 6000, whose board number is 301.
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

// A board number replaces the directory in the name, since several nodes may share one door
// directory. Without a report, only the pid is left to show.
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
  // These values strain the columns: a seven-digit pid, a five-digit node number, a negative time
  // left, and a 40-character caller name that must be cut to 22 characters and a tilde to fit 23
  // columns.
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
  // The extra row appears for a node owned by a different user; the tables above, with the
  // tester's own nodes, have none. The expected text looks uid 65534 up because its account name
  // differs between systems and may be absent.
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
  // The literal is split after \x84 because a hex escape takes in as many hex digits as follow,
  // and the c of "ckerei" is one.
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

TEST(NodeList, DoorDirectoriesNamedPickTheDoorsRunningThere) {
  testing::TempDir scratch("quorlin-doors-");
  // The temporary path may itself run through a link, so door 13 gets the resolved form, which the
  // link made below must lead back to.
  const std::string real = std::filesystem::canonical(scratch.path).string();
  std::filesystem::create_directory_symlink(real, scratch.path + "/link");
  // Door 14 has no known directory: it is kept when no directory is named, but no name below picks
  // it.
  const std::vector<RunningDoor> doors = {
      {11, 0, "/srv/bbs/quorlin/node1"}, {12, 0, "/srv/bbs/quorlin/node2"}, {13, 0, real}, {14, 0, ""}};
  const auto pids = [](const std::vector<RunningDoor>& chosen) {
    std::vector<pid_t> found;
    for (const RunningDoor& door : chosen) found.push_back(door.pid);
    return found;
  };
  EXPECT_EQ(pids(DoorsInDirectories(doors, {})), (std::vector<pid_t>{11, 12, 13, 14})) << "none named: every door";
  EXPECT_EQ(pids(DoorsInDirectories(doors, {"/srv/bbs/quorlin/node1/", scratch.path + "/link"})),
            (std::vector<pid_t>{11, 13}))
      << "as given, or through a link as the system resolves it";
  EXPECT_TRUE(DoorsInDirectories(doors, {"/srv/bbs/quorlin"}).empty()) << "a door directory is named whole";
}

TEST(NodeList, RunningDoorsAreFoundWithTheirDoorDirectories) {
  // A proc tree as the system shows it: two doors, a program that is not the door,
  // and an entry that is no process.
  testing::TempDir proc("quorlin-proc-");
  // The cwd links may point at directories that do not exist here, as creating a link does not
  // check its target.
  const auto process = [&](const std::string& pid, const std::string& comm, const std::string& cwd) {
    const std::string entry = proc.path + "/" + pid;
    std::filesystem::create_directories(entry);
    std::ofstream(entry + "/comm") << comm;
    std::filesystem::create_directory_symlink(cwd, entry + "/cwd");
  };
  process("4242", "quorlin\n", "/srv/bbs/quorlin/node1");
  process("77", "quorlin\n", "/srv/bbs/quorlin/node2");
  process("78", "quorlin-monitor\n", "/srv/elsewhere");
  std::filesystem::create_directories(proc.path + "/self");
  const std::vector<RunningDoor> doors = RunningDoors(proc.path);
  ASSERT_EQ(doors.size(), 2u);
  // Doors are ordered by pid as a number: as text, "4242" would come before "77".
  EXPECT_EQ(doors[0].pid, 77);
  EXPECT_EQ(doors[0].directory, "/srv/bbs/quorlin/node2");
  EXPECT_EQ(doors[1].pid, 4242);
  EXPECT_EQ(doors[1].directory, "/srv/bbs/quorlin/node1");
  // The test created the entries, so they belong to its own user.
  for (const RunningDoor& door : doors) EXPECT_EQ(door.owner, geteuid()) << door.pid;
}

// A socket name alone proves nothing: the process listening on it must have the pid and user that
// the door was listed with.
TEST(NodeList, OnlyTheDoorItselfAsItsOwnUserIsANode) {
  // A child listens twice: under its own id, and posing as this process.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    const UniqueFd own = ListenOnNodeSocket(NodeSocketName(getpid()), why);
    const UniqueFd posing = ListenOnNodeSocket(NodeSocketName(getppid()), why);
    const bool listening = own && posing;
    [[maybe_unused]] ssize_t ignored = write(ready[1], listening ? "y" : "n", 1);
    // The child stays alive here so that both sockets remain open until the parent kills it.
    pause();
    _exit(0);
  }
  char answer = 0;
  // This read blocks until the child has tried both sockets, so the search below cannot run ahead
  // of them.
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  SystemClock clock;
  const RunningDoor door{child, geteuid(), "/srv/bbs/quorlin/node1"};
  const RunningDoor posedAs{getpid(), geteuid(), "/srv/bbs/quorlin/node2"};
  std::vector<RunningNode> nodes = FindRunningNodes(clock, {door, posedAs}, 50);
  // The socket named after this process is dropped because the child holds it, leaving the child's
  // own as the single node.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].pid, child);
  EXPECT_FALSE(nodes[0].answered) << "nobody serves the socket in this test";
  EXPECT_EQ(nodes[0].owner, geteuid());

  const RunningDoor asAnotherUser{child, geteuid() + 1, "/srv/bbs/quorlin/node1"};
  EXPECT_TRUE(FindRunningNodes(clock, {asAnotherUser}, 50).empty()) << "the door runs as another user than proc said";
  kill(child, SIGKILL);
  // Once the child is reaped its sockets are closed, so the next search cannot still find them,
  // though the door is passed in as before.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(FindRunningNodes(clock, {door}, 50).empty()) << "a door gone leaves no node";
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace quorlin
