// The real executable, started as a board starts it, with a caller on a socketpair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "exe/door_clock.h"
#include "exe/door_process.h"
#include "exe/syslog_listener.h"
#include "exe/tcp_listener.h"

namespace quorlin::testing {
namespace {

// The status of a command line the door cannot follow (sysexits.h's EX_USAGE).
constexpr int kExitCommandLine = 64;

TEST(DoorExecutable, CallerTypesAndSavesAWholeMessageOverStdio) {
  DoorDirectory directory;
  directory.WriteCallFiles("COM1", "0");
  DoorProcess door(directory.Path());
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("Greetings from the test line, where every key is echoed at once to mee")) << door.received;
  ASSERT_TRUE(door.Answer("!", " 2: mee!")) << door.received;
  ASSERT_TRUE(door.Answer("\r", " 3: "));
  ASSERT_TRUE(door.Answer("\r", "<Q>uit: "));
  // Each pause lasts its time on the door's clock: a second after " Done!", two at
  // the farewell.
  door.WaitUntilWaiting();
  const DoorClockWatch saving;
  door.Send("s");
  ASSERT_TRUE(door.ReadUntil(" Done!"));
  ASSERT_TRUE(door.ReadUntil("(Y/n): "));
  EXPECT_TRUE(saving.Saw(1000));
  door.WaitUntilWaiting();
  const DoorClockWatch farewell;
  door.Send("n");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(farewell.Saw(2000));
  EXPECT_NE(door.received.find("Thanks for using this Halcyron product!"), std::string::npos);
  const std::string log = directory.Read("Quorlin.Log");
  EXPECT_NE(log.find("\r\n\r\nGreetings from the test line, where every key is echoed at once to \r\nmee!\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(directory.Read("PLAIN.BUL").find("mee!\r\n\r\n\r\nSee you next time!\r\n"), std::string::npos);
}

TEST(DoorExecutable, StartupFailureExitsNonZeroAndSaysWhyOnStandardError) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.Write("DORINFO1.DEF", "");
  DoorProcess door(directory.Path());
  EXPECT_EQ(door.Wait(), 6);
  EXPECT_EQ(door.received, "") << "nothing reaches the caller";
}

// A control file that is a link to /dev/zero, or a drop file that is a FIFO whose
// writer never writes, ends the start at once: never read whole, never waited on.
TEST(DoorExecutable, SettingsFilesThatAreNoFilesEndTheStartAtOnce) {
  struct Case {
    const char* name;
    const char* file;
    int exitStatus;
  } cases[] = {
      {"the control file is a link to /dev/zero", "Quorlin.Ctl", 1},
      {"the drop file is a FIFO held open by a writer", "DORINFO1.DEF", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    directory.WriteCallFiles("COM1", "0");
    const std::string path = directory.Path() + "/" + c.file;
    unlink(path.c_str());
    int writer = -1;
    if (c.exitStatus == 1) {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      writer = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
    }
    DoorProcess door(directory.Path());
    EXPECT_EQ(door.Wait(), c.exitStatus);
    EXPECT_EQ(door.received, "") << "nothing reaches the caller";
    if (writer >= 0) close(writer);
  }
}

TEST(DoorExecutable, StartupFailureReachesStandardErrorUnlessItMayBeTheCallersLine) {
  // Before the drop file is read, standard input and output may be the caller's pty:
  // the message is placed with plain cursor moves, with no terminal mode switched.
  // The last line names the path the door tried, @ standing for the door directory.
  const std::string screen =
      "\x1b[H\x1b[2J\x1b[5;1HERROR!"
      "\x1b[6;1H   Unable to open DORINFO1.DEF as specified in the configuration file!"
      "\x1b[7;1H   Please double check the path to make sure it points to a valid DORINFO"
      "\x1b[8;1H   file.  For example, a path that looks like this:"
      "\x1b[10;1H      C:\\BBSPROG\\"
      "\x1b[12;1H   Would have this program look in the directory C:\\BBSPROG for a file"
      "\x1b[13;1H   called DORINFO1.DEF."
      "\x1b[15;1H   @/DORINFO1.DEF: No such file or directory\x1b[17;1H";
  const std::string report =
      "ERROR!\n"
      "   Unable to open DORINFO1.DEF as specified in the configuration file!\n"
      "   Please double check the path to make sure it points to a valid DORINFO\n"
      "   file.  For example, a path that looks like this:\n"
      "\n"
      "      C:\\BBSPROG\\\n"
      "\n"
      "   Would have this program look in the directory C:\\BBSPROG for a file\n"
      "   called DORINFO1.DEF.\n"
      "\n"
      "   @/DORINFO1.DEF: No such file or directory\n";
  const auto at = [](std::string text, const std::string& directory) {
    if (const size_t place = text.find('@'); place != std::string::npos) text.replace(place, 1, directory);
    return text;
  };
  enum class Stdio { kPty, kPipe };
  enum class Errors { kSameAsStdio, kFile };
  const struct Case {
    const char* name;
    Stdio stdio;
    Errors errors;
    std::string onStdio;
    std::string inFile;
  } cases[] = {
      {"one pty for all, maybe the caller's", Stdio::kPty, Errors::kSameAsStdio, screen, ""},
      {"a terminal, errors kept in a file", Stdio::kPty, Errors::kFile, screen, report},
      {"output and errors in one pipe (2>&1 | cat)", Stdio::kPipe, Errors::kSameAsStdio, report, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    directory.WriteControlFile(DoorDirectory::DefaultControlLines());
    const std::string errorFile = directory.Path() + "/errors.txt";
    int ours = -1, doors = -1;
    if (c.stdio == Stdio::kPty) {
      ASSERT_EQ(openpty(&ours, &doors, nullptr, nullptr, nullptr), 0);
    } else {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      ours = ends[0];
      doors = ends[1];
    }
    fcntl(ours, F_SETFD, FD_CLOEXEC);
    DoorConnection door(directory.Path(), ours, [&] {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(c.stdio == Stdio::kPty ? doors : devNull, 0);
      dup2(doors, 1);
      dup2(c.errors == Errors::kFile ? open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : doors, 2);
      unsetenv("FOSSIL_COM1");
    });
    close(doors);
    EXPECT_EQ(door.Wait(), 6);
    while (door.Drain()) {
    }
    EXPECT_EQ(Visible(door.received), Visible(at(c.onStdio, directory.Path())));
    EXPECT_EQ(directory.Read("errors.txt"), at(c.inFile, directory.Path()));
  }
}

// A DOOR32.SYS whose line 2 names a descriptor the board did not hand over: the
// number the door's own first descriptor gets (3) is not taken for the caller's
// line; the caller is on standard input and output.
TEST(DoorExecutable, Door32DescriptorTheBoardDidNotHandOverMeansStandardInputAndOutput) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.Write("DOOR32.SYS", "2\r\n3\r\n38400\r\nTest Board\r\n1\r\nCarol Jones\r\nCarol\r\n10\r\n45\r\n0\r\n2\r\n");
  // Nothing above standard error is inherited, whatever the test runner left open.
  // -r: the real name of line 6 is published, not the alias of line 7.
  DoorProcess door(directory.Path(), false, {}, [] { close_range(3, ~0U, 0); }, {"-d", "DOOR32.SYS", "-r"});
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("on stdio") && door.Answer("\r", " 2: ") && door.Answer("\r", "<Q>uit: ") &&
              door.Answer("s", " Done!"))
      << door.received;
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(directory.Read("Quorlin.Log").find("From: Carol Jones\r\nTo:   All\r\nSubj: Logoff Message\r\n\r\non stdio\r\n"),
            std::string::npos);
}

// A regular file and a FIFO in a door directory, which no line may write: the file
// keeps its bytes, and the FIFO, held open here, receives nothing.
class FilesThatAreNoLines {
 public:
  explicit FilesThatAreNoLines(const DoorDirectory& directory) : directory_(directory) {
    directory.Write("victim", kVictim);
    fifoMade_ = mkfifo((directory.Path() + "/fifo").c_str(), 0600) == 0;
    fifo_ = open((directory.Path() + "/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FilesThatAreNoLines() {
    if (fifo_ >= 0) close(fifo_);
  }
  FilesThatAreNoLines(const FilesThatAreNoLines&) = delete;
  FilesThatAreNoLines& operator=(const FilesThatAreNoLines&) = delete;
  bool Made() const { return fifoMade_ && fifo_ >= 0; }
  void ExpectUntouched() const {
    EXPECT_EQ(directory_.Read("victim"), kVictim);
    char unread[16];
    EXPECT_LE(read(fifo_, unread, sizeof unread), 0) << "nothing reached the FIFO";
  }

 private:
  static constexpr char kVictim[] = "1\n2\n3\n";
  const DoorDirectory& directory_;
  bool fifoMade_ = false;
  int fifo_ = -1;
};

// The command line the door cannot follow, and --help and --version: each ends at
// once with its own status and its words on standard output or error, and leaves
// the caller's line as it found it (keys unread, nothing sent, no connection made).
TEST(DoorExecutable, CommandLineThatIsNotARunEndsWithoutTouchingTheLine) {
  Listener board;
  ASSERT_NE(board.Port(), 0);
  const std::string boardLine = "tcp:127.0.0.1:" + std::to_string(board.Port());
  const std::string usage = "Usage: quorlin [OPTION]... (quorlin --help says more)\n";
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, "Quorlin Version 2.10\n", ""},
      {{"--bogus"}, kExitCommandLine, "", "quorlin: unknown option --bogus\n" + usage},
      {{"-x"}, kExitCommandLine, "", "quorlin: unknown option -x\n" + usage},
      {{"-l", boardLine, "--bogus"}, kExitCommandLine, "", "quorlin: unknown option --bogus\n" + usage},
      {{"-n"}, kExitCommandLine, "", "quorlin: option -n needs a value\n" + usage},
      {{"-n", "0"}, kExitCommandLine, "", "quorlin: \"0\" is not a node number (1 to 32767)\n" + usage},
      {{"-n", "37"}, kExitCommandLine, "",
       "quorlin: node 37 has no DORINFO<n>.DEF name (nodes 1 to 36 have); name its drop file with --drop-file\n" +
           usage},
      {{"-d", "chain.txt"}, kExitCommandLine, "",
       "quorlin: cannot tell what kind of drop file \"chain.txt\" is: its name must be DOOR32.SYS, DOOR.SYS or "
       "DORINFO<n>.DEF\n" + usage},
      {{"-l", "tcp:localhost"}, kExitCommandLine, "",
       "quorlin: --line tcp:localhost: no port in \"localhost\": the line is \"tcp:HOST:PORT\", such as "
       "tcp:127.0.0.1:2323\n" + usage},
      {{"-D", "/nonexistent/quorlin"}, kExitCommandLine, "",
       "quorlin: cannot enter the door directory /nonexistent/quorlin: No such file or directory\n" + usage},
      {{"DOOR32.SYS"}, kExitCommandLine, "", "quorlin: unexpected argument \"DOOR32.SYS\"\n" + usage},
      // An empty value is a mistake, not an option left out.
      {{"-d", ""}, kExitCommandLine, "", "quorlin: option -d has an empty value\n" + usage},
      {{"--door-dir="}, kExitCommandLine, "", "quorlin: option --door-dir has an empty value\n" + usage},
      {{"-D", ""}, kExitCommandLine, "", "quorlin: option -D has an empty value\n" + usage},
      {{"--line", ""}, kExitCommandLine, "", "quorlin: option --line has an empty value\n" + usage},
      // A file that is not a line is never opened as one (the door would write its greeting there).
      {{"-l", "victim"}, kExitCommandLine, "",
       "quorlin: --line victim: victim is a regular file, not a serial port, a pty or a terminal\n" + usage},
      {{"-l", "telnet:fifo"}, kExitCommandLine, "",
       "quorlin: --line telnet:fifo: fifo is a FIFO, not a serial port, a pty or a terminal\n" + usage},
      {{"-l", "."}, kExitCommandLine, "",
       "quorlin: --line .: . is a directory, not a serial port, a pty or a terminal\n" + usage},
      {{"--charset", "latin1"}, kExitCommandLine, "",
       "quorlin: --charset latin1: the caller's character set is cp437, utf-8 or auto\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    DoorDirectory directory;
    directory.WriteCallFiles("COM1", "0");
    const FilesThatAreNoLines noLines(directory);
    ASSERT_TRUE(noLines.Made());
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string out = directory.Path() + "/out", err = directory.Path() + "/err";
    const SyslogListener systemLog(directory.Path() + "/log.sock");
    ASSERT_TRUE(systemLog.Bound());
    const std::string logSetting = systemLog.Setting();
    DoorConnection door(directory.Path(), ends[0], [&] {
      putenv(const_cast<char*>(logSetting.c_str()));
      dup2(ends[1], 3);
      setenv("FOSSIL_COM1", "fd:3", 1);
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    }, c.arguments);
    door.Send("typed ahead");
    EXPECT_EQ(door.Wait(), c.exitStatus);
    EXPECT_EQ(directory.Read("out"), c.out);
    EXPECT_EQ(directory.Read("err"), c.err);
    // A refusal leaves its line in the system log; --version is no call.
    const std::vector<std::string> datagrams = systemLog.Datagrams();
    if (c.exitStatus == 0) {
      EXPECT_TRUE(datagrams.empty());
    } else {
      const std::string refusal = c.err.substr(std::string("quorlin: ").size(), c.err.find('\n') - 9);
      ASSERT_EQ(datagrams.size(), 1u);
      EXPECT_TRUE(datagrams[0].starts_with("<11>")) << datagrams[0];
      EXPECT_TRUE(datagrams[0].ends_with("]: node " + directory.Path() + ": caller unknown; start-up failure: " + refusal +
                                         " (exit status 64); no message; no download; 0 minutes"))
          << datagrams[0];
    }
    EXPECT_EQ(door.received, "") << "nothing reaches the caller";
    char unread[32] = {};
    EXPECT_EQ(recv(ends[1], unread, sizeof unread, MSG_DONTWAIT), 11);
    EXPECT_STREQ(unread, "typed ahead") << "the caller's keys are left on the line";
    close(ends[1]);
    EXPECT_EQ(board.Accept(0), -1) << "no connection to the board";
    noLines.ExpectUntouched();
  }
}

// A board that puts the caller on every standard descriptor (a listener's socket,
// WWIV's STDIO pty): a refusal goes to the record alone, nothing reaches the caller.
TEST(DoorExecutable, RefusalSaysNothingOnAStandardErrorThatMayBeTheCallersLine) {
  struct Case {
    const char* name;
    bool pty;
  } cases[] = {{"a socket on 0, 1 and 2", false}, {"a pty on 0, 1 and 2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory directory;
    int callerEnd = -1, doorEnd = -1;
    if (c.pty) {
      ASSERT_EQ(openpty(&callerEnd, &doorEnd, nullptr, nullptr, nullptr), 0);
    } else {
      int ends[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      callerEnd = ends[0];
      doorEnd = ends[1];
    }
    const SyslogListener systemLog(directory.Path() + "/log.sock");
    ASSERT_TRUE(systemLog.Bound());
    const std::string logSetting = systemLog.Setting();
    DoorConnection door(directory.Path(), callerEnd, [&] {
      putenv(const_cast<char*>(logSetting.c_str()));
      for (int descriptor : {0, 1, 2}) dup2(doorEnd, descriptor);
    }, {"-D", "/nonexistent/quorlin"});
    close(doorEnd);
    EXPECT_EQ(door.Wait(), kExitCommandLine);
    EXPECT_EQ(door.received, "") << "nothing reaches the caller";
    const std::vector<std::string> datagrams = systemLog.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_NE(datagrams[0].find("start-up failure: cannot enter the door directory /nonexistent/quorlin: No such file "
                                "or directory (exit status 64)"),
              std::string::npos)
        << datagrams[0];
  }
}

// A FOSSIL_COMn setting that names a file which is no line is refused as a command
// line is, before the file is opened: the greeting would be written over it.
TEST(DoorExecutable, PortSettingThatNamesNoDeviceIsRefusedUnopened) {
  for (const std::string setting : {"victim", "telnet:victim", "fifo", "."}) {
    SCOPED_TRACE(setting);
    DoorDirectory directory;
    directory.WriteCallFiles("COM1", "0");
    const FilesThatAreNoLines noLines(directory);
    ASSERT_TRUE(noLines.Made());
    const std::string err = directory.Path() + "/err";
    DoorConnection door(directory.Path(), -1, [&] {
      setenv("FOSSIL_COM1", setting.c_str(), 1);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    });
    EXPECT_EQ(door.Wait(), kExitCommandLine);
    noLines.ExpectUntouched();
    const std::string named = setting.substr(setting.find(':') + 1);
    const std::string kind = named == "victim" ? "a regular file" : named == "fifo" ? "a FIFO" : "a directory";
    EXPECT_NE(directory.Read("err").find("FOSSIL_COM1=" + setting + ": " + named + " is " + kind +
                                         ", not a serial port, a pty or a terminal"),
              std::string::npos)
        << directory.Read("err");
  }
}

TEST(DoorExecutable, HelpNamesEveryOptionAndTheStatusOfARefusal) {
  DoorDirectory directory;
  const std::string out = directory.Path() + "/out";
  DoorConnection door(directory.Path(), -1, [&] {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
  }, {"--help"});
  EXPECT_EQ(door.Wait(), 0);
  const std::string help = directory.Read("out");
  EXPECT_EQ(help.rfind("Usage: quorlin [OPTION]...\n", 0), 0u) << help;
  for (const char* option : {"-d, --drop-file PATH", "-n, --node N", "-l, --line LINE", "-D, --door-dir DIR",
                             "-r, --real-name",
                             "--headless", "--charset SET", "--help", "--version", "tcp:HOST:PORT", "telnet:",
                             "Exit status 64"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quorlin::testing
