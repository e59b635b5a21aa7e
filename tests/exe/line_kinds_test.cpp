// The real executable on each kind of line a board hands it, with real peers:
// a serial device (one end of a socat pty pair), a pty in its cooked mode as
// standard input and output, a pty whose output the caller stopped, a telnet
// connection that carries a download, and keys that arrive together on each kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "doubles/case_name.h"
#include "doubles/eventually.h"
#include "doubles/monitor_peer.h"
#include "doubles/scripted_call.h"
#include "doubles/telnet_peer.h"
#include "doubles/temp_dir.h"
#include "doubles/test_text.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"
#include "platform/monitoring/monitor_protocol.h"
#include "platform/monitoring/node_socket.h"

namespace quorlin::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// Standard input, output and error on /dev/null, the line elsewhere.
void DetachStandardDescriptors() {
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, 0);
  dup2(devNull, 1);
  dup2(devNull, 2);
  close(devNull);
}

// ---- A serial device: one end of a pty pair that socat keeps, the caller on the other.

class SocatPtyPair {
 public:
  SocatPtyPair() {
    doorEnd = directory_ / "a";
    callerEnd = directory_ / "b";
    pid_ = fork();
    if (pid_ == 0) {
      DetachStandardDescriptors();
      execlp("socat", "socat", ("pty,raw,echo=0,link=" + doorEnd).c_str(),
             ("pty,raw,echo=0,link=" + callerEnd).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~SocatPtyPair() { Kill(); }
  bool Ready() {
    return Eventually([&] { return access(doorEnd.c_str(), F_OK) == 0 && access(callerEnd.c_str(), F_OK) == 0; });
  }
  // The caller's side drops: socat closes both masters.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string doorEnd;
  std::string callerEnd;

 private:
  TempDir directory_{"quorlin_socat_"};
  pid_t pid_ = -1;
};

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SerialLine, CallerDroppingTheLineEndsTheDoorWithStatusZero) {
  if (!HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  SocatPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  const int callerFd = open(pair.callerEnd.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(callerFd, 0);
  const std::string device = pair.doorEnd;
  DoorConnection door(directory.Path(), callerFd, [&] {
    DetachStandardDescriptors();
    setenv("FOSSIL_COM1", device.c_str(), 1);
  });
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("Hello down the wire")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  pair.Kill();
  EXPECT_EQ(door.Wait(), 0);
}

// ---- A pty in cooked mode as standard input and output, as stdio boards hand it.

std::string TermiosDifference(const termios& before, const termios& after) {
  std::string difference;
  if (before.c_iflag != after.c_iflag) difference += " c_iflag";
  if (before.c_oflag != after.c_oflag) difference += " c_oflag";
  if (before.c_cflag != after.c_cflag) difference += " c_cflag";
  if (before.c_lflag != after.c_lflag) difference += " c_lflag";
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) difference += " c_cc[" + std::to_string(i) + "]";
  }
  return difference;
}

// Starts the door with the pty's slave as its standard input and output, as a board
// that runs doors on a pty does; its controlling terminal with standard error on it,
// or with standard error on /dev/null.
std::function<void()> OnPty(int master, int slave, bool controlling) {
  return [master, slave, controlling] {
    if (controlling) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 2);
    } else {
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 2);
    }
    dup2(slave, 0);
    dup2(slave, 1);
    close(slave);
    close(master);
    unsetenv("FOSSIL_COM1");
  };
}

