// The real executable, started as a board starts it, with a caller on a socketpair.
#include <gtest/gtest.h>

#include <signal.h>

#include "doubles/scripted_call.h"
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

}  // namespace
}  // namespace quorlin::testing
