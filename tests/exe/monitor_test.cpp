// The sysop's monitor for headless nodes: the real door on a socketpair line with
// no terminal, and quorlin-monitor in a real terminal (tmux) watching it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "doubles/monitor_peer.h"
#include "doubles/other_user.h"
#include "doubles/scripted_call.h"
#include "doubles/temp_dir.h"
#include "doubles/test_text.h"
#include "exe/door_clock.h"
#include "exe/door_process.h"
#include "exe/tmux_session.h"
#include "monitor/node_list.h"

namespace quorlin::testing {
namespace {

constexpr char kStatusRow[] =
    " Carol Jones, Springfield Il      Baud:  38400             Quorlin Version 2.10";
constexpr char kChatEnded[] = "You may now resume...\r\n\x1b[s\x1b[u";
constexpr char kKeysRow[] = " [F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:";

// The keys row with each number of minutes left the door can show now.
std::vector<std::string> KeysRows(const DoorMinuteWatch& watch, int minutes) {
  return watch.Texts(minutes, [](int left) { return std::string(kKeysRow) + "    " + std::to_string(left); });
}

std::string PaneRow(const std::string& pane, int row) {
  size_t start = 0;
  for (int skipped = 1; skipped < row && start != std::string::npos; ++skipped) {
    start = pane.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return pane.substr(start, pane.find('\n', start) - start);
}

// The listing's heading and the row of one node: the monitor lists every door
// running on the machine, other tests' too.
std::string ListingOf(const std::string& listing, const std::string& pid) {
  std::string kept;
  size_t start = 0;
  for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string row = listing.substr(start, end + 1 - start);
    if (start == 0 || row.rfind(pid + " ", 0) == 0) kept += row;
  }
  return kept;
}

// A call on a headless node: remote, or with port COM0 a local call whose screen only
// the monitor shows.
class MonitoredNode {
 public:
  explicit MonitoredNode(const std::string& port = "COM1", const std::string& callerLastName = "JONES") {
    directory_.WriteControlFile(DoorDirectory::DefaultControlLines());
    // The board names its node on the command line; the door reads that node's drop file.
    std::vector<std::string> dropFile = DoorDirectory::DropFileLines(port, "1", "60");
    dropFile[7] = callerLastName;
    directory_.WriteDropFile(dropFile);
    std::filesystem::rename(directory_.Path() + "/DORINFO1.DEF", directory_.Path() + "/DORINFO3.DEF");
    door_ = std::make_unique<DoorProcess>(directory_.Path(), false, std::vector<std::string>{},
                                          std::function<void()>(), std::vector<std::string>{"-n", "3"});
    started_ = (port == "COM0" || door_->ReadUntil(" 1: ")) &&
               Eventually([this] { return NodeSocketListens(SocketName()); });
  }

  bool Started() const { return started_; }
  // Started before the door: the minutes left it can show.
  const DoorMinuteWatch& Minutes() const { return minutes_; }
  DoorProcess& Door() { return *door_; }
  std::string Pid() const { return std::to_string(door_->Pid()); }
  std::string SocketName() const { return NodeSocketName(door_->Pid()); }
  std::string DoorPath() const { return directory_.Path(); }
  // The monitor command as the sysop types it.
  std::string Monitor(const std::string& arguments) const { return std::string(MONITOR_EXE) + " " + arguments; }
  // The board's node number, then the process.
  std::string Name() const { return "node 3 (pid " + Pid() + ")"; }
  std::string Watching() const { return "Watching " + Name() + ". Ctrl-] detaches."; }

 private:
  DoorMinuteWatch minutes_;
  DoorDirectory directory_;
  std::unique_ptr<DoorProcess> door_;
  bool started_ = false;
};

TEST(Monitor, SysopWatchesAHeadlessNodeChatsAddsTimeAndEndsTheCall) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MonitoredNode node;
  ASSERT_TRUE(node.Started()) << node.Door().received;
  DoorProcess& door = node.Door();
  const std::string pid = node.Pid();
  EXPECT_EQ(node.Minutes().ListedAsGiven(ListingOf(RunCommand(node.Monitor("")), pid), 60),
            "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n" + pid +
                std::string(9 - pid.size(), ' ') + "3       60  Carol Jones             Test Board              " +
                node.DoorPath() + "\n");

