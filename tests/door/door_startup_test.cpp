// Start-up on its own: what it makes of the drop file's minutes and of the node, which
// console it chooses when it fails, and a line that is no device refused unopened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/call_recorder.h"
#include "door/door_startup.h"
#include "doubles/door_parts.h"
#include "doubles/test_text.h"

namespace quorlin::testing {
namespace {

// The door directory of a board with the default control file and a caller on COM1;
// the line is opened by the start-up.
struct StartupParts : EventDoorParts {
  StartupParts() : EventDoorParts(LineAtStart::kNotOpened) {
    directory.WriteCallFiles("COM1", "1");
  }
  // Opens the door with the options given; the exit status of a failure, or 0.
  int Open(StartupOptions options = {}) {
    startup.UseStartupOptions(std::move(options));
    try {
      startup.OpenDoor("Quorlin.Ctl");
    } catch (const ProgramEnd& end) {
      return end.exitStatus;
    }
    return 0;
  }

  DoorDirectory directory;
  CallRecorder recorder{state, minutes, fossil, lines, systemLog, signals};
  DoorStartup startup{state, screen, fossil, lines, consoleChoice, minutes, recorder, writer, events};
};

// The call's last minute is a 16-bit field: minutes that would run past it stop
// there instead of wrapping round to a time already gone. The call starts at noon.
TEST(DoorStartup, TheCallsLastMinuteIsClampedToItsField) {
  struct Case {
    const char* minutes;
    int endMinute;
  } cases[] = {
      {"60", 720 + 60}, {"32047", 32767}, {"32048", 32767}, {"32767", 32767}, {"-32768", 720 - 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    StartupParts parts;
    parts.directory.WriteDropFile(DoorDirectory::DropFileLines("COM1", "1", c.minutes));
    ASSERT_EQ(parts.Open(), 0);
    EXPECT_EQ(parts.state.startMinute, 720);
    EXPECT_EQ(parts.state.endMinute, c.endMinute);
  }
}

// The sysop's --node first, then the node the drop file gives, then its name's.
TEST(DoorStartup, TheNodeComesFromTheOptionThenTheFileThenItsName) {
  const std::string door32 = "0\r\n-1\r\n0\r\nTest Board\r\n1\r\nCarol Jones\r\n\r\n10\r\n45\r\n1\r\n3\r\n";
  std::string dorInfo;
  for (const std::string& line : DoorDirectory::DropFileLines("COM1", "1", "60")) dorInfo += line + "\r\n";
  struct Case {
    const char* name;
    const char* file;  // written beside the default DORINFO1.DEF
    std::string contents;
    std::string dropFileOption;
    int16_t nodeOption;
    int16_t node;
  } cases[] = {
      {"the default DORINFO1.DEF gives none", "", "", "", 0, 0},
      {"--node names DORINFO4.DEF", "DORINFO4.DEF", dorInfo, "", 4, 4},
      {"a DORINFO named by the option: its name's", "DORINFO2.DEF", dorInfo, "DORINFO2.DEF", 0, 2},
      {"--node before the name's", "DORINFO2.DEF", dorInfo, "DORINFO2.DEF", 5, 5},
      {"DOOR32.SYS: its line 11", "DOOR32.SYS", door32, "DOOR32.SYS", 0, 3},
      {"--node before the file's", "DOOR32.SYS", door32, "DOOR32.SYS", 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupParts parts;
    if (*c.file) parts.directory.Write(c.file, c.contents);
    StartupOptions options;
    options.dropFile = c.dropFileOption;
    options.node = c.nodeOption;
    ASSERT_EQ(parts.Open(options), 0);
    EXPECT_EQ(parts.state.boardNode, c.node);
  }
}

// Before the line is known the sysop's console is chosen as for a caller who may be on
// standard input and output; once known, the choice stands, failure or not.
TEST(DoorStartup, TheConsoleIsChosenOnceForTheLineOrAsNotYetKnownOnAFailureBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(StartupParts&)> arrange;
    int exitStatus;
    Platform::CallerOnStdio chosenFor;
  } cases[] = {
      {"a caller on a line of its own", [](StartupParts&) {}, 0, Platform::CallerOnStdio::kNo},
      {"a caller on standard input and output", [](StartupParts& p) { p.lines.stdio = true; }, 0,
       Platform::CallerOnStdio::kYes},
      {"a local call", [](StartupParts& p) { p.directory.WriteDropFile(DoorDirectory::DropFileLines("COM0", "1", "60")); },
       0, Platform::CallerOnStdio::kNo},
      {"no drop file", [](StartupParts& p) { p.directory.Write("DORINFO1.DEF", ""); }, kExitDropFileMissing,
       Platform::CallerOnStdio::kNotYetKnown},
      {"a line that cannot be opened", [](StartupParts& p) { p.lineState.openFails = true; }, kExitLineUnusable,
       Platform::CallerOnStdio::kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupParts parts;
    c.arrange(parts);
    EXPECT_EQ(parts.Open(), c.exitStatus);
    EXPECT_EQ(parts.consoles.chosen, 1);
    EXPECT_EQ(parts.consoles.chosenFor, c.chosenFor);
  }
}

// A file named as the line would be written over by the door's output.
TEST(DoorStartup, ALineThatIsNoDeviceIsRefusedUnopened) {
  StartupParts parts;
  parts.directory.Write("caller.txt", "the sysop's notes\r\n");
  LineAddress address;
  address.kind = LineAddress::Kind::kDevice;
  address.path = parts.directory.Path() + "/caller.txt";
  parts.lines.Override(address, "--line");
  StartupOptions options;
  options.lineNamed = true;
  EXPECT_EQ(parts.Open(options), kExitNotALine);
  EXPECT_FALSE(parts.lineState.opened);
  EXPECT_FALSE(parts.lines.madeAddress) << "no line was made";
  EXPECT_EQ(parts.directory.Read("caller.txt"), "the sysop's notes\r\n");
  EXPECT_EQ(parts.screen.RowText(1), Row("Error initializing FOSSIL -- Please make sure a FOSSIL driver such as BNU or"));
  EXPECT_EQ(parts.screen.RowText(4), Row("--line: " + address.path + " is a regular file, not a serial port"));
}

}  // namespace
}  // namespace quorlin::testing
