// Nodes whose caller is on a socket while the board's own terminal is on standard
// input and output, as ENiGMA½ in socket mode and WWIV in its none mode start them:
// the first node on the terminal draws there, the others leave it alone, --headless
// leaves it alone always, and quorlin-monitor watches and steers every one of them
// by the board's node number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/temp_dir.h"
#include "doubles/test_text.h"
#include "exe/door_clock.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"
#include "exe/tmux_session.h"

namespace quorlin::testing {
namespace {

constexpr char kCarolsRow[] =
    " Carol Jones, Springfield Il      Baud:  38400             Quorlin Version 2.10";
constexpr char kKeysRow[] = " [F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:";

// The keys row with each number of minutes left the door can show now.
std::vector<std::string> KeysRows(const DoorMinuteWatch& watch, int minutes) {
  return watch.Texts(minutes, [](int left) { return std::string(kKeysRow) + "    " + std::to_string(left); });
}

std::string DropFile(const std::string& first, const std::string& last) {
  std::vector<std::string> lines = DoorDirectory::DropFileLines("COM1", "1", "60");
  lines[6] = first;
  lines[7] = last;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The board's side: one door directory for every node, each node's drop file named
// on its command line, a scratch directory of the test's own for the system log's
// socket, and the board's terminal (a tmux pane whose program reads nothing), opened once
// and inherited by every node as a board's children inherit it.
class Board {
 public:
  Board() : scratch_("quorlin-board-"), pane_("sleep 600", "board"), systemLog_(scratch_.path + "/log.sock") {
    directory.WriteControlFile(DoorDirectory::DefaultControlLines());
    directory.Write("DORINFO1.DEF", DropFile("CAROL", "JONES"));
    directory.Write("DORINFO2.DEF", DropFile("DAVE", "SMITH"));
    terminal_ = open(pane_.PaneTty().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Board() {
    if (terminal_ >= 0) close(terminal_);
  }
  bool Ready() const { return terminal_ >= 0; }
  // Started before any node: the minutes left they can show.
  const DoorMinuteWatch& Minutes() const { return minutes_; }
  // The monitor's list of this board's nodes, each node's minutes left as given where
  // the door can show them now.
  std::string Listing() const { return minutes_.ListedAsGiven(RunCommand(Monitor("")), 60); }
  TmuxSession& Terminal() { return pane_; }

  // Node number's door, its caller on a socket inherited as descriptor 3.
  std::unique_ptr<DoorConnection> StartNode(int number, const std::vector<std::string>& extraOptions = {}) {
    int ends[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    const std::string node = std::to_string(number);
    std::vector<std::string> options = {"-d", "DORINFO" + node + ".DEF", "-n", node};
    options.insert(options.end(), extraOptions.begin(), extraOptions.end());
    const std::string logSetting = systemLog_.Setting();
    auto door = std::make_unique<DoorConnection>(directory.Path(), ends[0], [&] {
      dup2(terminal_, 0);
      dup2(terminal_, 1);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 2);
      dup2(ends[1], 3);
      setenv("FOSSIL_COM1", "fd:3", 1);
      putenv(const_cast<char*>(logSetting.c_str()));
    }, options);
    close(ends[1]);
    return door;
  }
  // The monitor as the sysop types it, for this board's door directory only.
  std::string Monitor(const std::string& arguments) const {
    return std::string(MONITOR_EXE) + " -d " + ShellQuoted(directory.Path()) + " " + arguments;
  }
  // The listing's row of a node, as the monitor prints it.
  std::string Row(const DoorConnection& door, int number, const std::string& caller) const {
    const std::string pid = std::to_string(door.Pid());
    return pid + std::string(9 - pid.size(), ' ') + std::to_string(number) + "       60  " + caller +
           std::string(24 - caller.size(), ' ') + "Test Board              " + directory.Path() + "\n";
  }

  // Every node's call record.
  std::vector<std::string> Records() const { return systemLog_.Datagrams(); }

  DoorDirectory directory;

 private:
  DoorMinuteWatch minutes_;
  TempDir scratch_;
  TmuxSession pane_;
  SyslogListener systemLog_;
  int terminal_ = -1;
};

std::string Watching(int number, const DoorConnection& door) {
  return "Watching node " + std::to_string(number) + " (pid " + std::to_string(door.Pid()) + "). Ctrl-] detaches.";
}

TEST(SharedTerminal, FirstNodeDrawsThereAndTheMonitorWatchesAndSteersBothByNodeNumber) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  Board board;
  ASSERT_TRUE(board.Ready());
  TmuxSession& terminal = board.Terminal();
  std::unique_ptr<DoorConnection> first = board.StartNode(1);
  ASSERT_TRUE(first->ReadUntil(" 1: ")) << Visible(first->received);
  ASSERT_TRUE(terminal.WaitFor(kCarolsRow)) << terminal.Pane();
  std::unique_ptr<DoorConnection> second = board.StartNode(2);
  ASSERT_TRUE(second->ReadUntil(" 1: ")) << Visible(second->received);
  // The second has drawn wherever it draws before it waits for its first key.
  ASSERT_TRUE(second->WaitUntilWaiting());
  EXPECT_EQ(terminal.Pane().find("Dave"), std::string::npos) << terminal.Pane();

  const std::string listing = board.Listing();
  EXPECT_EQ(listing, "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n" +
                         board.Row(*first, 1, "Carol Jones") + board.Row(*second, 2, "Dave Smith"));

  {
    // The node without a screen of its own, by its number.
    TmuxSession monitor(board.Monitor("2") + "; echo EXIT=$?; sleep 30", "second");
    ASSERT_TRUE(monitor.WaitFor(Watching(2, *second))) << monitor.Pane();
    EXPECT_NE(monitor.Pane().find(" Dave Smith, Springfield Il"), std::string::npos) << monitor.Pane();
    monitor.Keys("Up");
    ASSERT_TRUE(monitor.WaitForOneOf([&] { return KeysRows(board.Minutes(), 61); })) << monitor.Pane();
    monitor.Keys("C-]");
    ASSERT_TRUE(monitor.WaitFor("EXIT=0")) << monitor.Pane();
  }

  // The node that draws on the terminal takes keys there and from the monitor alike.
  TmuxSession monitor(board.Monitor("1") + "; echo EXIT=$?; sleep 30", "first");
  ASSERT_TRUE(monitor.WaitFor(Watching(1, *first))) << monitor.Pane();
  monitor.Keys("Up");
  ASSERT_TRUE(monitor.WaitForOneOf([&] { return KeysRows(board.Minutes(), 61); })) << monitor.Pane();
  ASSERT_TRUE(terminal.WaitForOneOf([&] { return KeysRows(board.Minutes(), 61); })) << terminal.Pane();
  terminal.Keys("Up");
  ASSERT_TRUE(terminal.WaitForOneOf([&] { return KeysRows(board.Minutes(), 62); })) << terminal.Pane();
  ASSERT_TRUE(monitor.WaitForOneOf([&] { return KeysRows(board.Minutes(), 62); })) << monitor.Pane();
  first->WaitUntilWaiting();
  monitor.Keys("F10");
  EXPECT_EQ(first->Wait(), 0);
  ASSERT_TRUE(monitor.WaitFor("The door on node 1 (pid " + std::to_string(first->Pid()) + ") has ended."))
      << monitor.Pane();

  // The second node goes on as it began, without the terminal, and its record says so.
  ASSERT_TRUE(second->Answer("x", "x")) << Visible(second->received);
  EXPECT_EQ(terminal.Pane().find("Dave"), std::string::npos) << terminal.Pane();
  second->HangUp();
  EXPECT_EQ(second->Wait(), 0);
  const std::vector<std::string> records = board.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(board.Minutes().TookNoneAsGiven(records[0]).ends_with(
      "]: node 1: Carol Jones; F10; no message; no download; 0 minutes"))
      << records[0];
  EXPECT_TRUE(board.Minutes().TookNoneAsGiven(records[1]).ends_with(
      "]: node 2: Dave Smith; lost carrier; message not saved, 1 line lost; no download; 0 minutes; "
      "no local screen: " + terminal.PaneTty() + " is shown by another node"))
      << records[1];
}

TEST(SharedTerminal, HeadlessNodeLeavesTheTerminalAloneEvenWhenItFails) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  Board board;
  ASSERT_TRUE(board.Ready());
  TmuxSession& terminal = board.Terminal();
  std::unique_ptr<DoorConnection> door = board.StartNode(2, {"--headless"});
  ASSERT_TRUE(door->ReadUntil(" 1: ")) << Visible(door->received);
  ASSERT_TRUE(door->WaitUntilWaiting());
  const std::string blank(25, '\n');
  EXPECT_EQ(terminal.Pane(), blank);
  EXPECT_NE(board.Listing().find(board.Row(*door, 2, "Dave Smith")), std::string::npos);
  door->HangUp();
  EXPECT_EQ(door->Wait(), 0);

  // No drop file for node 3: the failure is the record's and standard error's, not
  // the board's terminal's.
  std::unique_ptr<DoorConnection> failing = board.StartNode(3, {"--headless"});
  EXPECT_EQ(failing->Wait(), 6);
  EXPECT_EQ(terminal.Pane(), blank);
}

// Two doors that claim one node number: the sysop is shown both and picks one.
TEST(SharedTerminal, DoorsClaimingOneNodeNumberAreListedAndOneIsPickedByPid) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  Board board;
  std::vector<std::unique_ptr<DoorConnection>> doors;
  for (int door = 0; door < 2; ++door) {
    doors.push_back(board.StartNode(2, {"--headless"}));
    ASSERT_TRUE(doors.back()->ReadUntil(" 1: ")) << Visible(doors.back()->received);
  }
  const std::string question = "2 doors answer to \"2\":\n"
                               "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n" +
                               board.Row(*doors[0], 2, "Dave Smith") + board.Row(*doors[1], 2, "Dave Smith") +
                               "Watch which pid?";
  const struct Case {
    std::string answer;
    std::string outcome;
  } cases[] = {
      {std::to_string(doors[1]->Pid()), Watching(2, *doors[1])},
      {"1", "quorlin-monitor: 1 is not the pid of one of them\nEXIT=1"},
      {"", "EXIT=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TmuxSession monitor(board.Monitor("2") + "; echo EXIT=$?; sleep 30", "claimants");
    // The listing's rows are longer than the pane is wide.
    ASSERT_TRUE(Eventually([&] { return board.Minutes().ListedAsGiven(monitor.Pane(), 60).find(question) != std::string::npos; }))
        << monitor.Pane();
    monitor.Literal(c.answer);
    monitor.Keys("Enter");
    ASSERT_TRUE(monitor.WaitFor(c.outcome)) << monitor.Pane();
  }
  for (auto& door : doors) {
    door->HangUp();
    EXPECT_EQ(door->Wait(), 0);
  }
}

}  // namespace
}  // namespace quorlin::testing
