// A caller with a real ZModem receiver downloads the activity log through the door.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

#include "doubles/scripted_call.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"

namespace quorlin::testing {
namespace {

std::string BuildDirectory() { return std::filesystem::path(DSZ_EXE).parent_path(); }

// Runs rz on the caller's end of the line until it ends (it gives up by itself).
int ReceiveWithRz(int line, const std::string& directory) {
  const pid_t receiver = StartRz(line, directory);
  int status = 0;
  if (waitpid(receiver, &status, 0) != receiver) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Download, CallerReceivesTheLogAsItWasBeforeTheirRecord) {
  if (access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "lrzsz's rz is not installed";
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  std::string earlierLog = "earlier records\r\n";
  for (int value = 0; value < 256; ++value) earlierLog += char(value);
  earlierLog += "\r\n";
  directory.Write("Quorlin.Log", earlierLog);
  const std::filesystem::path received = directory.Path() + "/received";
  std::filesystem::create_directory(received);

  const SyslogListener listener(directory.Path() + "/log.sock");
  ASSERT_TRUE(listener.Bound());

  DoorProcess door(directory.Path(), false, {"PATH=" + BuildDirectory() + ":/usr/bin:/bin", listener.Setting()});
  ASSERT_TRUE(door.ReadUntil(" 1: "));
  ASSERT_TRUE(door.SaveOneLine("mine")) << door.received;
  ASSERT_TRUE(door.Answer("y", "Preparing ZModem Download of QUORLIN.LOG\r\n"));
  const size_t beforeTransfer = door.received.size();
  EXPECT_EQ(ReceiveWithRz(door.CallerDescriptor(), received), 0);
  EXPECT_EQ(door.Wait(), 0);
  // rz may read on past the transfer's end and take what the door wrote next, so
  // the door's verdict is read from its call record; what reaches the test is checked
  // as far as it goes.
  const std::string after = door.received.substr(beforeTransfer);
  EXPECT_EQ(after.find("NOT completed"), std::string::npos) << after;
  const std::vector<std::string> datagrams = listener.Datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_NE(datagrams[0].find("; farewell; message saved, 1 line; download complete, sender exit status 0; "),
            std::string::npos)
      << datagrams[0];

  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(received)) file = entry.path().filename();
  ASSERT_FALSE(file.empty()) << "nothing was received";
  EXPECT_EQ(directory.Read("received/" + file), earlierLog);
  const std::string log = directory.Read("Quorlin.Log");
  EXPECT_EQ(log.substr(0, earlierLog.size()), earlierLog);
  EXPECT_NE(log.find("\r\n\r\nmine\r\n", earlierLog.size()), std::string::npos);
}

}  // namespace
}  // namespace quorlin::testing
