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

#include "doubles/other_user.h"
#include "doubles/scripted_call.h"
#include "doubles/temp_dir.h"
#include "doubles/test_text.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"

namespace quorlin::testing {
namespace {

// Where the door's standard error goes in a case.
enum class StandardError { kNowhere, kFile, kCallerLine };

TEST(CallRecordExe, EachCallsLineReachesTheSyslogSocketAndAConfigurationErrorStandardErrorToo) {
  const auto bulletinIsADirectory = [](DoorDirectory&) {};
  // Once the call runs (a bulletin spoilt before is found at the start), the bulletin
  // becomes a directory, in the door directory that is the test's too.
  const auto saveMeetsTheError = [](DoorProcess& door) {
    ASSERT_EQ(mkdir("ANSI.BUL", 0755), 0);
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
    directory.WriteCallFiles("COM1", "0");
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
    directory.WriteCallFiles("COM1", "0");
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

// inetd hands the door its connection on every descriptor, and the sysop's command
// line names it with -l; a COM0 drop file makes the call local all the same. The door
// says so in its record, and on standard error where that is not the listener's
// connection (here a file); the connection itself is sent nothing.
TEST(CallRecordExe, ALocalCallSaysTheLineOptionIsNotUsedWhereStandardErrorIsNotThatLine) {
  for (const bool errorToAFile : {true, false}) {
    SCOPED_TRACE(errorToAFile ? "standard error in a file" : "standard error on the connection");
    DoorDirectory directory;
    directory.WriteCallFiles("COM0", "0");
    const SyslogListener listener(directory.Path() + "/log.sock");
    ASSERT_TRUE(listener.Bound());
    const std::string errorPath = directory.Path() + "/stderr.txt";
    DoorProcess door(directory.Path(), false, {listener.Setting()}, [&] {
      dup2(errorToAFile ? open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : STDOUT_FILENO, STDERR_FILENO);
    }, {"-l", "telnet:stdio"});
    ASSERT_TRUE(door.WaitUntilWaiting());
    kill(door.Pid(), SIGTERM);
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.received, "") << "nothing reaches the connection";
    const std::vector<std::string> datagrams = listener.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_TRUE(datagrams[0].ends_with("; local call: the line option is not used")) << datagrams[0];
    std::ifstream written(errorPath);
    const std::string standardError((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(standardError, errorToAFile ? "quorlin: local call: the line option is not used\n" : "");
  }
}

// A door directory, or a bulletins' directory, the door's user cannot write in: the
// configuration error comes before the greeting, and the record names the file and the
// directory by their absolute paths. Run as another user where the tests run as root.
TEST(CallRecordExe, ADirectoryTheDoorCannotWriteInStopsTheCallBeforeTheGreeting) {
  struct Case {
    const char* name;
    bool bulletinsApart;  // the bulletins in a directory of their own, which is closed
  } cases[] = {{"a read-only door directory", false}, {"a read-only bulletins' directory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    std::vector<std::string> control = DoorDirectory::DefaultControlLines();
    if (c.bulletinsApart) {
      control[2] = "bulletins/ANSI.BUL";
      control[3] = "bulletins/PLAIN.BUL";
      ASSERT_EQ(mkdir((directory.Path() + "/bulletins").c_str(), 0755), 0);
      directory.Write("bulletins/ANSI.BUL", "old");
      directory.Write("bulletins/PLAIN.BUL", "old");
    }
    directory.WriteControlFile(control);
    directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
    const std::string closed = directory.Path() + (c.bulletinsApart ? "/bulletins" : "");
    if (CanBecomeOtherUser()) {
      // Root owns the closed directory; the other user owns the rest it writes.
      ASSERT_EQ(chmod(directory.Path().c_str(), 0755), 0);
      if (c.bulletinsApart) {
        for (const char* owned : {"", "/bulletins/ANSI.BUL", "/bulletins/PLAIN.BUL"}) {
          GiveToOtherUser(directory.Path() + owned);
        }
      }
    } else {
      ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    }
    // Outside the door directory, in a directory of the test's own: a fixed name beside
    // it would be another checkout's too, whose run of this test truncates or removes it.
    const TempDir errorDirectory("quorlin-stderr-");
    const std::string errorPath = errorDirectory / "stderr";
    DoorProcess door(directory.Path(), false, {"QUORLIN_SYSLOG_SOCKET=/nonexistent/log"}, [&] {
      dup2(open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      if (CanBecomeOtherUser() && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(3);
    });
    ASSERT_TRUE(door.ReadUntil("Press [ENTER] to continue.")) << Visible(door.received);
    EXPECT_EQ(door.received.find("Quorlin Version"), std::string::npos) << "no greeting: " << Visible(door.received);
    // A key first: a lone ENTER in the door's first second would be taken for the board's.
    ASSERT_TRUE(door.WaitUntilWaiting());
    const long sleeps = door.Sleeps();
    door.Send("x");
    ASSERT_TRUE(door.WaitUntilWaitingAgain(sleeps));
    door.Send("\r");
    EXPECT_EQ(door.Wait(), 0);
    std::ifstream written(errorPath);
    const std::string standardError((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(standardError.find("; configuration error: cannot replace " + closed +
                                 "/ANSI.BUL: cannot write in its directory " + closed + ": Permission denied; "
                                 "no message; no download;"),
              std::string::npos)
        << standardError;
  }
}

}  // namespace
}  // namespace quorlin::testing