  {
    TmuxSession monitor(node.Monitor(pid) + "; echo EXIT=$?; sleep 30", "monitor");
    ASSERT_TRUE(monitor.WaitFor(node.Watching())) << monitor.Pane();
    std::string pane = monitor.Pane();
    EXPECT_EQ(PaneRow(pane, 1), "Quorlin Version 2.10");
    EXPECT_EQ(PaneRow(pane, 24), kStatusRow);
    // Cursor up adds a minute; the notice over the last row goes with the first key.
    monitor.Keys("Up");
    ASSERT_TRUE(monitor.WaitForOneOf([&] { return KeysRows(node.Minutes(), 61); })) << monitor.Pane();

    door.WaitUntilWaiting();
    monitor.Keys("F7");
    ASSERT_TRUE(door.ReadUntil("This is Sam Sysop, and we are now in CHAT mode...")) << Visible(door.received);
    ASSERT_TRUE(door.Type("hi")) << Visible(door.received);
    ASSERT_TRUE(monitor.WaitFor("hi")) << monitor.Pane();
    for (const std::string key : {"o", "k"}) {
      door.WaitUntilWaiting();
      monitor.Literal(key);
      ASSERT_TRUE(door.ReadUntil("\x1b[1;37m" + key)) << Visible(door.received);
    }
    ASSERT_TRUE(monitor.WaitFor("hiok")) << monitor.Pane();
    // A burst from the monitor's terminal is taken whole, key by key, in order.
    monitor.Literal(" Burst of keys");
    std::string burst;
    for (const char key : std::string(" Burst of keys")) burst += "\x1b[1;37m" + std::string(1, key);
    ASSERT_TRUE(door.ReadUntil(burst)) << Visible(door.received);
    ASSERT_TRUE(monitor.WaitFor("hiok Burst of keys")) << monitor.Pane();
    door.WaitUntilWaiting();
    const DoorClockWatch chatEnd;
    monitor.Keys("Escape");
    // The chat's last second passes before the door takes keys again.
    ASSERT_TRUE(door.ReadUntil(kChatEnded)) << Visible(door.received);
    EXPECT_TRUE(chatEnd.Saw(1000)) << "a second of the door's clock";
    ASSERT_TRUE(monitor.WaitFor("You may now resume...")) << monitor.Pane();

    // What the caller sends is never a sysop key, monitor or not: F7 and F10 as a
    // terminal sends them, then a key whose echo shows the door took them all.
    door.WaitUntilWaiting();
    door.Send("\x1b[18~");
    door.WaitUntilWaiting();
    door.Send("\x1b[21~");
    ASSERT_TRUE(door.Type("x")) << Visible(door.received);
    size_t chats = 0;
    for (size_t at = 0; (at = door.received.find("CHAT mode", at)) != std::string::npos; ++at) ++chats;
    EXPECT_EQ(chats, 1u);

    // The sysop at a monitor has a shell of their own.
    monitor.Keys("M-d");
    ASSERT_TRUE(monitor.WaitFor(" Alt-D is not offered through the monitor: you have a shell of your own."))
        << monitor.Pane();
    door.Drain();
    EXPECT_EQ(door.received.find("shelled to DOS"), std::string::npos);

    monitor.Keys("C-]");
    ASSERT_TRUE(monitor.WaitFor("Detached from " + node.Name() + "; the door goes on."))
        << monitor.Pane();
    ASSERT_TRUE(monitor.WaitFor("EXIT=0")) << monitor.Pane();
    EXPECT_EQ(waitpid(door.Pid(), nullptr, WNOHANG), 0) << "the door runs on, headless";
  }

  TmuxSession again(node.Monitor(pid) + "; echo EXIT=$?; sleep 30", "again");
  ASSERT_TRUE(again.WaitFor(node.Watching())) << again.Pane();
  ASSERT_TRUE(again.WaitFor("You may now resume...\nx")) << again.Pane();
  door.WaitUntilWaiting();
  again.Keys("F10");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.received.find("Sorry, but a system event is occuring."), std::string::npos);
  ASSERT_TRUE(again.WaitFor("The door on " + node.Name() + " has ended.")) << again.Pane();
  ASSERT_TRUE(again.WaitFor("EXIT=0")) << again.Pane();
  EXPECT_NE(again.History().find("Please try using this door another time."), std::string::npos)
      << "the last screen stays on the terminal:\n" << again.History();
  EXPECT_FALSE(NodeSocketListens(node.SocketName())) << "the socket went with the door";
}

