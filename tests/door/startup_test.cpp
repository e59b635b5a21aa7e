// Start-up from the control file and the drop file, and its failures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "doubles/scripted_call.h"

namespace quorlin::testing {
namespace {

// A drop file as a board writes it, from tests/data/dropfiles; a missing one fails loudly.
std::string BoardDropFile(const std::string& name) {
  const std::string path = std::string(TEST_DATA_DIR) + "/dropfiles/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test fixture " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Arranges a control file whose line (counted from 1) is empty.
std::function<void(ScriptedCall&)> EmptyControlLine(size_t line) {
  return [line](ScriptedCall& c) {
    auto lines = DoorDirectory::DefaultControlLines();
    lines[line - 1] = "";
    c.directory.WriteControlFile(lines);
  };
}

TEST(StartupFailures, EachIsReportedAtItsRowWithItsExitStatus) {
  struct Case {
    const char* name;
    std::function<void(ScriptedCall&)> arrange;
    int exitStatus;
    int row;
    std::vector<std::string> lines;
  } cases[] = {
      {"control file missing", [](ScriptedCall& c) { unlink((c.directory.Path() + "/Quorlin.Ctl").c_str()); },
       kExitControlFileUnreadable, 5,
       {"ERROR!  Unable to read the control file Quorlin.Ctl: No such file or directory"}},
      {"control file of 9 lines",
       [](ScriptedCall& c) {
         auto lines = DoorDirectory::DefaultControlLines();
         lines.pop_back();
         c.directory.WriteControlFile(lines);
       },
       kExitControlFileUnreadable, 5, {"ERROR!  The control file Quorlin.Ctl holds 9 lines; it needs all 10."}},
      {"line 1 empty", EmptyControlLine(1), kExitNoDropFilePath, 5,
       {"ERROR!  Unable to read the path to DORINFO.DEF in the config file!"}},
      {"line 2 empty", EmptyControlLine(2), kExitNoBoardName, 5,
       {"ERROR!  Unable to read the BBS name in the config file!"}},
      {"drop file missing", [](ScriptedCall& c) { unlink((c.directory.Path() + "/DORINFO1.DEF").c_str()); },
       kExitDropFileMissing, 5,
       {"ERROR!", "   Unable to open DORINFO1.DEF as specified in the configuration file!",
        "   Please double check the path to make sure it points to a valid DORINFO",
        "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
        "   Would have this program look in the directory C:\\BBSPROG for a file", "   called DORINFO1.DEF."}},
      {"drop file empty", [](ScriptedCall& c) { c.directory.Write("DORINFO1.DEF", ""); }, kExitDropFileMissing, 5,
       {"ERROR!", "   Unable to open DORINFO1.DEF as specified in the configuration file!"}},
      {"city without comma",
       [](ScriptedCall& c) { c.directory.Write("DORINFO1.DEF", BoardDropFile("city-without-comma.def")); },
       kExitDropFileShort, 5,
       {"ERROR!", "   Unable to read all the lines from DORINFO1.DEF!  Please check that file.."}},
      {"enigma speed line", [](ScriptedCall& c) { c.directory.Write("DORINFO1.DEF", BoardDropFile("enigma.def")); },
       kExitDropFileShort, 5,
       {"ERROR!", "   Unable to read all the lines from DORINFO1.DEF!  Please check that file.."}},
      {"line unusable", [](ScriptedCall& c) { c.lineState.openFails = true; }, kExitLineUnusable, 1,
       {"Error initializing FOSSIL -- Please make sure a FOSSIL driver such as BNU or",
        "                             X00 is installed!", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    c.arrange(call);
    EXPECT_EQ(call.RunApp(), c.exitStatus);
    const LocalScreen& screen = call.door->Screen();
    for (int row = 1; row < c.row; ++row) EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
    for (size_t line = 0; line < c.lines.size(); ++line) {
      std::string expected = c.lines[line];
      expected.resize(80, ' ');
      EXPECT_EQ(screen.RowText(c.row + int(line)), expected);
    }
    EXPECT_EQ(call.CallerBytes(), "") << "nothing reaches the caller";
    EXPECT_TRUE(call.console.finished) << "the message stays on the sysop terminal";
  }
}

TEST(StartupFailures, FossilMessageNamesTheLineSettingAndReason) {
  ScriptedCall call;
  call.lineState.openFails = true;
  call.lineState.openFailure = "Bad file descriptor";
  setenv("FOSSIL_COM1", "fd:9", 1);
  EXPECT_EQ(call.RunApp(), kExitLineUnusable);
  unsetenv("FOSSIL_COM1");
  std::string expected = "FOSSIL_COM1=fd:9: Bad file descriptor";
  expected.resize(80, ' ');
  EXPECT_EQ(call.ScreenRow(4), expected);
}

TEST(StartupFailures, AreReportedThroughTheConsoleChooserWithOrWithoutAScreen) {
  // The platform decides whether standard error takes the report; the door always
  // hands it over, also when the sysop's screen shows it (standard error may be a log).
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "on a sysop screen" : "headless");
    ScriptedCall call;
    call.console.present = present;
    call.directory.Write("DORINFO1.DEF", "");
    EXPECT_EQ(call.RunApp(), kExitDropFileMissing);
    ASSERT_FALSE(call.consoles.report.empty());
    EXPECT_EQ(call.consoles.report[0], "ERROR!");
  }
}

TEST(DropFiles, BoardsOfTodayGiveTheirItems) {
  struct Case {
    const char* file;
    int16_t localMode;
    int16_t port;
    const char* userFullName;
    const char* city;
    const char* state;
  } cases[] = {
      {"wwiv-telnet.def", 0, 0, "Carol ", "Springfield", "Il"},
      {"wwiv-local.def", 1, 0, "Carol ", "Springfield", "Il"},
      {"synchronet-native.def", 0, 0, "Carol Jones", "Springfield", "Il"},
      {"mystic-linux.def", 0, 0, "Carol Jones", "Springfield", "Il"},
      {"classic-13-lines.def", 0, 1, "Mary  Ann O'brien", "New York", "Il"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScriptedCall call;
    call.directory.Write("dorinfo1.def", BoardDropFile(c.file));
    unlink((call.directory.Path() + "/DORINFO1.DEF").c_str());
    ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
    const DoorState& state = call.door->State();
    EXPECT_EQ(state.localMode, c.localMode);
    EXPECT_EQ(state.fossilPort, c.port);
    EXPECT_EQ(state.userFullName, c.userFullName);
    EXPECT_EQ(state.dorInfoItems[12], c.city);
    EXPECT_EQ(state.dorInfoItems[13], c.state);
    EXPECT_EQ(call.lineState.opened, c.localMode == 0);
  }
}

TEST(DropFiles, ItemsSplitAtCommasAndLineEnds) {
  struct Case {
    std::string contents;
    std::vector<std::string> items;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"2400 BAUD,N,8,1\r\n", {"2400 BAUD", "N", "8", "1"}},
      {"Springfield,   IL  \r\n", {"Springfield", "IL  "}},
      {"  lead\r", {"lead"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitDorInfoItems(c.contents), c.items) << c.contents;
}

TEST(DropFiles, CapitaliseWords) {
  struct Case {
    std::string in, out;
  } cases[] = {{"JOHN", "John"}, {"mary  ann", "Mary  Ann"}, {"o'BRIEN", "O'brien"}, {"", ""},
               {"new york ", "New York "}, {"1st place", "1st Place"}};
  for (Case c : cases) {
    CapitaliseWords(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(DropFiles, NumbersAreReadFromTheStartAndClamped) {
  struct Case {
    std::string text;
    int16_t nearest;
  } cases[] = {{"45", 45}, {"  12abc", 12}, {"abc", 0}, {"", 0}, {"44.6", 45}, {"-3", -3},
               {"99999999999999", 32767}, {"-99999999", -32768}};
  for (const Case& c : cases) EXPECT_EQ(NearestInt16(c.text), c.nearest) << c.text;
}

TEST(Startup, PortItemsChooseLocalModeAndPort) {
  struct Case {
    const char* port;
    int16_t localMode, fossilPort;
  } cases[] = {{"com0", 1, 0}, {"COM1", 0, 0}, {"COM2", 0, 1}, {"COM4", 0, 3}, {"COM5", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ScriptedCall call;
    call.directory.WriteDropFile(DoorDirectory::DropFileLines(c.port, "1", "60"));
    ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
    EXPECT_EQ(call.door->State().localMode, c.localMode);
    EXPECT_EQ(call.door->State().fossilPort, c.fossilPort);
  }
}

TEST(Startup, FileExistsNeedsNoWriteAccessAndRemovesEmptyFiles) {
  ScriptedCall call;
  ASSERT_EQ(call.RunDoor([&](Door& door) {
    call.directory.Write("full.txt", "x");
    chmod((call.directory.Path() + "/full.txt").c_str(), 0444);
    EXPECT_EQ(door.FileExists("full.txt"), 1);
    EXPECT_EQ(door.FileExists("FULL.TXT"), 1);
    EXPECT_EQ(door.FileExists("missing.txt"), 0);
    EXPECT_FALSE(call.directory.Exists("missing.txt"));
    call.directory.Write("empty.txt", "");
    EXPECT_EQ(door.FileExists("empty.txt"), 0);
    EXPECT_FALSE(call.directory.Exists("empty.txt"));
    EXPECT_EQ(door.FileExists(""), 0);
  }), 0);
}

}  // namespace
}  // namespace quorlin::testing
