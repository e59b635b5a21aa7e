// The real door's call record reaches a syslog socket: a private one, named through
// the test hook QUORLIN_SYSLOG_SOCKET, so no syslog daemon is needed.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <regex>

#include "doubles/scripted_call.h"
#include "exe/door_process.h"
#include "platform/posix/unique_fd.h"

namespace quorlin::testing {
namespace {

// A datagram socket bound where the door is told to send its record.
UniqueFd BindListener(const std::string& path) {
  UniqueFd listener(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd(-1);
  return listener;
}

std::vector<std::string> ReceivedDatagrams(int listener) {
  std::vector<std::string> datagrams;
  pollfd ready{listener, POLLIN, 0};
  while (poll(&ready, 1, 0) == 1) {
    char block[2048];
    const ssize_t count = recv(listener, block, sizeof block, 0);
    if (count <= 0) break;
    datagrams.emplace_back(block, size_t(count));
  }
  return datagrams;
}

TEST(CallRecordExe, AFailedDownloadIsToldAndTheCallsLineReachesTheSyslogSocket) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  directory.Write("Quorlin.Log", "earlier records\r\n");
  ASSERT_EQ(mkdir((directory.Path() + "/bin").c_str(), 0755), 0);
  directory.Write("bin/dsz", "#!/bin/sh\nexit 4\n");
  ASSERT_EQ(chmod((directory.Path() + "/bin/dsz").c_str(), 0755), 0);
  const std::string socketPath = directory.Path() + "/log.sock";
  const UniqueFd listener = BindListener(socketPath);
  ASSERT_TRUE(listener) << socketPath;

  DoorProcess door(directory.Path(), false,
                   {"PATH=" + directory.Path() + "/bin:/usr/bin:/bin", "QUORLIN_SYSLOG_SOCKET=" + socketPath});
  ASSERT_TRUE(door.ReadUntil(" 1: "));
  ASSERT_TRUE(door.SaveOneLine("mine")) << door.received;
  ASSERT_TRUE(door.Answer("y", "Preparing ZModem Download of QUORLIN.LOG\r\n\x0c" "Download NOT completed!"))
      << door.received;
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.received.find("Download Complete!"), std::string::npos);

  const std::vector<std::string> datagrams = ReceivedDatagrams(listener.Get());
  ASSERT_EQ(datagrams.size(), 1u);
  // User facility, informational: priority 14; then the stamp, the ident and the pid.
  const std::regex form(R"(<14>[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d quorlin\[(\d+)\]: (.*))");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(datagrams[0], parts, form)) << datagrams[0];
  EXPECT_EQ(parts[1].str(), std::to_string(door.Pid()));
  EXPECT_EQ(parts[2].str(), "node " + directory.Path() +
                                ": Carol Jones; farewell; message saved, 1 line; download failed, sender exit "
                                "status 4; 0 minutes");
}

}  // namespace
}  // namespace quorlin::testing
