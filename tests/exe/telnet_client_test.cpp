// The real executable on a TCP connection from a real telnet client, driven in
// tmux: negotiated as boards do before the door takes the socket over, or handed
// to the door bare, as inetd or socat do, with the door the only telnet server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "doubles/scripted_call.h"
#include "exe/door_process.h"
#include "exe/tcp_listener.h"
#include "exe/tmux_session.h"

namespace quorlin::testing {
namespace {

// The door with the connection on descriptor 3, as a telnet board starts it.
class TelnetDoor : public DoorConnection {
 public:
  TelnetDoor(const std::string& directory, int connection)
      : DoorConnection(directory, -1, [connection] {
          const int devNull = open("/dev/null", O_RDWR);
          dup2(devNull, 0);
          dup2(devNull, 1);
          dup2(devNull, 2);
          dup2(connection, 3);
          setenv("FOSSIL_COM1", "telnet:fd:3", 1);
        }) {}
};

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether a board negotiated with the client before it handed the door the socket.
class TelnetClient : public ::testing::TestWithParam<bool> {};

TEST_P(TelnetClient, TypedMessageIsEchoedOnceAndReachesTheLogFreeOfTelnetBytes) {
  const bool boardNegotiated = GetParam();
  if (!HaveProgram("telnet") || !HaveProgram("tmux")) GTEST_SKIP() << "telnet or tmux is not installed";
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  TmuxSession tmux("telnet 127.0.0.1 " + std::to_string(listener.Port()) + "; sleep 30", "telnet");
  const int connection = listener.Accept();
  ASSERT_GE(connection, 0) << tmux.Pane();
  if (boardNegotiated) {
    // The board's own negotiation: the client answers DO ECHO and DO SGA, and those
    // answers reach the door, not the board.
    const std::string negotiation = "\xff\xfb\x01\xff\xfb\x03";
    ASSERT_EQ(send(connection, negotiation.data(), negotiation.size(), MSG_NOSIGNAL), ssize_t(negotiation.size()));
  }
  TelnetDoor door(directory.Path(), connection);
  close(connection);

  ASSERT_TRUE(tmux.WaitFor(" 1: ")) << tmux.Pane();
  // The door's offers put the client in character mode without local echo: each key
  // below leaves at once and shows once, or the pane would never read as expected.
  ASSERT_TRUE(Eventually([&] { return !tmux.ReadsByLines(); })) << tmux.Pane();
  const std::string message = "Typed at a telnet client, key by key: 42 & 100% done";
  for (const char key : message) {
    ASSERT_TRUE(door.WaitUntilWaiting());
    const long sleeps = door.Sleeps();
    tmux.Literal(std::string(1, key));
    ASSERT_TRUE(door.WaitUntilWaitingAgain(sleeps)) << "the client held back " << key;
  }
  ASSERT_TRUE(tmux.WaitFor(" 1: " + message)) << tmux.Pane();
  // Enter leaves the client as CR NUL.
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor(" 2: ")) << tmux.Pane();
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("<Q>uit: ")) << tmux.Pane();
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Literal("s");
  ASSERT_TRUE(tmux.WaitFor("(Y/n): ")) << tmux.Pane();
  // The client's own command line sends "are you there" (IAC AYT). Any byte of it
  // taken as a key would answer with the question again.
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Keys("C-]");
  ASSERT_TRUE(tmux.WaitFor("telnet> ")) << tmux.Pane();
  // The client reads its command by lines now; it takes keys one by one again after.
  ASSERT_TRUE(tmux.ReadsByLines());
  tmux.Literal("send ayt");
  tmux.Keys("Enter");
  // Keys typed before the client is back from its command line could be lost.
  ASSERT_TRUE(Eventually([&] { return !tmux.ReadsByLines(); })) << tmux.Pane();
  ASSERT_TRUE(door.WaitUntilWaiting());
  tmux.Literal("n");
  EXPECT_EQ(door.Wait(), 0);
  ASSERT_TRUE(tmux.WaitFor("Connection closed by foreign host.")) << tmux.Pane();
  const std::string shown = tmux.History();
  const std::string offer = "Would you like to download the user activity log? (Y/n):";
  const size_t asked = shown.find(offer);
  ASSERT_NE(asked, std::string::npos) << shown;
  EXPECT_EQ(shown.find(offer, asked + 1), std::string::npos) << shown;

  // The record after its date line, and nothing of the telnet framing anywhere:
  // no 255, no NUL from CR NUL, no LF but the log's own CR LF.
  const std::string log = directory.Read("Quorlin.Log");
  const size_t from = log.rfind("From: ");
  ASSERT_NE(from, std::string::npos) << ::testing::PrintToString(log);
  EXPECT_EQ(log.substr(from),
            "From: Carol Jones\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\n" + message + "\r\n");
  EXPECT_EQ(log.find('\xff'), std::string::npos);
  EXPECT_EQ(log.find('\0'), std::string::npos);
  for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && log[at - 1] == '\r') << "bare LF at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Listeners, TelnetClient, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& boardNegotiates) {
                           return boardNegotiates.param ? "BoardNegotiatedFirst" : "BareListener";
                         });

}  // namespace
}  // namespace quorlin::testing