TEST(CookedPty, CallerGetsTheDoorsBytesExactlyAndTheModesComeBack) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  ASSERT_TRUE((cooked.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG));
  ASSERT_TRUE((cooked.c_iflag & ICRNL) && (cooked.c_oflag & OPOST) && (cooked.c_oflag & ONLCR));
  DoorConnection door(directory.Path(), master, OnPty(master, slave, true));
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("Cooked")) << door.received;
  // Ctrl-C is a key here, not a signal: the door takes it, shows nothing and goes on.
  ASSERT_TRUE(door.WaitUntilWaiting());
  const long sleeps = door.Sleeps();
  door.Send("\x03");
  ASSERT_TRUE(door.WaitUntilWaitingAgain(sleeps));
  ASSERT_TRUE(door.Type("!")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  door.Send("\r");
  ASSERT_TRUE(door.ReadUntil(" 2: ")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  door.Send("\r");
  ASSERT_TRUE(door.ReadUntil("<Q>uit: ")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  door.Send("s");
  ASSERT_TRUE(door.ReadUntil("(Y/n): ")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  door.Send("n");
  EXPECT_EQ(door.Wait(), 0);
  // The pty passes on what the door wrote last in its own time.
  door.ReadUntil("Thanks for using this Halcyron product!\r\n ");

  // Each key echoed once (by the door, not the pty too), CR LF left as it was sent,
  // and no ^C echoed back.
  EXPECT_EQ(door.From(" 1: "),
            " 1: Cooked!\r\n 2: \r\n\r\n<S>ave Message  <L>ist Message  <E>dit Message  <Q>uit: \r\n\r\n\r\n"
            "Saving your logoff message .... Done!\r\n"
            "Would you like to download the user activity log? (Y/n): \r\n\r\n\r\n"
            "Thanks for leaving your words for the callers who follow you.\r\n"
            "Thanks for using this Halcyron product!\r\n ");
  EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nCooked!\r\n"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(TermiosDifference(cooked, after), "");
  close(slave);
}

// A caller on a pty who stopped taking the door's output: the one terminate signal
// a board sends still ends the call, and the saved message is in the log.
TEST(StoppedPty, OneTerminateSignalEndsTheCallAndTheMessageIsLogged) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  DoorConnection door(directory.Path(), master, OnPty(master, slave, false));
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.SaveOneLine("Held up")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  // Output stopped as by the caller's XOFF: every byte the door writes now waits.
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  kill(door.Pid(), SIGTERM);
  EXPECT_EQ(door.Wait(), 0);
  tcflow(slave, TCOON);
  close(slave);
  EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nHeld up\r\n"), std::string::npos);
}

// A caller on a pty who stopped taking the door's output while the door waits for
// room to write: the sysop's F10 from the monitor ends the call at once, the end's
// own words are dropped, and the saved message is in the log.
TEST(StoppedPty, F10FromTheMonitorEndsTheWaitForRoomAtOnce) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  const SyslogListener systemLog(directory.Path() + "/log.sock");
  ASSERT_TRUE(systemLog.Bound());
  const std::string settings[] = {systemLog.Setting()};
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::function<void()> onPty = OnPty(master, slave, false);
  DoorConnection door(directory.Path(), master, [&] {
    for (const std::string& setting : settings) putenv(const_cast<char*>(setting.c_str()));
    onPty();
  });
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("Held up") && door.Answer("\r", " 2: ") && door.Answer("\r", "<Q>uit: ")) << door.received;
  ASSERT_TRUE(door.WaitUntilWaiting());
  // Output stopped as by the caller's XOFF; the save's pause then waits for room.
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  door.Send("s");
  ASSERT_TRUE(Eventually([&] { return directory.Exists("PLAIN.BUL"); }));
  ASSERT_TRUE(door.WaitUntilWaiting());
  MonitorPeer monitor(NodeSocketName(door.Pid()));
  ASSERT_TRUE(monitor.Connected());
  ASSERT_TRUE(monitor.Send(EncodeMessage(MonitorMessage::kAttach, "sysop")));
  ASSERT_NE(monitor.Receive(), "") << "the door serves its monitor while it waits for room";
  ASSERT_TRUE(monitor.Send(EncodeKey("\0\x44"s)));
  EXPECT_EQ(door.Wait(), 0);
  tcflow(slave, TCOON);
  close(slave);
  EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nHeld up\r\n"), std::string::npos);
  const std::vector<std::string> datagrams = systemLog.Datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_NE(datagrams[0].find(": Carol Jones; F10, the line took no more output ("), std::string::npos)
      << datagrams[0];
}

// ---- A telnet connection handed over as descriptor 3, a download through it.

