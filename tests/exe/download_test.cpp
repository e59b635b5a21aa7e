// A caller with a real ZModem receiver downloads the activity log through the door.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "doubles/eventually.h"
#include "doubles/process_state.h"
#include "doubles/scripted_call.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"

namespace quorlin::testing {
namespace {

std::string BuildDirectory() { return std::filesystem::path(DSZ_EXE).parent_path(); }

// The door's environment for a download: the dsz built here first on the PATH, and
// the call record sent to the test's listener.
std::vector<std::string> DownloadEnvironment(const SyslogListener& listener) {
  return {"PATH=" + BuildDirectory() + ":/usr/bin:/bin", listener.Setting()};
}

// The caller saves a line and takes the log: true once the door starts the sender.
bool SaveAndAskForTheLog(DoorProcess& door) {
  return door.ReadUntil(" 1: ") && door.SaveOneLine("mine") &&
         door.Answer("y", "Preparing ZModem Download of QUORLIN.LOG\r\n");
}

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
  directory.WriteCallFiles("COM1", "0");
  std::string earlierLog = "earlier records\r\n";
  for (int value = 0; value < 256; ++value) earlierLog += char(value);
  earlierLog += "\r\n";
  directory.Write("Quorlin.Log", earlierLog);
  const std::filesystem::path received = directory.Path() + "/received";
  std::filesystem::create_directory(received);

  const SyslogListener listener(directory.Path() + "/log.sock");
  ASSERT_TRUE(listener.Bound());

  DoorProcess door(directory.Path(), false, DownloadEnvironment(listener));
  ASSERT_TRUE(SaveAndAskForTheLog(door)) << door.received;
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

// The download command's shell and, below it, lrzsz's sender, once the sender runs.
std::vector<pid_t> SenderProcesses(pid_t door) {
  for (const pid_t shell : ChildPids(door)) {
    for (const pid_t sender : ChildPids(shell)) {
      if (CommandOf(sender) == "sz" || CommandOf(sender) == "lsz") return {shell, sender};
    }
  }
  return {};
}

enum class Leaving { kCallerHangsUp, kHangupSignal, kTerminateSignal, kDoorKilled };

// The caller leaves while a real sender waits for a receiver that never answers: the
// caller's end of the line closes, or the board keeps it open and signals the door.
// The sender is ended, nothing of the download command is left, and the door ends;
// killed, the door takes the sender with it.
TEST(Download, SenderEndsWhenTheCallerLeavesOrTheDoorIsKilled) {
  if (access("/usr/bin/sz", X_OK) != 0) GTEST_SKIP() << "lrzsz's sz is not installed";
  struct Case {
    const char* name;
    Leaving leaving;
    int doorStatus;
  } cases[] = {
      {"the caller hangs up", Leaving::kCallerHangsUp, 0},
      {"SIGHUP", Leaving::kHangupSignal, 0},
      {"SIGTERM", Leaving::kTerminateSignal, 0},
      {"SIGKILL of the door", Leaving::kDoorKilled, 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    directory.WriteCallFiles("COM1", "0");
    directory.Write("Quorlin.Log", "earlier records\r\n");
    const SyslogListener listener(directory.Path() + "/log.sock");
    ASSERT_TRUE(listener.Bound());
    DoorProcess door(directory.Path(), false, DownloadEnvironment(listener));
    ASSERT_TRUE(SaveAndAskForTheLog(door)) << door.received;
    std::vector<pid_t> sender;
    ASSERT_TRUE(Eventually([&] { return !(sender = SenderProcesses(door.Pid())).empty(); })) << "no sender ran";
    switch (c.leaving) {
      case Leaving::kCallerHangsUp: door.HangUp(); break;
      case Leaving::kHangupSignal: kill(door.Pid(), SIGHUP); break;
      case Leaving::kTerminateSignal: kill(door.Pid(), SIGTERM); break;
      case Leaving::kDoorKilled: kill(door.Pid(), SIGKILL); break;
    }
    EXPECT_EQ(door.Wait(10000), c.doorStatus);
    for (const pid_t pid : sender) EXPECT_TRUE(Eventually([&] { return ProcessEnded(pid); })) << CommandOf(pid);
    if (c.leaving == Leaving::kDoorKilled) continue;
    EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nmine\r\n"), std::string::npos);
    const std::vector<std::string> datagrams = listener.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string end = c.leaving == Leaving::kTerminateSignal ? "signal SIGTERM" : "lost carrier";
    EXPECT_NE(datagrams[0].find("; " + end + "; message saved, 1 line; download failed, caller left, sender exit status "),
              std::string::npos)
        << datagrams[0];
  }
}

}  // namespace
}  // namespace quorlin::testing
