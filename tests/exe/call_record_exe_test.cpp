// The real door's call record reaches a private syslog socket.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>

#include "doubles/scripted_call.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"

namespace quorlin::testing {
namespace {

// Where the door's standard error goes in a case.
enum class StandardError { kNowhere, kFile, kCallerLine };

TEST(CallRecordExe, EachCallsLineReachesTheSyslogSocketAndAConfigurationErrorStandardErrorToo) {
  const auto bulletinIsADirectory = [](DoorDirectory& directory) {
    ASSERT_EQ(mkdir((directory.Path() + "/ANSI.BUL").c_str(), 0755), 0);
  };
  const auto saveMeetsTheError = [](DoorProcess& door) {
    ASSERT_TRUE(door.Type("mine") && door.Answer("\r", " 2: ") && door.Answer("\r", "<Q>uit: ") &&
                door.Answer("s", "Press [ENTER] to continue."))
        << door.received;
    door.Answer("\r", "");
  };
  const std::string bulletinFailed =
      "configuration error: cannot replace ANSI.BUL: Is a directory; message not saved, 1 line lost; "
      "no download";
  struct Case {
    const char* name;
    StandardError standardError;
    std::function<void(DoorDirectory&)> arrange;
    std::function<void(DoorProcess&)> call;
    int priority;      // user facility: 14 informational, 11 error
    std::string said;  // after "node <directory>: Carol Jones; ", up to the minutes
  } cases[] = {
      // The caller leaves at the farewell's pause.
      {"a download that failed", StandardError::kNowhere, [](DoorDirectory&) {},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.SaveOneLine("mine")) << door.received;
         ASSERT_TRUE(door.Answer("y", "Preparing ZModem Download of QUORLIN.LOG\r\n\x0c" "Download NOT completed!"))
             << door.received;
         ASSERT_TRUE(door.ReadUntil("who follow you.")) << door.received;
         door.HangUp();
       },
       14, "lost carrier; message saved, 1 line; download failed, sender exit status 4"},
      {"SIGTERM", StandardError::kNowhere, [](DoorDirectory&) {},
       [](DoorProcess& door) { kill(door.Pid(), SIGTERM); }, 14, "signal SIGTERM; no message; no download"},
      {"a bulletin that cannot be replaced, standard error in a file", StandardError::kFile, bulletinIsADirectory,
       saveMeetsTheError, 11, bulletinFailed},
      {"a bulletin that cannot be replaced, standard error on the caller's line", StandardError::kCallerLine,
       bulletinIsADirectory, saveMeetsTheError, 11, bulletinFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    directory.WriteControlFile(DoorDirectory::DefaultControlLines());
    directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    directory.Write("Quorlin.Log", "earlier records\r\n");
    ASSERT_EQ(mkdir((directory.Path() + "/bin").c_str(), 0755), 0);
    directory.Write("bin/dsz", "#!/bin/sh\nexit 4\n");
    ASSERT_EQ(chmod((directory.Path() + "/bin/dsz").c_str(), 0755), 0);
    c.arrange(directory);
    const SyslogListener listener(directory.Path() + "/log.sock");
    ASSERT_TRUE(listener.Bound());
    const std::string errorPath = directory.Path() + "/stderr.txt";

    DoorProcess door(directory.Path(), false,
                     {"PATH=" + directory.Path() + "/bin:/usr/bin:/bin", listener.Setting()},
                     [&] {
                       if (c.standardError == StandardError::kFile) {
                         const int file = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                         dup2(file, STDERR_FILENO);
                       } else if (c.standardError == StandardError::kCallerLine) {
                         dup2(STDOUT_FILENO, STDERR_FILENO);
                       }
                     });
    ASSERT_TRUE(door.ReadUntil(" 1: "));
    c.call(door);
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.received.find("Download Complete!"), std::string::npos);
    EXPECT_EQ(door.received.find("node "), std::string::npos) << "nothing of the record reaches the caller";

    const std::vector<std::string> datagrams = listener.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    // The priority, the stamp, the ident and the pid, as syslog(3) sends them.
    const std::regex form(R"(<(\d+)>[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d quorlin\[(\d+)\]: (.*))");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(datagrams[0], parts, form)) << datagrams[0];
    EXPECT_EQ(parts[1].str(), std::to_string(c.priority));
    EXPECT_EQ(parts[2].str(), std::to_string(door.Pid()));
    // The wall clock may pass a minute's end during the call.
    const std::string line = parts[3].str();
    const std::string said = "node " + directory.Path() + ": Carol Jones; " + c.said;
    EXPECT_TRUE(line == said + "; 0 minutes" || line == said + "; 1 minute") << line;
    std::ifstream written(errorPath);
    const std::string standardError((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(standardError, c.standardError == StandardError::kFile ? "quorlin: " + line + "\n" : "");
  }
}

// A log daemon that has stopped reading, or none at all: the caller's line is closed
// after the door's closing words whatever the log does, the door ends, and the
// record, which no log took, is in standard error (here a board's log file).
TEST(CallRecordExe, ALogThatNeverReadsOrIsMissingHoldsNoOneAndTheRecordGoesToStandardError) {
  struct Case {
    const char* name;
    bool logSocket;  // bound and never read, its queue full; else nothing at the path
  } cases[] = {{"a log that never reads", true}, {"no log socket", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    directory.WriteControlFile(DoorDirectory::DefaultControlLines());
    directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    const std::string socketPath = directory.Path() + "/log.sock";
    std::unique_ptr<SyslogListener> listener;
    if (c.logSocket) {
      listener = std::make_unique<SyslogListener>(socketPath);
      ASSERT_TRUE(listener->Bound());
      ASSERT_TRUE(FillDatagramQueue(socketPath));
    }
    const std::string errorPath = directory.Path() + "/stderr.txt";
    DoorProcess door(directory.Path(), false, {"QUORLIN_SYSLOG_SOCKET=" + socketPath}, [&] {
      dup2(open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    });
    ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
    ASSERT_TRUE(door.Type("mine")) << door.received;
    kill(door.Pid(), SIGTERM);  // the board ends the call: the door's own closing follows
    EXPECT_TRUE(door.ReadUntilClosed()) << "the caller's line stays open";
    EXPECT_NE(door.received.find("Now returning to Test Board..."), std::string::npos) << door.received;
    EXPECT_EQ(door.Wait(), 0);
    std::ifstream written(errorPath);
    const std::string standardError((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    const std::string said = "quorlin: node " + directory.Path() + ": Carol Jones; signal SIGTERM; message not saved, "
                             "1 line lost; no download; ";
    EXPECT_TRUE(standardError == said + "0 minutes\n" || standardError == said + "1 minute\n") << standardError;
  }
}

}  // namespace
}  // namespace quorlin::testing