// In local mode the sysop is the caller: a burst from the monitor is the message's text.
// The list shows a caller's CP437 name as the sysop's terminal can: its letters where
// the locale is UTF-8, their ASCII look-alikes elsewhere, the columns kept either way.
TEST(Monitor, ListsACallersCp437NameAsTheSysopsTerminalCanShowIt) {
  MonitoredNode node("COM1", "M\x81LLER");
  ASSERT_TRUE(node.Started()) << node.Door().received;
  const std::string pid = node.Pid();
  const struct Case {
    const char* locale;
    std::string caller;
  } cases[] = {{"C.UTF-8", "Carol Müller            "}, {"C", "Carol Muller            "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(node.Minutes().ListedAsGiven(
                  ListingOf(RunCommand("LC_ALL=" + std::string(c.locale) + " " + node.Monitor("")), pid), 60),
              "PID      NODE  LEFT  CALLER                  BOARD                   DOOR DIRECTORY\n" + pid +
                  std::string(9 - pid.size(), ' ') + "3       60  " + c.caller + "Test Board              " +
                  node.DoorPath() + "\n");
  }
  node.Door().HangUp();
  EXPECT_EQ(node.Door().Wait(), 0);
}

TEST(Monitor, ALocalCallTakesAWholeBurstFromTheMonitor) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MonitoredNode node("COM0");
  ASSERT_TRUE(node.Started());
  TmuxSession monitor(node.Monitor(node.Pid()) + "; echo EXIT=$?; sleep 30", "local");
  ASSERT_TRUE(monitor.WaitFor(node.Watching())) << monitor.Pane();
  ASSERT_TRUE(monitor.WaitFor(" 1:")) << monitor.Pane();
  monitor.Literal("Burst of keys");
  ASSERT_TRUE(monitor.WaitFor(" 1: Burst of keys")) << monitor.Pane();
  monitor.Keys("F10");
  EXPECT_EQ(node.Door().Wait(), 0);
  EXPECT_EQ(node.Door().received, "") << "a local call sends nothing on the line";
}

TEST(Monitor, SecondMonitorIsToldWhoWatchesAndAVanishedOneLeavesTheChatToTheCaller) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MonitoredNode node;
  ASSERT_TRUE(node.Started()) << node.Door().received;
  DoorProcess& door = node.Door();
  TmuxSession holder(node.Monitor(node.Pid()) + "; echo EXIT=$?; sleep 30", "holder");
  ASSERT_TRUE(holder.WaitFor(node.Watching())) << holder.Pane();

  // Named by its door directory's last part, as a sysop would.
  const std::string name = node.DoorPath().substr(node.DoorPath().rfind('/') + 1);
  TmuxSession second(node.Monitor(name) + "; echo EXIT=$?; sleep 30", "second");
  ASSERT_TRUE(second.WaitFor("EXIT=1")) << second.Pane();
  const std::string refusal = "quorlin-monitor: " + node.Name() + " is already watched by " +
                              std::string(getpwuid(geteuid())->pw_name) + " on /dev/pts/";
  EXPECT_NE(second.Pane().find(refusal), std::string::npos) << second.Pane();

  // A window made smaller shows what fits and says so on its last row; made whole
  // again, it shows the whole screen at once, without a key or a change on the node.
  holder.Keys("Up");  // the attach notice goes with the first key
  ASSERT_TRUE(holder.WaitForOneOf([&] { return KeysRows(node.Minutes(), 61); })) << holder.Pane();
  holder.Resize(70, 15);
  ASSERT_TRUE(holder.WaitFor(" This terminal is smaller than 80 x 25: part of the node's screen is h")) << holder.Pane();
  holder.ResizeBack();
  ASSERT_TRUE(holder.WaitForOneOf([&] { return KeysRows(node.Minutes(), 61); })) << holder.Pane();

  door.WaitUntilWaiting();
  holder.Keys("F7");
  ASSERT_TRUE(door.ReadUntil("we are now in CHAT mode...")) << Visible(door.received);
  // The monitor the pane's shell runs, killed by its process id.
  const pid_t monitorPid = holder.PaneProgram();
  ASSERT_GT(monitorPid, 0) << holder.Pane();
  ASSERT_EQ(ReadFile("/proc/" + std::to_string(monitorPid) + "/comm"), "quorlin-monitor\n");
  ASSERT_EQ(kill(monitorPid, SIGKILL), 0);
  ASSERT_TRUE(holder.WaitFor("EXIT=137")) << holder.Pane();
  // The chat waits for the caller, who ends it as always.
  ASSERT_TRUE(door.Type("still here")) << Visible(door.received);
  door.WaitUntilWaiting();
  door.Send("\x1b");
  ASSERT_TRUE(door.ReadUntil(kChatEnded)) << Visible(door.received);
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

