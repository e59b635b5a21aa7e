// The real executable started as each board of today starts a native door: the
// drop file as that board writes it, the command line of its door entry and the
// line it hands over. Every call runs from the greeting to the saved message; the
// caller then hangs up while the door says it is done, which ends the door at once
// with the record in the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doubles/board_files.h"
#include "doubles/scripted_call.h"
#include "doubles/temp_dir.h"
#include "exe/door_process.h"
#include "exe/tcp_listener.h"

namespace quorlin::testing {
namespace {

using namespace std::string_literals;

const std::string kTelnetOffers = "\xff\xfb\x01\xff\xfb\x03";    // WILL ECHO, WILL SGA
const std::string kTelnetAgreement = "\xff\xfd\x01\xff\xfd\x03"; // DO ECHO, DO SGA

// A board's side of a call: the door's directory, whose Quorlin.Ctl names no
// drop-file directory (the command line names the drop file), and the node
// directory the board writes its drop file into and starts the door from.
class Board {
 public:
  Board() {
    auto lines = DoorDirectory::DefaultControlLines();
    lines[0] = "";
    door.WriteControlFile(lines);
  }
  // Writes a fixture into the node directory under the name the board gives it;
  // its full path.
  std::string WriteDropFile(const std::string& fixture, const std::string& name) const {
    std::string path = node / name;
    std::ofstream(path, std::ios::binary) << BoardDropFile(fixture);
    return path;
  }
  std::vector<std::string> Command(std::vector<std::string> options) const {
    options.insert(options.begin(), {"-D", door.Path()});
    return options;
  }

