// The call record's way to the system log: syslog(3)'s form on the log's socket,
// never a wait beyond the bound, and a clear "not taken" when no log takes it.
#include "platform/logging/system_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "doubles/temp_dir.h"
#include "platform/posix/unique_fd.h"

namespace quorlin {
namespace {

using testing::TempDir;

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

UniqueFd BoundSocket(const std::string& path, int type) {
  UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  const sockaddr_un address = AddressOf(path);
  if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) socket.Reset();
  return socket;
}

// What waits on the socket, without waiting.
std::string Received(int socket) {
  char block[4096];
  const ssize_t count = recv(socket, block, sizeof block, MSG_DONTWAIT);
  return count > 0 ? std::string(block, size_t(count)) : "";
}

// Fills the queue of a datagram socket that nobody reads, as a log daemon that has
// stopped leaves it.
void FillQueue(const std::string& path) {
  UniqueFd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const sockaddr_un address = AddressOf(path);
  ASSERT_EQ(connect(sender.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string filler(512, 'x');
  while (send(sender.Get(), filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
}

const std::regex kSyslogForm(R"(<(\d+)>[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d quorlin\[(\d+)\]: (.*))");

TEST(SystemLog, EachLineGoesAsSyslogSendsItOnADatagramOrAStreamSocket) {
  TempDir scratch;
  const UniqueFd datagrams = BoundSocket(scratch / "dgram.sock", SOCK_DGRAM);
  ASSERT_TRUE(datagrams);
  SystemSyslog log(scratch / "dgram.sock", SystemSyslog::kSendBoundMs);
  struct Case {
    SystemLog::Severity severity;
    const char* priority;  // facility user with info or err
  } cases[] = {{SystemLog::Severity::kInfo, "14"}, {SystemLog::Severity::kError, "11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    ASSERT_TRUE(log.Record(c.severity, "node 3: Carol Jones; farewell"));
    const std::string sent = Received(datagrams.Get());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(sent, parts, kSyslogForm)) << sent;
    EXPECT_EQ(parts[1].str(), c.priority);
    EXPECT_EQ(parts[2].str(), std::to_string(getpid()));
    EXPECT_EQ(parts[3].str(), "node 3: Carol Jones; farewell");
  }

  // A daemon that listens on a stream socket gets each message ended by a NUL.
  const UniqueFd listener = BoundSocket(scratch / "stream.sock", SOCK_STREAM);
  ASSERT_TRUE(listener);
  ASSERT_EQ(listen(listener.Get(), 4), 0);
  ASSERT_TRUE(SystemSyslog(scratch / "stream.sock", SystemSyslog::kSendBoundMs)
                  .Record(SystemLog::Severity::kInfo, "node 4: Sam; farewell"));
  const UniqueFd connection(accept(listener.Get(), nullptr, nullptr));
  const std::string streamed = Received(connection.Get());
  ASSERT_TRUE(streamed.ends_with(std::string("]: node 4: Sam; farewell") + '\0')) << streamed;
}

TEST(SystemLog, ALogThatIsMissingRefusesOrStaysFullTakesNothingAndHoldsNoOneUp) {
  TempDir scratch;
  const UniqueFd full = BoundSocket(scratch / "full.sock", SOCK_DGRAM);
  ASSERT_TRUE(full);
  FillQueue(scratch / "full.sock");
  {
    const UniqueFd gone = BoundSocket(scratch / "gone.sock", SOCK_DGRAM);  // its file stays, nobody reads
  }
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"no socket (a machine without /dev/log)", scratch / "missing.sock"},
      {"a socket nobody has open", scratch / "gone.sock"},
      {"a path too long for a socket", scratch / std::string(200, 'n')},
      // A bound of 0: the first look finds no room, and the send gives up at once.
      {"a queue that stays full", scratch / "full.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SystemSyslog(c.path, 0).Record(SystemLog::Severity::kInfo, "node 3: Carol Jones; farewell"));
  }
}

// Runs body in a child with standard input, output and error as arranged there; its
// result is the child's. A child that hangs is ended after a while, and fails.
bool InChild(const std::function<void()>& arrange, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    arrange();
    _exit(body() ? 1 : 0);
  }
  int status = 0;
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 10000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    usleep(1000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SystemLog, StandardErrorIsTakenForTheCallersLineOnlyWhenItIsATerminalOrSocketOnStdioToo) {
  TempDir scratch;
  const std::string file = scratch / "errors";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool mayBeCallersLine;
  } cases[] = {
      {"a socket on every descriptor (inetd)",
       [] {
         int pair[2];
         socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
         for (int descriptor : {0, 1, 2}) dup2(pair[0], descriptor);
       },
       true},
      {"a pty on every descriptor (a board's STDIO door)",
       [] {
         int master = -1, slave = -1;
         openpty(&master, &slave, nullptr, nullptr, nullptr);
         for (int descriptor : {0, 1, 2}) dup2(slave, descriptor);
       },
       true},
      {"a file (a board's log)",
       [&] { dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2); }, false},
      {"the pipe of standard output (2>&1 | cat)",
       [] {
         int pipeEnds[2];
         if (pipe(pipeEnds) != 0) _exit(2);
         dup2(pipeEnds[1], 1);
         dup2(pipeEnds[1], 2);
       },
       false},
      {"a terminal of its own, the caller on a socket",
       [] {
         int pair[2], master = -1, slave = -1;
         socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
         openpty(&master, &slave, nullptr, nullptr, nullptr);
         dup2(pair[0], 0);
         dup2(pair[0], 1);
         dup2(slave, 2);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InChild(c.arrange, StandardErrorIsStdioTerminalOrSocket), c.mayBeCallersLine);
  }
}

TEST(SystemLog, StandardErrorThatNobodyReadsHoldsTheDoorNoLongerThanTheBound) {
  // Standard error on a pipe that is full and never read: the line is given up.
  const bool returned = InChild(
      [] {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) _exit(2);
        fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (write(pipeEnds[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(pipeEnds[1], F_SETFL, 0);
        dup2(pipeEnds[1], 2);
      },
      [] {
        SystemSyslog(std::string("/nonexistent/log"), 0).WriteStandardError("quorlin: node 3: Carol Jones; farewell");
        return true;
      });
  EXPECT_TRUE(returned);

  TempDir scratch;
  const std::string file = scratch / "errors";
  EXPECT_TRUE(InChild([&] { dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2); },
                      [] {
                        SystemSyslog(std::string("/nonexistent/log"), 0).WriteStandardError("quorlin: a line");
                        return true;
                      }));
  EXPECT_EQ(testing::ReadFile(file), "quorlin: a line\n");
}

}  // namespace
}  // namespace quorlin