// What a telnet client sends for its user's bytes: 255 doubled, CR as CR NUL, and
// now and then an option of its own, cut in two at the end of a block.
std::string ToTelnet(std::string_view bytes, int& blocks) {
  const bool even = blocks++ % 2 == 0;
  std::string out = even ? "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s : "\xfb\x18"s;
  for (const char c : bytes) {
    out += c;
    if (c == '\xff') out += '\xff';
    if (c == '\r') out += '\0';
  }
  return even ? out + "\xff" : out;
}

// Plays the caller's telnet client between the door and rz until rz ends; its
// exit status. fromDoor is what the door sent that the test has read already;
// doorSent gets all that arrives from the door meanwhile, as it came.
int ReceiveThroughTelnet(int door, const std::string& fromDoor, const std::string& directory,
                         std::string& doorSent) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t receiver = StartRz(ends[1], directory);
  close(ends[1]);
  const int rz = ends[0];
  TelnetReceiver client;
  int blocks = 0;
  std::string toRz = client.Take(fromDoor), toDoor;
  int status = -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kHungTestMs);
  while (Clock::now() < deadline) {
    int raw = 0;
    if (waitpid(receiver, &raw, WNOHANG) == receiver) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    pollfd watch[2] = {{door, short(POLLIN | (toDoor.empty() ? 0 : POLLOUT)), 0},
                       {rz, short(POLLIN | (toRz.empty() ? 0 : POLLOUT)), 0}};
    if (poll(watch, 2, 10) <= 0) continue;
    char block[8192];
    if (watch[0].revents & POLLIN) {
      const ssize_t count = recv(door, block, sizeof block, MSG_DONTWAIT);
      if (count > 0) {
        doorSent.append(block, size_t(count));
        toRz += client.Take(std::string_view(block, size_t(count)));
      }
    }
    if (watch[1].revents & POLLIN) {
      const ssize_t count = recv(rz, block, sizeof block, MSG_DONTWAIT);
      if (count > 0) toDoor += ToTelnet(std::string_view(block, size_t(count)), blocks);
    }
    for (auto [fd, pending] : {std::pair{door, &toDoor}, std::pair{rz, &toRz}}) {
      const ssize_t count = send(fd, pending->data(), pending->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (count > 0) pending->erase(0, size_t(count));
    }
  }
  if (status < 0) {
    kill(receiver, SIGKILL);
    waitpid(receiver, nullptr, 0);
  }
  close(rz);
  return status;
}

TEST(TelnetLine, DownloadReachesATelnetCallersReceiverWhole) {
  if (access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "lrzsz's rz is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  // Every byte value, and telnet commands as data: the door must double them out.
  std::string earlierLog = "earlier records\r\n\xff\xfb\x01\xff\xff\xfd\r\0\r\n"s;
  for (int round = 0; round < 8; ++round) {
    for (int value = 0; value < 256; ++value) earlierLog += char(value);
  }
  earlierLog += "\r\n";
  directory.Write("Quorlin.Log", earlierLog);
  std::filesystem::create_directory(directory.Path() + "/received");

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string path = std::filesystem::path(DSZ_EXE).parent_path().string() + ":/usr/bin:/bin";
  DoorConnection door(directory.Path(), ends[0], [&] {
    DetachStandardDescriptors();
    dup2(ends[1], 3);
    setenv("FOSSIL_COM1", "telnet:fd:3", 1);
    setenv("PATH", path.c_str(), 1);
  });
  close(ends[1]);
  // The client's answers to the board's WILL ECHO and WILL SGA come in first.
  door.Send("\xff\xfd\x01\xff\xfd\x03");
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("mine")) << door.received;
  for (const auto& [key, next] : {std::pair{"\r\0"s, " 2: "s}, {"\r\0"s, "<Q>uit: "s},
                                  {"s"s, "(Y/n): "s}, {"y"s, "Preparing ZModem Download of QUORLIN.LOG\r\n"s}}) {
    ASSERT_TRUE(door.WaitUntilWaiting());
    door.Send(key);
    ASSERT_TRUE(door.ReadUntil(next)) << ::testing::PrintToString(door.received);
  }
  std::string doorSent;
  EXPECT_EQ(ReceiveThroughTelnet(door.CallerDescriptor(), door.Unread(), directory.Path() + "/received", doorSent), 0);
  door.received += doorSent;
  ASSERT_TRUE(door.ReadUntil("Download Complete!")) << ::testing::PrintToString(door.Unread());
  EXPECT_EQ(door.Wait(), 0);

  std::vector<std::string> received;
  for (const auto& entry : std::filesystem::directory_iterator(directory.Path() + "/received")) {
    received.push_back(entry.path().filename());
  }
  ASSERT_EQ(received, std::vector<std::string>{"Quorlin.Log"});
  EXPECT_TRUE(directory.Read("received/Quorlin.Log") == earlierLog) << "the file arrived changed";
  const std::string log = directory.Read("Quorlin.Log");
  EXPECT_TRUE(log.substr(0, earlierLog.size()) == earlierLog);
  EXPECT_NE(log.find("\r\n\r\nmine\r\n", earlierLog.size()), std::string::npos);
}