TEST(Monitor, ADoorWithoutARuntimeDirectoryIsFoundAndLeavesNothingInItsDirectory) {
  // The board gives the door no XDG_RUNTIME_DIR, and the monitor has none either: it
  // finds the door with or without -d, and as root it finds another user's door too.
  // The socket is no file: the door directory holds what it held before the call.
  const struct Case {
    const char* name;
    bool otherUser;
  } cases[] = {{"the door's own user", false}, {"another user's door, the monitor as root", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && !CanBecomeOtherUser()) continue;
    DoorDirectory directory;
    directory.WriteCallFiles("COM1", "1");
    if (c.otherUser) {
      for (const char* name : {"", "/Quorlin.Ctl", "/DORINFO1.DEF"}) {
        ASSERT_EQ(chown((directory.Path() + name).c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    const auto entries = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = entries();
    const DoorMinuteWatch minutes;
    DoorProcess door(directory.Path(), false, {}, [&] {
      unsetenv("XDG_RUNTIME_DIR");
      if (c.otherUser && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(121);
    });
    ASSERT_TRUE(door.ReadUntil(" 1: ")) << Visible(door.received);
    const std::string pid = std::to_string(door.Pid());
    ASSERT_TRUE(Eventually([&] { return NodeSocketListens(NodeSocketName(door.Pid())); }));
    EXPECT_EQ(entries(), before);
    const std::string monitor = "cd / && env -u XDG_RUNTIME_DIR " + std::string(MONITOR_EXE);
    const std::string row = pid + std::string(9 - pid.size(), ' ') + "-       60  Carol Jones             ";
    for (const std::string& arguments : {" -d " + ShellQuoted(directory.Path()), std::string()}) {
      SCOPED_TRACE(arguments.empty() ? "found through /proc" : "door directory named");
      const std::string listing = minutes.ListedAsGiven(RunCommand(monitor + arguments), 60);
      EXPECT_NE(listing.find("\n" + row), std::string::npos) << listing;
      const passwd* other = getpwuid(kOtherUser);
      if (c.otherUser && other != nullptr) {
        EXPECT_NE(listing.find("runs as " + std::string(other->pw_name)), std::string::npos) << listing;
      }
    }
    door.HangUp();
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_FALSE(NodeSocketListens(NodeSocketName(door.Pid())));
    EXPECT_EQ(entries(), before) << "nothing left behind";
  }
}

TEST(Monitor, NoOtherUserReachesTheNode) {
  if (!CanBecomeOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  MonitoredNode node;
  ASSERT_TRUE(node.Started()) << node.Door().received;
  const std::string socketName = node.SocketName();
  // Another user's monitor does not list the node, and the node refuses them.
  EXPECT_TRUE(AsOtherUser([&] {
    const std::vector<RunningDoor> doors = RunningDoors();
    return std::none_of(doors.begin(), doors.end(), [&](const RunningDoor& door) { return door.pid == node.Door().Pid(); });
  }));
  for (const MonitorMessage request : {MonitorMessage::kAttach, MonitorMessage::kQuery}) {
    EXPECT_TRUE(AsOtherUser([&] {
      MonitorPeer intruder(socketName);
      intruder.Send(EncodeMessage(request));  // the door may have closed it already
      return intruder.Connected() && intruder.Receive() == "RThis node is shown only to its own user." && intruder.Receive().empty() &&
             intruder.ClosedByDoor();
    }));
  }
  // The node's own user is still served.
  MonitorPeer sysop(socketName);
  ASSERT_TRUE(sysop.Send(EncodeMessage(MonitorMessage::kQuery)));
  NodeReport report;
  EXPECT_TRUE(DecodeReport(sysop.Receive(), report));
  EXPECT_EQ(report.summary.caller, "Carol Jones");
}

}  // namespace
}  // namespace quorlin::testing