  DoorDirectory door;
  TempDir node{"quorlin_node_"};
};

// In the door's process: the descriptor becomes number, open across the exec.
void Inherit(int descriptor, int number) {
  if (descriptor == number) {
    fcntl(number, F_SETFD, 0);
  } else {
    dup2(descriptor, number);
  }
}

// In the door's process: standard input, output and error on /dev/null.
void StandardDescriptorsOnNull() {
  const int devNull = open("/dev/null", O_RDWR);
  for (int number = 0; number <= 2; ++number) dup2(devNull, number);
  close(devNull);
}

// In the door's process: the pty's slave is its controlling terminal and its
// standard input, output and error, as boards start a door on a pty.
void OnPty(int master, int slave) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  for (int number = 0; number <= 2; ++number) dup2(slave, number);
  close(slave);
  close(master);
}

// A pty of the given size in the cooked modes a board leaves it in.
struct Pty {
  Pty(unsigned short columns, unsigned short rows) {
    winsize size{rows, columns, 0, 0};
    ok = openpty(&master, &slave, nullptr, nullptr, &size) == 0;
    if (ok) {
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
  }
  ~Pty() { CloseSlave(); }
  // Once the door holds it: the caller's hangup is then the door's alone to see.
  void CloseSlave() {
    if (slave >= 0) close(slave);
    slave = -1;
  }
  bool ok = false;
  int master = -1;  // handed to the test's DoorConnection, which closes it
  int slave = -1;
};

struct Ends {
  int caller = -1;
  int door = -1;
};
Ends SocketPair() {
  int pair[2] = {-1, -1};
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  return {pair[0], pair[1]};
}

// The door on the caller's socket, inherited as descriptor number, with standard
// input and output on /dev/null, as boards that hand over a socket start it, or on
// the board's own terminal (a pty's slave) where boardTerminal is one.
std::unique_ptr<DoorConnection> StartOnDescriptor(const Board& board, int number,
                                                  const std::vector<std::string>& options, int boardTerminal = -1) {
  const Ends ends = SocketPair();
  auto door = std::make_unique<DoorConnection>(board.node.path, ends.caller, [&] {
    StandardDescriptorsOnNull();
    if (boardTerminal >= 0) {
      for (int standard = 0; standard <= 2; ++standard) dup2(boardTerminal, standard);
    }
    Inherit(ends.door, number);
  }, board.Command(options));
  close(ends.door);
  return door;
}

// Nothing the door wrote is waiting on the board terminal's master.
std::string WrittenOnTerminal(int master) {
  std::string written;
  char block[4096];
  ssize_t count;
  while ((count = read(master, block, sizeof block)) > 0) written.append(block, size_t(count));
  return written;
}

// From the greeting to the saved message, in the ANSI caller's colour 5. The
// message is typed in pieces, with between run after each but the last; enter is
// what the caller's Enter key sends (CR NUL from a telnet client). The hangup
// comes during the pause after "Done!". The door ends with status 0, and the
// log's last record is the message under the caller's name.
void CarryACallToTheRecord(DoorConnection& door, const DoorDirectory& directory, const std::string& enter,
                           const std::string& caller, const std::vector<std::string>& pieces,
                           const std::function<void()>& between = {}) {
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << ::testing::PrintToString(door.received);
  std::string message;
  for (size_t piece = 0; piece < pieces.size(); ++piece) {
    if (piece > 0 && between) between();
    ASSERT_TRUE(door.Type(pieces[piece])) << ::testing::PrintToString(door.Unread());
    message += pieces[piece];
  }
  ASSERT_TRUE(door.Answer(enter, " 2: ")) << ::testing::PrintToString(door.Unread());
  ASSERT_TRUE(door.Answer(enter, "uit: ")) << ::testing::PrintToString(door.Unread());
  ASSERT_TRUE(door.Answer("s", "15  ")) << ::testing::PrintToString(door.Unread());
  ASSERT_TRUE(door.Type("5"));
  ASSERT_TRUE(door.Answer(enter, "Done!")) << ::testing::PrintToString(door.Unread());
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  const std::string log = directory.Read("Quorlin.Log");
  const size_t from = log.rfind("From: ");
  ASSERT_NE(from, std::string::npos) << ::testing::PrintToString(log);
  EXPECT_EQ(log.substr(from), "From: " + caller + "\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\n" + message + "\r\n");
}

// WWIV 5, chain in STDIO mode: a cooked 80x25 pty, dorinfo1.def in the node's
// temporary directory (CR LF, 12 lines, the sysop's whole name on line 2).
TEST(Boards, Wwiv5StdioChainOnACookedPty) {
  Board board;
  const std::string dropFile = board.WriteDropFile("wwiv-telnet.def", "dorinfo1.def");
  Pty pty(80, 25);
  ASSERT_TRUE(pty.ok);
  DoorConnection door(board.node.path, pty.master, [&] { OnPty(pty.master, pty.slave); },
                      board.Command({"-d", dropFile, "-n", "1"}));
  pty.CloseSlave();
  CarryACallToTheRecord(door, board.door, "\r", "Carol", {"Typed through WWIV's pty"});
}

// WWIV 5, chain in "none" mode: the caller's raw telnet socket as descriptor %H,
// already negotiated by WWIV; the door serves telnet on it from then on. Standard
// input and output are the terminal WWIV was started from, which --headless leaves
// alone.
TEST(Boards, Wwiv5NoneChainOnTheCallersTelnetSocket) {
  Board board;
  const std::string dropFile = board.WriteDropFile("wwiv-telnet.def", "dorinfo1.def");
  Pty terminal(80, 25);
  ASSERT_TRUE(terminal.ok);
  fcntl(terminal.master, F_SETFL, O_NONBLOCK);
  const auto started =
      StartOnDescriptor(board, 4, {"-d", dropFile, "-n", "1", "-l", "telnet:fd:4", "--headless"}, terminal.slave);
  DoorConnection& door = *started;
  ASSERT_TRUE(door.ReadUntil(kTelnetOffers)) << ::testing::PrintToString(door.received);
  door.Send(kTelnetAgreement);
  CarryACallToTheRecord(door, board.door, "\r\0"s, "Carol", {"Typed at a telnet client under WWIV"});
  EXPECT_EQ(WrittenOnTerminal(terminal.master), "");
  close(terminal.master);
}

// ENiGMA, io: stdio with DOOR32.SYS: a pty of the caller's window size, TERM set to
// ENiGMA's xterm, an environment of the menu's own, and descriptor -1 on line 2;
// ENiGMA translates its callers to CP437, so the guide's line says so.
TEST(Boards, EnigmaStdioOnAPtyWithDescriptorMinusOne) {
  Board board;
  const std::string dropFile = board.WriteDropFile("door32-enigma.sys", "DOOR32.SYS");
  Pty pty(132, 40);
  ASSERT_TRUE(pty.ok);
  DoorConnection door(board.node.path, pty.master, [&] {
    OnPty(pty.master, pty.slave);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("TERM", "xterm", 1);
  }, board.Command({"-d", dropFile, "--charset", "cp437"}));
  pty.CloseSlave();
  CarryACallToTheRecord(door, board.door, "\r", "Joe", {"Typed through ENiGMA's pty"});
}

// ENiGMA, io: socket: the board listens on {srvPort} and the door connects to it;
// the stream is free of telnet. Standard input, output and error are a pty of
// ENiGMA's that nobody reads, which --headless leaves alone.
TEST(Boards, EnigmaSocketModeTheDoorConnectsToTheBoardsPort) {
  Board board;
  const std::string dropFile = board.WriteDropFile("door32-enigma.sys", "DOOR32.SYS");
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  Pty enigmasPty(80, 25);
  ASSERT_TRUE(enigmasPty.ok);
  fcntl(enigmasPty.master, F_SETFL, O_NONBLOCK);
  DoorConnection door(board.node.path, -1, [&] { OnPty(enigmasPty.master, enigmasPty.slave); },
                      board.Command({"-d", dropFile, "-l", "tcp:127.0.0.1:" + std::to_string(listener.Port()),
                                     "--headless"}));
  const int connection = listener.Accept();
  ASSERT_GE(connection, 0) << "the door did not connect";
  door.Adopt(connection);
  CarryACallToTheRecord(door, board.door, "\r", "Joe", {"Typed through ENiGMA's socket"});
  EXPECT_EQ(door.received.find('\xff'), std::string::npos) << "no telnet on this stream";
  EXPECT_EQ(WrittenOnTerminal(enigmasPty.master), "");
  close(enigmasPty.master);
}

// Synchronet, a native door with I/O method Standard: the caller on standard input
// and output, its DORINFO (LF ends, upper case, 12 lines) named by %f.
TEST(Boards, SynchronetStandardIoWithItsDorInfo) {
  Board board;
  const std::string dropFile = board.WriteDropFile("synchronet-native.def", "DORINFO4.DEF");
  DoorProcess door(board.node.path, false, {}, {}, board.Command({"-d", dropFile}));
  CarryACallToTheRecord(door, board.door, "\r", "Carol Jones", {"Typed through Synchronet's standard I/O"});
}

// Synchronet, I/O method Socket: DOOR32.SYS names the descriptor of a pass-through
// socket that carries the caller's bytes free of telnet (Synchronet serves it).
TEST(Boards, SynchronetSocketIoOnThePassThroughSocketOfDoor32) {
  Board board;
  const std::string dropFile = board.WriteDropFile("door32-synchronet.sys", "DOOR32.SYS");
  const auto started = StartOnDescriptor(board, 7, {"-d", dropFile});
  DoorConnection& door = *started;
  CarryACallToTheRecord(door, board.door, "\r", "Carol", {"Typed through Synchronet's socket"});
  EXPECT_EQ(door.received.find('\xff'), std::string::npos) << "the board owns the session: no offers";
}

// Mystic: DOOR32.SYS in the node directory %P names the caller's telnet socket,
// whose session Mystic set up. The door offers nothing, answers what the client
// asks and keeps the request out of the caller's keys.
TEST(Boards, MysticTelnetSocketNamedInDoor32) {
  Board board;
  const std::string dropFile = board.WriteDropFile("door32-mystic.sys", "door32.sys");
  const auto started = StartOnDescriptor(board, 5, {"-d", dropFile});
  DoorConnection& door = *started;
  CarryACallToTheRecord(door, board.door, "\r\0"s, "Cjones", {"Typed at Mystic", ", a request between the keys"},
                        [&] {
                          EXPECT_EQ(door.received.find('\xff'), std::string::npos) << "no offers";
                          ASSERT_TRUE(door.WaitUntilWaiting());
                          door.Send("\xff\xfd\x18");  // DO TERMINAL-TYPE, late
                          EXPECT_TRUE(door.ReadUntil("\xff\xfc\x18")) << "answered WONT";
                        });
}

// A bare listener (inetd, a systemd socket unit with Accept=yes, socat): the
// accepted connection on standard input and output, nothing negotiated, and the
// guest's drop file the sysop wrote, named on the command line. The door is the
// caller's telnet server.
TEST(Boards, BareListenerHandsTheDoorAnUnnegotiatedConnection) {
  Board board;
  const std::string guest = board.node / "DORINFO1.DEF";
  std::ofstream(guest, std::ios::binary) << "Example BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nGUEST\r\n"
                                            "CALLER\r\n\r\n1\r\n10\r\n60\r\n";
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  const int client = ConnectTo(listener);
  ASSERT_GE(client, 0);
  const int accepted = listener.Accept();
  ASSERT_GE(accepted, 0);
  DoorConnection door(board.node.path, client, [&] {
    StandardDescriptorsOnNull();
    dup2(accepted, 0);
    dup2(accepted, 1);
  }, board.Command({"-d", guest, "-l", "telnet:stdio"}));
  close(accepted);
  ASSERT_TRUE(door.ReadUntil(kTelnetOffers)) << ::testing::PrintToString(door.received);
  door.Send(kTelnetAgreement);
  CarryACallToTheRecord(door, board.door, "\r\0"s, "Guest Caller", {"Typed at a client that met the door first"});
}

}  // namespace
}  // namespace quorlin::testing