// ---- Keys that arrive together, on every kind of line a board hands over ----------

enum class Handed { kStdioSocket, kDescriptor3Socket, kStdioPty, kTelnetDescriptor3 };

struct BurstCase {
  const char* name;
  Handed line;
};
void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.name; }

// The door on the line kind, the test holding the caller's end.
std::unique_ptr<DoorConnection> StartOn(Handed line, const std::string& directory) {
  if (line == Handed::kStdioSocket || line == Handed::kDescriptor3Socket) {
    return std::make_unique<DoorProcess>(directory, line == Handed::kDescriptor3Socket);
  }
  int ends[2] = {-1, -1};
  std::function<void()> setUp;
  if (line == Handed::kStdioPty) {
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return nullptr;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    setUp = OnPty(ends[0], ends[1], false);
  } else {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    setUp = [door = ends[1]] {
      DetachStandardDescriptors();
      dup2(door, 3);
      setenv("FOSSIL_COM1", "telnet:fd:3", 1);
    };
  }
  auto connection = std::make_unique<DoorConnection>(directory, ends[0], setUp);
  close(ends[1]);
  return connection;
}

class KeysTogether : public ::testing::TestWithParam<BurstCase> {};

// A paste, a line-mode client or one TCP segment: every key that arrives in one
// write is echoed in order and saved.
TEST_P(KeysTogether, AreAllEchoedAndSaved) {
  const BurstCase& c = GetParam();
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  std::unique_ptr<DoorConnection> door = StartOn(c.line, directory.Path());
  ASSERT_TRUE(door);
  const bool telnet = c.line == Handed::kTelnetDescriptor3;
  const std::string enter = telnet ? "\r\0"s : "\r"s;
  ASSERT_TRUE(door->ReadUntil(" 1: ")) << door->received;
  ASSERT_TRUE(door->WaitUntilWaiting());
  door->Send("Pasted at once," + enter);
  ASSERT_TRUE(door->ReadUntil("Pasted at once,\r\n 2: ")) << Visible(door->received);
  door->Send("then a second line" + enter + enter);
  ASSERT_TRUE(door->ReadUntil("then a second line\r\n 3: \r\n")) << Visible(door->received);
  ASSERT_TRUE(door->ReadUntil("<Q>uit: ")) << Visible(door->received);
  ASSERT_TRUE(door->Answer("s", "(Y/n): ")) << Visible(door->received);
  // Ended as a board ends a call, which spares the test the farewell's pause.
  ASSERT_TRUE(door->WaitUntilWaiting());
  kill(door->Pid(), SIGTERM);
  EXPECT_EQ(door->Wait(), 0);
  EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nPasted at once,\r\nthen a second line\r\n"),
            std::string::npos)
      << Visible(directory.Read("Quorlin.Log"));
}

INSTANTIATE_TEST_SUITE_P(Lines, KeysTogether,
                         ::testing::Values(BurstCase{"StdioSocket", Handed::kStdioSocket},
                                           BurstCase{"Descriptor3Socket", Handed::kDescriptor3Socket},
                                           BurstCase{"StdioPty", Handed::kStdioPty},
                                           BurstCase{"TelnetOnDescriptor3", Handed::kTelnetDescriptor3}),
                         CaseName());

}  // namespace
}  // namespace quorlin::testing
