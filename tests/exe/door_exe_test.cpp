// The real executable, started as a board starts it, with a caller on a socketpair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>

#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "exe/door_process.h"

namespace quorlin::testing {
namespace {

TEST(DoorExecutable, CallerTypesAndSavesAWholeMessageOverStdio) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  DoorProcess door(directory.Path());
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.Type("Greetings from the test line, where every key is echoed at once to mee")) << door.received;
  ASSERT_TRUE(door.Answer("!", " 2: mee!")) << door.received;
  ASSERT_TRUE(door.Answer("\r", " 3: "));
  ASSERT_TRUE(door.Answer("\r", "<Q>uit: "));
  ASSERT_TRUE(door.Answer("s", " Done!"));
  ASSERT_TRUE(door.ReadUntil("(Y/n): "));
  door.WaitUntilWaiting();
  door.Send("n");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.received.find("Thanks for using this Halcyron product!"), std::string::npos);
  const std::string log = directory.Read("Quorlin.Log");
  EXPECT_NE(log.find("\r\n\r\nGreetings from the test line, where every key is echoed at once to \r\nmee!\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(directory.Read("PLAIN.BUL").find("mee!\r\n\r\n\r\nSee you next time!\r\n"), std::string::npos);
}

TEST(DoorExecutable, HangupEndsTheDoorAtOnceAndSavedMessageReachesTheLog) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  DoorProcess door(directory.Path(), true);
  ASSERT_TRUE(door.ReadUntil(" 1: ")) << door.received;
  ASSERT_TRUE(door.SaveOneLine("bye")) << door.received;
  door.HangUp();
  EXPECT_EQ(door.Wait(3000), 0);
  EXPECT_NE(directory.Read("Quorlin.Log").find("\r\n\r\nbye\r\n"), std::string::npos);
}

TEST(DoorExecutable, TerminateSignalEndsTheCall) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "0", "60"));
  DoorProcess door(directory.Path());
  ASSERT_TRUE(door.ReadUntil(" 1: "));
  kill(door.Pid(), SIGTERM);
  EXPECT_EQ(door.Wait(3000), 0);
  EXPECT_NE(door.received.find("Now returning to Test Board..."), std::string::npos);
}

TEST(DoorExecutable, StartupFailureExitsNonZeroAndSaysWhyOnStandardError) {
  DoorDirectory directory;
  directory.WriteControlFile(DoorDirectory::DefaultControlLines());
  directory.Write("DORINFO1.DEF", "");
  DoorProcess door(directory.Path());
  EXPECT_EQ(door.Wait(3000), 6);
  EXPECT_EQ(door.received, "") << "nothing reaches the caller";
}

TEST(DoorExecutable, StartupFailureReachesStandardErrorUnlessItMayBeTheCallersLine) {
  // Before the drop file is read, standard input and output may be the caller's pty:
  // the message is placed with plain cursor moves, with no terminal mode switched.
  const std::string screen =
      "\x1b[H\x1b[2J\x1b[5;1HERROR!"
      "\x1b[6;1H   Unable to open DORINFO1.DEF as specified in the configuration file!"
      "\x1b[7;1H   Please double check the path to make sure it points to a valid DORINFO"
      "\x1b[8;1H   file.  For example, a path that looks like this:"
      "\x1b[10;1H      C:\\BBSPROG\\"
      "\x1b[12;1H   Would have this program look in the directory C:\\BBSPROG for a file"
      "\x1b[13;1H   called DORINFO1.DEF.\x1b[16;1H";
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
      "\n";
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
    EXPECT_EQ(door.Wait(3000), 6);
    while (door.Drain()) {
    }
    EXPECT_EQ(Visible(door.received), Visible(c.onStdio));
    EXPECT_EQ(directory.Read("errors.txt"), c.inFile);
  }
}

}  // namespace
}  // namespace quorlin::testing
