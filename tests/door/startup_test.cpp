// Start-up from the control file and the drop file, and its failures.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "door/drop_file.h"
#include "door/file_exists.h"
#include "doubles/board_files.h"
#include "doubles/scripted_call.h"
#include "doubles/test_text.h"
#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"
#include "platform/screen/cp437.h"

namespace quorlin::testing {
namespace {

// Arranges a control file whose line (counted from 1) is empty.
std::function<void(ScriptedCall&)> EmptyControlLine(size_t line) {
  // The line number is captured by value because the returned function is called after this one
  // has returned, when the parameter no longer exists. It has to be at least 1, as the index is
  // one less.
  return [line](ScriptedCall& c) {
    auto lines = DoorDirectory::DefaultControlLines();
    lines[line - 1] = "";
    c.directory.WriteControlFile(lines);
  };
}

// What the door says of a DORINFO1.DEF it cannot open, before the reason.
std::vector<std::string> DropFileUnopenedLines() {
  // These are ten lines with the blank ones counted. Shown from row 5 they reach row 14, and the
  // reason that ExpectStartupFailure appends lands on row 15.
  return {"ERROR!", "   Unable to open DORINFO1.DEF as specified in the configuration file!",
          "   Please double check the path to make sure it points to a valid DORINFO",
          "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
          "   Would have this program look in the directory C:\\BBSPROG for a file", "   called DORINFO1.DEF.", ""};
}

// The failure's lines from the row on, then its reason (where @ is the door
// directory), which the record holds too; nothing reaches the caller.
void ExpectStartupFailure(ScriptedCall& call, int exitStatus, int row, std::vector<std::string> lines,
                          std::string reason) {
  // The application runs once to its end, and the checks below then read what it left behind on
  // the screen, in the record and on the line.
  EXPECT_EQ(call.RunApp(), exitStatus);
  const LocalScreen& screen = call.door->Screen();
  // The rows above must be untouched, which pins the message to its starting row; finding the text
  // further down would not be enough.
  for (int above = 1; above < row; ++above) EXPECT_EQ(screen.RowText(above), std::string(80, ' '));
  // The directory is known only once the call exists, so the tables write @ for it. It is filled
  // in before the reason is used, since both the screen and the record show the real path. A
  // reason without @ stays as it is.
  if (const size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, call.directory.Path());
  lines.push_back(reason);
  for (size_t line = 0; line < lines.size(); ++line) {
    std::string expected = lines[line];
    // A screen row has 80 cells, so a short line is padded and a longer one is cut. Of a long
    // reason, just the first 80 characters are compared here; the record below is searched for the
    // whole of it.
    expected.resize(80, ' ');
    EXPECT_EQ(screen.RowText(row + int(line)), expected);
  }
  // Exactly one entry is demanded, and the assertion also guards the use of entries[0] below.
  ASSERT_EQ(call.systemLog.entries.size(), 1u);
  // On the screen the reason may be indented, but the record starts it directly after "start-up
  // failure: ". The leading blanks are therefore stripped: "   @/Quorlin.Ctl: ..." is sought from
  // the path on.
  EXPECT_NE(call.systemLog.entries[0].line.find("start-up failure: " + reason.substr(reason.find_first_not_of(' ')) +
                                                " (exit status " + std::to_string(exitStatus) + ")"),
            std::string::npos)
      << call.systemLog.entries[0].line;
  EXPECT_EQ(call.CallerBytes(), "") << "nothing reaches the caller";
  EXPECT_TRUE(call.console.finished) << "the message stays on the sysop terminal";
}

// The files of a new ScriptedCall are usable as they stand, so each case breaks one thing and
// leaves the rest alone. Whatever is then reported comes from that one change. Failures of the
// files start at row 5, that of the line at row 1.
TEST(StartupFailures, EachIsReportedAtItsRowWithItsExitStatus) {
  // reason: the line after the message, where @ is the door directory; the record holds it.
  struct Case {
    const char* name;
    // Runs on the new call before the application starts, so it can change files as well as the
    // fake line.
    std::function<void(ScriptedCall&)> arrange;
    int exitStatus;
    int row;
    std::vector<std::string> lines;
    std::string reason;
  } cases[] = {
      {"control file missing", [](ScriptedCall& c) { unlink((c.directory.Path() + "/Quorlin.Ctl").c_str()); },
       kExitControlFileUnreadable, 5,
       {"ERROR!  Unable to read the control file Quorlin.Ctl: No such file or directory"},
       "   @/Quorlin.Ctl: No such file or directory"},
      {"control file of 9 lines",
       [](ScriptedCall& c) {
         auto lines = DoorDirectory::DefaultControlLines();
         // One line fewer than the ten that the control file needs, which tests the count at its
         // very edge.
         lines.pop_back();
         c.directory.WriteControlFile(lines);
       },
       kExitControlFileUnreadable, 5, {"ERROR!  The control file Quorlin.Ctl holds 9 lines; it needs all 10."},
       "   @/Quorlin.Ctl: 9 lines; it needs all 10"},
      {"line 1 empty", EmptyControlLine(1), kExitNoDropFilePath, 5,
       {"ERROR!  Unable to read the path to DORINFO.DEF in the config file!"},
       "   @/Quorlin.Ctl: line 1, the drop file's directory, is empty, and no --drop-file names the drop file"},
      {"line 2 empty", EmptyControlLine(2), kExitNoBoardName, 5,
       {"ERROR!  Unable to read the BBS name in the config file!"}, "   @/Quorlin.Ctl: line 2, the board's name, is empty"},
      {"drop file missing", [](ScriptedCall& c) { unlink((c.directory.Path() + "/DORINFO1.DEF").c_str()); },
       kExitDropFileMissing, 5,
       DropFileUnopenedLines(),
       "   @/DORINFO1.DEF: No such file or directory"},
      {"drop file empty", [](ScriptedCall& c) { c.directory.Write("DORINFO1.DEF", ""); }, kExitDropFileMissing, 5,
       DropFileUnopenedLines(),
       "   @/DORINFO1.DEF: the file is empty"},
      {"drop file of 11 lines",
       [](ScriptedCall& c) {
         auto lines = DoorDirectory::DropFileLines("COM1", "1", "60");
         // The list has twelve lines, the least a DORINFO file may have; without the last one the
         // file is one line short.
         lines.pop_back();
         c.directory.WriteDropFile(lines);
       },
       kExitDropFileShort, 5,
       {"ERROR!", "   Unable to read all the lines from DORINFO1.DEF!  Please check that file.."},
       "   @/DORINFO1.DEF: 11 lines; a DORINFO<n>.DEF has at least 12"},
      {"line unusable", [](ScriptedCall& c) { c.lineState.openFails = true; }, kExitLineUnusable, 1,
       {"Error initializing FOSSIL -- Please make sure a FOSSIL driver such as BNU or",
        "                             X00 is installed!", ""},
       "FOSSIL_COM1=(unset: stdio): No such device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A call of its own for each case, as the arrangement damages its files and the record must
    // end up with a single entry.
    ScriptedCall call;
    c.arrange(call);
    ExpectStartupFailure(call, c.exitStatus, c.row, c.lines, c.reason);
  }
}

// A control file or drop file that is no regular file, or larger than any board
// writes, is refused unread (never waited on, never read whole): the path and what
// stands there are on the screen and in the record.
TEST(StartupFailures, ASettingsFileThatIsNoFileOrTooLargeIsRefusedUnread) {
  // The calls used below (symlink, mkfifo, mkdir and bind) fail when the name is already taken.
  // The ordinary file is therefore unlinked first, and its path is returned for the new object.
  const auto replace = [](ScriptedCall& c, const std::string& name) {
    const std::string path = c.directory.Path() + "/" + name;
    unlink(path.c_str());
    return path;
  };
  struct Kind {
    const char* name;
    // Takes the name as well as the call, because each kind is tried once in the place of the
    // control file and once in that of the drop file.
    std::function<void(ScriptedCall&, const std::string& name)> arrange;
    std::string reason;
  } kinds[] = {
      {"larger than 64 KiB",
       [](ScriptedCall& c, const std::string& name) {
         // Whole lines of the right kind first: only the size makes it wrong.
         std::string text;
         const auto lines = name == "Quorlin.Ctl" ? DoorDirectory::DefaultControlLines()
                                                  : DoorDirectory::DropFileLines("COM1", "1", "60");
         for (const std::string& line : lines) text += line + "\r\n";
         // The added blanks alone come to kMostSettingsFileBytes, so with the lines before them
         // the file exceeds the limit by the length of those lines.
         c.directory.Write(name, text + std::string(kMostSettingsFileBytes, ' '));
       },
       "larger than 64 KiB"},
      {"a link to /dev/zero",
       [&](ScriptedCall& c, const std::string& name) {
         // An ASSERT inside a lambda returns from the lambda only. If the link could not be made,
         // the failure is recorded and the test still goes on to run the call.
         ASSERT_EQ(symlink("/dev/zero", replace(c, name).c_str()), 0);
       },
       "a device, not a file"},
      {"a link to /dev/tty",
       [&](ScriptedCall& c, const std::string& name) { ASSERT_EQ(symlink("/dev/tty", replace(c, name).c_str()), 0); },
       "a device, not a file"},
      {"a FIFO", [&](ScriptedCall& c, const std::string& name) { ASSERT_EQ(mkfifo(replace(c, name).c_str(), 0600), 0); },
       "a FIFO, not a file"},
      {"a directory",
       [&](ScriptedCall& c, const std::string& name) { ASSERT_EQ(mkdir(replace(c, name).c_str(), 0700), 0); },
       "Is a directory"},
      {"a socket",
       [&](ScriptedCall& c, const std::string& name) {
         const std::string path = replace(c, name);
         // The structure starts out zeroed and the copy below adds no terminator, so the byte
         // after the path has to be one of these zeros.
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The comparison is strict so that at least one zero byte remains after the path. A
         // temporary directory with a very long name fails here and does not bind a truncated
         // path.
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
         // Binding creates the socket's entry in the file system. No listen or connection is
         // needed, since the door should judge the file by its kind.
         ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(listener);  // the socket's file stays
       },
       "a socket, not a file"},
  };
  for (const Kind& kind : kinds) {
    for (const std::string name : {"Quorlin.Ctl", "DORINFO1.DEF"}) {
      SCOPED_TRACE(name + " is " + kind.name);
      ScriptedCall call;
      kind.arrange(call, name);
      // The two files report differently. For the control file the kind is part of the message
      // itself and is repeated after the path; for the drop file the long message stays the same
      // and the kind stands in the reason alone.
      if (name == "Quorlin.Ctl") {
        ExpectStartupFailure(call, kExitControlFileUnreadable, 5,
                             {"ERROR!  Unable to read the control file Quorlin.Ctl: " + kind.reason},
                             "   @/Quorlin.Ctl: " + kind.reason);
      } else {
        ExpectStartupFailure(call, kExitDropFileMissing, 5, DropFileUnopenedLines(), "   @/DORINFO1.DEF: " + kind.reason);
      }
    }
  }
}

// A drop file under another kind's name, or one whose port or comm type names no
// line, stops the door before the caller is greeted: the message names the kind the
// file is, the option that reads it, and what the door found on which line.
TEST(StartupFailures, ADropFileOfAnotherKindOrWithoutAUsableLineIsRefused) {
  // Builds a complete DORINFO file in which the port is the one thing that varies. A port such as
  // LOCAL is thus refused for itself and not for a missing line.
  const auto dorInfoWithPort = [](const std::string& port) {
    std::string text;
    for (const std::string& line : DoorDirectory::DropFileLines(port, "1", "60")) text += line + "\r\n";
    return text;
  };
  const std::string door32Local = BoardDropFile("door32-local.sys");
  struct Case {
    const char* name;
    const char* file;  // named with --drop-file, DORINFO1.DEF found by default
    // Some cases alter one item of a board's own file. For "TCP:" everything before the first
    // carriage return is exchanged, and for the comm type "5" the first character, so the rest
    // stays valid and the refusal can come from that item alone.
    std::string contents;
    std::string said;  // the second line on the screen
    std::string found;  // after the path in the reason
  } cases[] = {
      {"a DOOR.SYS as DORINFO1.DEF", "DORINFO1.DEF", BoardDropFile("door-sys-gap.sys"),
       "   DORINFO1.DEF is a DOOR.SYS drop file.", "a DOOR.SYS drop file (line 1 reads COM1:), not a DORINFO<n>.DEF"},
      {"a DOOR32.SYS as DORINFO1.DEF", "DORINFO1.DEF", BoardDropFile("door32-mystic.sys"),
       "   DORINFO1.DEF is a DOOR32.SYS drop file.",
       "a DOOR32.SYS drop file (lines 1 and 2 read 2 and 5), not a DORINFO<n>.DEF"},
      {"a DORINFO as DOOR32.SYS", "DOOR32.SYS", dorInfoWithPort("COM1"), "   DOOR32.SYS is a DORINFO<n>.DEF drop file.",
       "a DORINFO<n>.DEF drop file (line 4 reads COM1), not a DOOR32.SYS"},
      {"a DOOR32.SYS as DOOR.SYS", "DOOR.SYS", door32Local, "   DOOR.SYS is a DOOR32.SYS drop file.",
       "a DOOR32.SYS drop file (lines 1 and 2 read 0 and 0), not a DOOR.SYS"},
      {"a DORINFO as DOOR.SYS", "DOOR.SYS", dorInfoWithPort("COM2"), "   DOOR.SYS is a DORINFO<n>.DEF drop file.",
       "a DORINFO<n>.DEF drop file (line 4 reads COM2), not a DOOR.SYS"},
      {"a DOOR.SYS as DOOR32.SYS", "DOOR32.SYS", BoardDropFile("door-sys-gap.sys"),
       "   DOOR32.SYS is a DOOR.SYS drop file.", "a DOOR.SYS drop file (line 1 reads COM1:), not a DOOR32.SYS"},
      {"a DORINFO port that is no COMn", "DORINFO1.DEF", dorInfoWithPort("LOCAL"),
       "   DORINFO1.DEF names no line the door can use.",
       "line 4, the port, reads \"LOCAL\"; it must be COM0 (a local call) or COMn (a caller's line)"},
      {"a DOOR.SYS port that is no COMn", "DOOR.SYS",
       "TCP:" + BoardDropFile("door-sys-gap.sys").substr(BoardDropFile("door-sys-gap.sys").find('\r')),
       "   DOOR.SYS names no line the door can use.",
       "line 1, the port, reads \"TCP:\"; it must be COM0: (a local call) or COMn: (a caller's line)"},
      {"a DOOR32.SYS comm type outside 0 to 2", "DOOR32.SYS", "5" + door32Local.substr(1),
       "   DOOR32.SYS names no line the door can use.",
       "line 1, the comm type, reads \"5\"; it must be 0 (local), 1 (serial) or 2 (telnet)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    // The default drop file goes first, so the door cannot find it in place of the one under test.
    // In the DORINFO1.DEF cases the next line writes a new file under the same name.
    unlink((call.directory.Path() + "/DORINFO1.DEF").c_str());
    call.directory.Write(c.file, c.contents);
    // DORINFO1.DEF is found through the directory in the control file. The other names are not
    // looked for there, so they have to be given as the option.
    if (std::string(c.file) != "DORINFO1.DEF") call.startupOptions.dropFile = c.file;
    EXPECT_EQ(call.RunApp(), kExitDropFileUnusable);
    EXPECT_EQ(call.ScreenRow(5), Row("ERROR!"));
    EXPECT_EQ(call.ScreenRow(6), Row(c.said));
    const std::string reason = call.directory.Path() + "/" + c.file + ": " + c.found;
    // A long reason wraps on the screen: the rows are read as one text, blanks aside.
    const auto withoutBlanks = [](std::string text) {
      // Both the screen and the reason pass through this. Wrapping adds a line break and padding
      // at the end of a row, and the reason has blanks of its own, so the two can be compared only
      // with blanks and breaks gone from both.
      std::erase_if(text, [](char character) { return character == ' ' || character == '\n'; });
      return text;
    };
    EXPECT_NE(withoutBlanks(ScreenText(call.door->Screen())).find(withoutBlanks(reason)), std::string::npos)
        << ScreenText(call.door->Screen());
    ASSERT_EQ(call.systemLog.entries.size(), 1u);
    // The record is not wrapped, so the reason is sought there as it is. The 9 is written out,
    // which ties the constant compared above to the number a board's script would see.
    EXPECT_NE(call.systemLog.entries[0].line.find("start-up failure: " + reason + " (exit status 9)"),
              std::string::npos)
        << call.systemLog.entries[0].line;
    EXPECT_FALSE(call.lineState.opened) << "the line is not touched";
  }
  // The other kind's message names the option that reads it.
  ScriptedCall call;
  // The contents of a DOOR.SYS stand under the name of a DORINFO file, so the door can tell what
  // the file is and say which name and option would read it.
  call.directory.Write("DORINFO1.DEF", BoardDropFile("door-sys-gap.sys"));
  EXPECT_EQ(call.RunApp(), kExitDropFileUnusable);
  EXPECT_NE(ScreenText(call.door->Screen()).find("name (DOOR.SYS) and name it to the door with --drop-file (-d)."),
            std::string::npos)
      << ScreenText(call.door->Screen());
}

TEST(StartupFailures, FossilMessageNamesTheLineSettingAndReason) {
  ScriptedCall call;
  call.lineState.openFails = true;
  call.lineState.openFailure = "Bad file descriptor";
  // The setting has to be in the environment before the application runs. It belongs to the whole
  // process, so it is removed again below: the table of failures expects "(unset: stdio)". The
  // check in between is an EXPECT, which does not leave the test before the removal.
  setenv("FOSSIL_COM1", "fd:9", 1);
  EXPECT_EQ(call.RunApp(), kExitLineUnusable);
  unsetenv("FOSSIL_COM1");
  std::string expected = "FOSSIL_COM1=fd:9: Bad file descriptor";
  expected.resize(80, ' ');
  // Three lines of the message, the last one blank, fill rows 1 to 3, so the reason stands on row
  // 4.
  EXPECT_EQ(call.ScreenRow(4), expected);
}

TEST(StartupFailures, AreReportedThroughTheConsoleChooserWithOrWithoutAScreen) {
  // The platform decides whether standard error takes the report; the door always
  // hands it over, also when the sysop's screen shows it (standard error may be a log).
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "on a sysop screen" : "headless");
    ScriptedCall call;
    // The flag changes whether there is a sysop's screen, while the expected report is the same
    // for both values.
    call.console.present = present;
    call.directory.Write("DORINFO1.DEF", "");
    EXPECT_EQ(call.RunApp(), kExitDropFileMissing);
    // An empty report would make the index below invalid, so the test stops here in that case.
    ASSERT_FALSE(call.consoles.report.empty());
    EXPECT_EQ(call.consoles.report[0], "ERROR!");
  }
}

// What a door started on each board's drop file makes of it.
struct BoardCase {
  const char* fixture;
  const char* writtenAs;  // the name the board gives it in the door directory
  bool byOption;          // named with --drop-file (else found as DORINFO1.DEF or by --node)
  // Stands for --node, where 0 means that the option is not given. It picks the file, as 2 picks
  // DORINFO2.DEF, and also supplies the node for a file that reports none: the local DOOR32.SYS is
  // run with 7 and reports 7.
  int16_t nodeOption;
  bool localMode;
  // Counted from 0, so a file that names COM1 gives 0 and one that names COM2 gives 1. A
  // DOOR32.SYS, which names a comm type and descriptor in place of a COM port, gives 0 here too.
  int16_t port;
  const char* userFullName;
  const char* city;
  const char* state;
  const char* speed;
  // The minutes left according to the file, compared as the distance between the start and the end
  // of the call.
  int minutes;
  bool ansi;
  // For a DORINFO file the node comes from the name. DORINFO1.DEF found by default gives 0, while
  // DORINFO2.DEF gives 2 whether it was reached by --node or by --drop-file.
  int16_t node;
  const char* sysopFullName;
};

// Each fixture is written under the name its board uses, lower case included, and the door is
// opened on it with an empty body. The checks then read the state that start-up filled in, after
// names have been capitalised and an alias has been preferred.
TEST(DropFiles, BoardsOfTodayGiveTheirItems) {
  const BoardCase cases[] = {
      // A one-word name on line 7 or 2, its last name empty: no blank after it.
      {"wwiv-telnet.def", "dorinfo1.def", false, 0, false, 0,
       "Carol", "Springfield", "Il", "38400 BAUD", 253, true, 0, "Sam Sysop"},
      {"wwiv-local.def", "dorinfo1.def", false, 0, true, 0,
       "Carol", "Springfield", "Il", "0 BAUD", 60, true, 0, "Sam Sysop"},
      {"synchronet-native.def", "DORINFO1.DEF", false, 0, false, 0,
       "Carol Jones", "Springfield", "Il", "38400 BAUD", 60, true, 0, "Sam Sysop"},
      {"mystic-linux.def", "DORINFO1.DEF", false, 0, false, 0,
       "Carol Jones", "Springfield", "Il", "38400 BAUD", 60, true, 0, "Sam Sysop"},
      {"enigma.def", "DORINFO1.DEF", false, 0, false, 0,
       "Carol Carol", "Springfield", "Il", "57600", 546, true, 0, "Sam Sam"},
      {"classic-13-lines.def", "DORINFO1.DEF", false, 0, false, 1,
       "Mary  Ann O'brien", "New York", "Il", "2400 BAUD", 45, true, 0, "John Sysop"},
      {"city-without-comma.def", "DORINFO1.DEF", false, 0, false, 0,
       "Carol Jones", "Springfield", "", "38400 BAUD", 60, true, 0, "Sam Sysop"},
      {"enigma-node2-DORINFO2.DEF", "DORINFO2.DEF", false, 2, false, 0,
       "Joe Joe", "Springfield", "", "57600", 546, true, 2, "N/a N/a"},
      {"enigma-node2-DORINFO2.DEF", "DORINFO2.DEF", true, 0, false, 0,
       "Joe Joe", "Springfield", "", "57600", 546, true, 2, "N/a N/a"},
      // DOOR32.SYS and DOOR.SYS give an alias beside the real name: the alias is the
      // name published, kept in its case unless it is all one case ("cjones").
      {"door32-mystic.sys", "door32.sys", true, 0, false, 0, "Cjones", "", "", "38400 BAUD", 45, true, 2, "Sysop"},
      {"door32-synchronet.sys", "DOOR32.SYS", true, 0, false, 0, "Carol", "", "", "115200 BAUD", 45, true, 4, "Sysop"},
      {"door32-enigma.sys", "DOOR32.SYS", true, 0, false, 0, "Joe", "", "", "115200 BAUD", 546, true, 2, "Sysop"},
      {"door32-local.sys", "DOOR32.SYS", true, 7, true, 0, "Sysop", "", "", "0 BAUD", 60, true, 7, "Sysop"},
      // A location written in both cases is kept as the board wrote it.
      {"door-sys-gap.sys", "DOOR.SYS", true, 0, false, 0,
       "Cjones", "Springfield", "IL", "38400 BAUD", 45, true, 3, "John Sysop"},
      {"door-sys-local-plain.sys", "door.sys", true, 0, true, 0,
       "Cjones", "Springfield", "IL", "0 BAUD", 45, false, 3, "John Sysop"},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " as " + c.writtenAs);
    ScriptedCall call;
    // Without this the door could start on the default file and the case would examine the wrong
    // caller. Names differ in case between boards, so writing the fixture does not replace the
    // default by itself.
    unlink((call.directory.Path() + "/DORINFO1.DEF").c_str());
    call.directory.Write(c.writtenAs, BoardDropFile(c.fixture));
    // With the option the full path is given. Otherwise the file has to be found from the control
    // file's directory and the node.
    if (c.byOption) call.startupOptions.dropFile = call.directory.Path() + "/" + c.writtenAs;
    call.startupOptions.node = c.nodeOption;
    call.startupOptions.lineNamed = true;  // descriptors of other processes mean nothing here
    // If the door does not start, its state says nothing about the file, so the comparisons are
    // skipped.
    ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
    const DoorState& state = call.door->State();
    EXPECT_EQ(state.localMode, c.localMode);
    EXPECT_EQ(state.fossilPort, c.port);
    EXPECT_EQ(state.userFullName, c.userFullName);
    EXPECT_EQ(state.dorInfoItems.callerCity, c.city);
    EXPECT_EQ(state.dorInfoItems.callerState, c.state);
    EXPECT_EQ(state.dorInfoItems.speed, c.speed);
    // The difference does not depend on the time of day at which the fake clock starts the call.
    EXPECT_EQ(state.endMinute - state.startMinute, c.minutes);
    EXPECT_EQ(state.ansiEnabled, c.ansi);
    EXPECT_EQ(state.boardNode, c.node);
    EXPECT_EQ(state.sysopFullName, c.sysopFullName);
    // A local call must not open the line, and a remote one must.
    EXPECT_EQ(call.lineState.opened, !c.localMode);
  }
}

TEST(DropFiles, ShortFilesOfEveryKindAreRefused) {
  struct Case {
    const char* fixture;
    const char* writtenAs;
    // One less than the least number of lines of the kind: 11 for DOOR32.SYS, 35 for DOOR.SYS and
    // 12 for DORINFO.
    size_t keptLines;
  } cases[] = {{"door32-mystic.sys", "DOOR32.SYS", 10}, {"door-sys-gap.sys", "DOOR.SYS", 34},
               {"mystic-linux.def", "DORINFO3.DEF", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writtenAs);
    std::string contents = BoardDropFile(c.fixture);
    size_t end = 0;
    // end is kept at the start of the next line, so after the loop it is the length of the kept
    // lines with their line ends. The fixture needs at least that many line feeds: a failed find
    // gives npos, and adding 1 would wrap end round to 0.
    for (size_t line = 0; line < c.keptLines; ++line) end = contents.find('\n', end) + 1;
    contents.resize(end);
    DropFileContents dropFile;
    // The kind is taken from the name, which has to be one that DropFileNameOf knows, as its
    // result is used without a check.
    EXPECT_FALSE(ReadDropFileText(DropFileNameOf(c.writtenAs)->kind, contents, dropFile));
    // One more line is enough for the file to be accepted, so the refusal above came from the
    // count of lines and not from their contents.
    contents += "0\r\n";
    EXPECT_TRUE(ReadDropFileText(DropFileNameOf(c.writtenAs)->kind, contents, dropFile)) << "one line more";
  }
}

// Each kind's failure names the file as the board wrote it, and the path tried.
TEST(StartupFailures, DropFilesNamedByOptionsSayWhereTheDoorLooked) {
  struct Case {
    const char* name;
    std::function<void(ScriptedCall&)> arrange;
    int exitStatus;
    std::vector<std::string> lines;
  };
  // The options get the full path, so what the door reports can be compared with the directory and
  // name put together here.
  const auto path = [](ScriptedCall& c, const std::string& name) { return c.directory.Path() + "/" + name; };
  const Case cases[] = {
      {"door32 missing", [&](ScriptedCall& c) { c.startupOptions.dropFile = path(c, "door32.sys"); },
       kExitDropFileMissing,
       {"ERROR!", "   Unable to open door32.sys as specified on the command line!",
        "   Please double check the path to make sure it points to a valid DORINFO",
        "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
        "   Would have this program look in the directory C:\\BBSPROG for a file", "   called door32.sys.", "",
        "   @/door32.sys: No such file or directory"}},
      {"door.sys short",
       [&](ScriptedCall& c) {
         c.directory.Write("DOOR.SYS", "COM1:\r\n38400\r\n");
         c.startupOptions.dropFile = path(c, "DOOR.SYS");
       },
       kExitDropFileShort,
       {"ERROR!", "   Unable to read all the lines from DOOR.SYS!  Please check that file..",
        "   @/DOOR.SYS: 2 lines; a DOOR.SYS has at least 35"}},
      {"node 11 missing",
       [&](ScriptedCall& c) {
         auto lines = DoorDirectory::DefaultControlLines();
         // The control file now names the directory by its full path. The door must look there for
         // the file of node 11, DORINFOa.DEF, and must not fall back on the DORINFO1.DEF that lies
         // beside it.
         lines[0] = c.directory.Path();
         c.directory.WriteControlFile(lines);
         c.startupOptions.node = 11;
       },
       kExitDropFileMissing,
       {"ERROR!", "   Unable to open DORINFOa.DEF as specified in the configuration file!",
        "   Please double check the path to make sure it points to a valid DORINFO",
        "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
        "   Would have this program look in the directory C:\\BBSPROG for a file", "   called DORINFOa.DEF.", "",
        "   @/DORINFOa.DEF: No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    c.arrange(call);
    EXPECT_EQ(call.RunApp(), c.exitStatus);
    for (size_t line = 0; line < c.lines.size(); ++line) {
      // The table is constant, so the line is copied before @ is replaced and the text is padded
      // to the width of the screen.
      std::string expected = c.lines[line];
      const size_t at = expected.find('@');
      if (at != std::string::npos) expected.replace(at, 1, call.directory.Path());
      expected.resize(80, ' ');
      // The message begins at row 5, so the entry with index 0 is compared with row 5. Blank
      // entries are compared too and keep the spacing in place.
      EXPECT_EQ(call.ScreenRow(5 + int(line)), expected);
    }
    EXPECT_EQ(call.CallerBytes(), "");
  }
}

TEST(DropFiles, ADropFileOptionNeedsNoDirectoryInTheControlFile) {
  ScriptedCall call;
  auto lines = DoorDirectory::DefaultControlLines();
  // An empty first line ends start-up with kExitNoDropFilePath when no drop file is named, so it
  // is the option alone that lets this call begin.
  lines[0] = "";
  call.directory.WriteControlFile(lines);
  call.directory.Write("DOOR32.SYS", BoardDropFile("door32-local.sys"));
  call.startupOptions.dropFile = "DOOR32.SYS";  // relative: from the door directory
  ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
  // The fixture describes a local call, so this shows that its contents were the ones taken.
  EXPECT_TRUE(call.door->State().localMode);
}

// Nodes 1 to 9 use their digit, 10 uses 0, and 11 to 36 use the letters a to z, so 11 + 25 = 36 is
// the last one. Outside that range the name is empty. The second table goes the other way, from a
// path to the kind of file.
TEST(DropFiles, DorInfoNamesOfNodes) {
  struct Case {
    int node;
    const char* name;
  } cases[] = {{1, "DORINFO1.DEF"}, {9, "DORINFO9.DEF"}, {10, "DORINFO0.DEF"}, {11, "DORINFOa.DEF"},
               {12, "DORINFOb.DEF"}, {36, "DORINFOz.DEF"}, {0, ""}, {37, ""}, {-1, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(DorInfoFileName(c.node), c.name) << c.node;
    // An empty name has nothing to read back, so nodes out of range stop at the first check.
    if (*c.name) {
      ASSERT_TRUE(DropFileNameOf(c.name)) << c.name;
      EXPECT_EQ(DropFileNameOf(c.name)->node, c.node) << "the name read back";
      // The letter is read without regard to case: DORINFOA.DEF is node 11 just as DORINFOa.DEF
      // is.
      EXPECT_EQ(DropFileNameOf(AsciiUpper(c.name))->node, c.node) << "in upper case";
    }
  }
  struct Kind {
    const char* path;
    // No value means that the name is not one of a drop file. Directories are cut off at either
    // kind of slash, and DORINFO.DEF without a node still counts. Two characters for the node, a
    // sign that is neither digit nor letter, or an added ending do not.
    std::optional<DropFileKind> kind;
  } kinds[] = {{"/srv/bbs/node2/door32.sys", DropFileKind::kDoor32}, {"DOOR32.SYS", DropFileKind::kDoor32},
               {"C:\\BBS\\Door.Sys", DropFileKind::kDoorSys},     {"drop/node2/DORINFO2.DEF", DropFileKind::kDorInfo},
               {"DORINFO.DEF", DropFileKind::kDorInfo},           {"chain.txt", std::nullopt},
               {"DORINFO12.DEF", std::nullopt},                   {"DORINFO!.DEF", std::nullopt},
               {"door32.sys.bak", std::nullopt}};
  for (const Kind& k : kinds) {
    const std::optional<DropFileName> name = DropFileNameOf(k.path);
    EXPECT_EQ(name.has_value(), k.kind.has_value()) << k.path;
    // A difference in presence has been reported just above; this keeps an empty optional from
    // being read afterwards.
    if (name && k.kind) {
      EXPECT_EQ(name->kind, *k.kind) << k.path;
    }
  }
}

// The fields a case looks at, each shown as text.
struct Field {
  const char* name;
  // Turns one item into text, so that strings, a number and a flag can stand in the same table and
  // be compared in the same way.
  std::function<std::string(const DorInfoItems&)> text;
};
const Field kBoardName{"board name", [](const DorInfoItems& i) { return i.boardName; }};
const Field kSpeed{"speed", [](const DorInfoItems& i) { return i.speed; }};
const Field kParity{"parity", [](const DorInfoItems& i) { return i.parity; }};
const Field kDataBits{"data bits", [](const DorInfoItems& i) { return i.dataBits; }};
const Field kStopBits{"stop bits", [](const DorInfoItems& i) { return i.stopBits; }};
const Field kNetworkType{"network type", [](const DorInfoItems& i) { return i.networkType; }};
const Field kCallerName{"caller's name", [](const DorInfoItems& i) { return i.callerName; }};
const Field kCity{"city", [](const DorInfoItems& i) { return i.callerCity; }};
const Field kState{"state", [](const DorInfoItems& i) { return i.callerState; }};
// The flag is given words of its own so that a failed comparison reads clearly.
const Field kGraphics{"graphics", [](const DorInfoItems& i) { return std::string(i.ansiGraphics ? "ANSI" : "none"); }};
const Field kMinutes{"minutes", [](const DorInfoItems& i) { return std::to_string(i.minutesLeft); }};

// A DORINFO file is read by lines: only the speed and the location are split.
TEST(DropFiles, DorInfoIsReadByLines) {
  // A valid file to start from. Each case exchanges one line, so fields checked beyond that line
  // show that its neighbours have not shifted.
  const std::vector<std::string> base = DoorDirectory::DropFileLines("COM1", "1", "60");
  struct Case {
    const char* name;
    size_t line;  // counted from 1; 0 changes nothing
    std::string text;
    // The location is split at its first comma, and blanks after that comma are dropped while
    // those at the end stay: "Springfield,   IL  " gives "IL  ", and "Paris, TX, USA" gives "TX,
    // USA". A comma in a name or a board name splits nothing.
    std::vector<std::pair<Field, std::string>> fields;
  } cases[] = {
      {"comma in the board name", 1, "My BBS, Inc.",
       {{kBoardName, "My BBS, Inc."}, {kCallerName, "CAROL JONES"}, {kGraphics, "ANSI"}, {kMinutes, "60"}}},
      {"speed with parity", 5, "2400 BAUD,N,8,1",
       {{kSpeed, "2400 BAUD"}, {kParity, "N"}, {kDataBits, "8"}, {kStopBits, "1"}, {kNetworkType, "0"}}},
      {"bare speed", 5, "57600", {{kSpeed, "57600"}, {kParity, ""}, {kNetworkType, "0"}, {kCallerName, "CAROL JONES"}}},
      {"location with blanks", 9, "Springfield,   IL  ", {{kCity, "Springfield"}, {kState, "IL  "}}},
      {"location with two commas", 9, "Paris, TX, USA", {{kCity, "Paris"}, {kState, "TX, USA"}}},
      {"location without comma", 9, "Springfield", {{kCity, "Springfield"}, {kState, ""}, {kGraphics, "ANSI"}}},
      {"empty location", 9, "", {{kCity, ""}, {kState, ""}, {kMinutes, "60"}}},
      {"comma in a name", 7, "CAROL, JR", {{kCallerName, "CAROL, JR JONES"}}},
      {"blanks before and after a name", 7, "  CAROL ", {{kCallerName, "CAROL JONES"}}},
      {"a one-word name: no last name, no blank", 8, "", {{kCallerName, "CAROL"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = base;
    if (c.line > 0) lines[c.line - 1] = c.text;
    // The three forms of line end must give the same items. With a bare carriage return in
    // particular, the file may not be taken for one long line.
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
      std::string contents;
      for (const std::string& line : lines) contents += line + lineEnd;
      DropFileContents dropFile;
      ASSERT_TRUE(ReadDropFileText(DropFileKind::kDorInfo, contents, dropFile));
      for (const auto& [field, text] : c.fields) EXPECT_EQ(field.text(dropFile.items), text) << field.name;
    }
  }
}

// Control characters never survive into a name or a place, whatever the kind.
TEST(DropFiles, ControlCharactersAreRemovedAsTheFileIsRead) {
  // The length is given because the text contains a NUL, at which a plain literal would end. Of
  // the 20 bytes five are control characters: two escapes, the bell, the NUL and \x7f. The
  // remaining 15 are the "JO[2J]0;pwnedHN" expected below.
  const std::string hostile = std::string("JO\x1b[2J\x1b]0;pwned\x07HN\0\x7f", 20);
  std::vector<std::string> lines = DoorDirectory::DropFileLines("COM1", "1", "60");
  lines[6] = hostile;
  lines[8] = "SPRING\x1b[1mFIELD, I\x01L";
  std::string dorInfo;
  for (const std::string& line : lines) dorInfo += line + "\r\n";
  DropFileContents dropFile;
  ASSERT_TRUE(ReadDropFileText(DropFileKind::kDorInfo, dorInfo, dropFile));
  // Only the control bytes go. The printable remainder of a sequence, such as "[2J", stays in the
  // name, where without its escape it is ordinary text.
  EXPECT_EQ(dropFile.items.callerName, "JO[2J]0;pwnedHN JONES");
  EXPECT_EQ(dropFile.items.callerCity, "SPRING[1mFIELD");
  EXPECT_EQ(dropFile.items.callerState, "IL");
  std::string door32 = BoardDropFile("door32-mystic.sys");
  // The fixture has to contain this name, which is 11 characters long. If it did not, find would
  // return npos and replace would throw.
  door32.replace(door32.find("Carol Jones"), 11, hostile + " J\x1b" "ONES");
  ASSERT_TRUE(ReadDropFileText(DropFileKind::kDoor32, door32, dropFile));
  EXPECT_EQ(dropFile.items.callerName, "JO[2J]0;pwnedHN JONES");
  // The count of 9 takes in the NUL near the start. Five of these bytes are kept: three letters
  // and two bytes above \x7f, which are characters in CP437.
  EXPECT_EQ(WithoutControlCharacters(std::string("a\0b\tc\x1f\x7f\x80\xcd", 9)), "abc\x80\xcd") << "CP437 stays";
}

// This follows the name all the way through a run, from the drop file to the log, both bulletins
// and the status row, where the test before it stops at the reading.
TEST(DropFiles, HostileNameLeavesNoControlCharacterInTheFiles) {
  ScriptedCall call;
  std::vector<std::string> lines = DoorDirectory::DropFileLines("COM1", "1", "60");
  lines[6] = std::string("JO\x1b[2J\x1b]0;pwned\x07HN\0", 19);
  lines[8] = "SPRING\x1b[5mFIELD, IL";
  call.directory.WriteDropFile(lines);
  // The keys have to take the run as far as writing the log and both bulletins, since the checks
  // below look into those files.
  call.script.CallerTypes("Hello there\r\r").CallerTypes("s").CallerTypes("5\r").CallerTypes("n");
  ASSERT_EQ(call.RunApp(), 0);
  const std::string log = call.directory.Read("Quorlin.Log");
  // After the removal the name is capitalised like another DORINFO name: the first letter of a
  // word is kept large and the others become small, so "[2J" turns into "[2j".
  EXPECT_NE(log.find("From: Jo[2j]0;pwnedhn Jones\r\n"), std::string::npos) << log;
  for (const char* file : {"Quorlin.Log", "PLAIN.BUL", "ANSI.BUL"}) {
    const std::string contents = call.directory.Read(file);
    SCOPED_TRACE(file);
    // An empty file would pass the searches below without proving anything.
    ASSERT_FALSE(contents.empty());
    // The search is for the sequences planted in the name and not for the escape character by
    // itself.
    EXPECT_EQ(contents.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(contents.find("\x1b]"), std::string::npos);
    EXPECT_EQ(contents.find('\x07'), std::string::npos);
    EXPECT_EQ(contents.find('\0'), std::string::npos);
  }
  // The row holds 33 characters before "Baud:".
  EXPECT_EQ(call.ScreenRow(24).substr(0, 39), " Jo[2j]0;pwnedhn Jones, Spring[5mfBaud:");
}

TEST(Startup, ByteOrderMarksAreIgnored) {
  ScriptedCall call;
  // The three bytes stand directly before the first line. Were they kept, they would become part
  // of the first item, which is the drop file's directory in the control file and the board's name
  // in a DORINFO file.
  std::string control = "\xEF\xBB\xBF";
  for (const std::string& line : DoorDirectory::DefaultControlLines()) control += line + "\r\n";
  call.directory.Write("Quorlin.Ctl", control);
  std::string dropFile = "\xEF\xBB\xBF";
  for (const std::string& line : DoorDirectory::DropFileLines("COM1", "1", "60")) dropFile += line + "\r\n";
  call.directory.Write("DORINFO1.DEF", dropFile);
  ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
  EXPECT_EQ(call.door->State().dorInfoPath, ".\\");
  EXPECT_EQ(call.door->State().dorInfoItems.boardName, "Test Bbs");
  std::string door32 = "\xEF\xBB\xBF" + BoardDropFile("door32-local.sys");
  DropFileContents contents;
  ASSERT_TRUE(ReadDropFileText(DropFileKind::kDoor32, door32, contents));
  // In a DOOR32.SYS the first line is the comm type. It can be read as 0, and so turned into the
  // port COM0 of a local call, only with the mark gone.
  EXPECT_EQ(contents.items.port, "COM0");
}

// The caller's line of a DOOR32.SYS: its descriptor, or stdio when that is not open;
// a line the sysop named wins.
TEST(DropFiles, Door32NamesTheCallersLine) {
  int pair[2];
  // The pair gives the test a descriptor that is really open in this process, as one inherited
  // from a board would be. A descriptor the door finds closed is handled differently, as the case
  // with 987 shows.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  struct Case {
    const char* name;
    std::string commType, descriptor;
    // Says that the sysop named a line. The file's descriptor is then passed over although it is
    // open, and the address has descriptor 3 and no telnet role.
    bool lineNamed;
    LineAddress::Kind kind;
    int madeDescriptor;
    // The role follows the comm type: type 2 with an open descriptor is the board's telnet
    // session, type 1 with the same descriptor has none. A fall back to stdio has no role either,
    // even for type 2.
    TelnetRole telnet;
    bool stdio;
  } cases[] = {
      {"telnet socket", "2", std::to_string(pair[1]), false, LineAddress::Kind::kDescriptor, pair[1],
       TelnetRole::kBoardSession, false},
      {"serial descriptor", "1", std::to_string(pair[1]), false, LineAddress::Kind::kDescriptor, pair[1],
       TelnetRole::kNone, false},
      {"descriptor -1", "2", "-1", false, LineAddress::Kind::kStdio, -1, TelnetRole::kNone, true},
      {"descriptor not open", "2", "987", false, LineAddress::Kind::kStdio, -1, TelnetRole::kNone, true},
      {"line named by the sysop", "2", std::to_string(pair[1]), true, LineAddress::Kind::kDescriptor, 3,
       TelnetRole::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    std::string door32 = BoardDropFile("door32-mystic.sys");
    door32.replace(0, 5, c.commType + "\r\n" + c.descriptor);  // "2\r\n5"
    call.directory.Write("DOOR32.SYS", door32);
    call.startupOptions.dropFile = "DOOR32.SYS";
    call.startupOptions.lineNamed = c.lineNamed;
    ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
    // Nothing below can be read unless the door asked for a line, so the test stops here
    // otherwise.
    ASSERT_TRUE(call.lines.madeAddress);
    EXPECT_EQ(call.lines.madeAddress->kind, c.kind);
    EXPECT_EQ(call.lines.madeAddress->descriptor, c.madeDescriptor);
    EXPECT_EQ(call.lines.madeAddress->telnet, c.telnet);
    // The sysop's console must not be put on standard input and output while the caller is there,
    // so the choice has to hear of the fall back to stdio.
    EXPECT_EQ(call.consoles.chosenFor, c.stdio ? Platform::CallerOnStdio::kYes : Platform::CallerOnStdio::kNo);
  }
  // The cases share this descriptor, so it is closed after the last of them.
  close(pair[0]);
  close(pair[1]);
}

TEST(Startup, StatusRowShowsANameWithoutPlaceAlone) {
  ScriptedCall call;
  call.directory.Write("DOOR32.SYS", BoardDropFile("door32-local.sys"));
  call.startupOptions.dropFile = "DOOR32.SYS";
  // With this option the row shows the real name, "The Sysop"; the alias in the same file is
  // "Sysop".
  call.startupOptions.realName = true;
  ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
  std::string row = " The Sysop";
  // The fields keep their columns although there is no place: "Baud:" starts in column 35 and the
  // door's name in column 60. The name is followed by blanks, without the comma that would
  // introduce a place.
  row.resize(34, ' ');
  row += "Baud: Local";
  row.resize(59, ' ');
  row += "Quorlin Version 2.10 ";
  EXPECT_EQ(call.ScreenRow(24), row);
}

// The name published is the alias where the drop file gives one (the real name with
// -r), in the case the board wrote it unless it is all one case; DORINFO's names are
// capitalised as ever. The same for DOOR.SYS's location.
TEST(DropFiles, NamesKeepTheCaseTheCallerChoseAndTheAliasIsPublished) {
  const auto door32 = [](const std::string& real, const std::string& alias) {
    return "0\r\n-1\r\n0\r\nTest Board\r\n1\r\n" + real + "\r\n" + alias + "\r\n10\r\n45\r\n1\r\n3\r\n";
  };
  const auto doorSys = [](const std::string& real, const std::string& location, const std::string& alias) {
    std::vector<std::string> lines(36, "0");
    lines[0] = "COM0:";
    lines[9] = real;
    lines[10] = location;
    lines[19] = "GR";
    lines[34] = "JOHN SYSOP";
    lines[35] = alias;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  };
  const auto dorInfo = [](const std::string& first, const std::string& last) {
    std::vector<std::string> lines = DoorDirectory::DropFileLines("COM0", "1", "60");
    lines[6] = first;
    lines[7] = last;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  };
  struct Case {
    const char* name;
    const char* file;
    std::string contents;
    bool realName;  // -r
    // The values after start-up. City and state stay empty for DOOR32.SYS, and for a DORINFO file
    // the place is the one from DropFileLines after its capitalising.
    std::string caller, city, state;
  } cases[] = {
      {"DOOR32.SYS: the alias", "DOOR32.SYS", door32("Samuel Oper", "Sammy"), false, "Sammy", "", ""},
      {"DOOR32.SYS: the real name with -r", "DOOR32.SYS", door32("Samuel Oper", "Sammy"), true, "Samuel Oper", "", ""},
      {"DOOR32.SYS: no alias", "DOOR32.SYS", door32("Patrick O'Brien", ""), false, "Patrick O'Brien", "", ""},
      {"DOOR32.SYS: McDonald", "DOOR32.SYS", door32("Ann McDonald", ""), false, "Ann McDonald", "", ""},
      {"DOOR32.SYS: all upper", "DOOR32.SYS", door32("JOHN DOE", ""), false, "John Doe", "", ""},
      {"DOOR32.SYS: all lower", "DOOR32.SYS", door32("john doe", ""), false, "John Doe", "", ""},
      {"DOOR32.SYS: a comma and a small word", "DOOR32.SYS", door32("Bob, the Builder", ""), false, "Bob, the Builder",
       "", ""},
      {"DOOR.SYS: the alias", "DOOR.SYS", doorSys("Carol Jones", "New York, NY", "CaJo"), false, "CaJo", "New York",
       "NY"},
      {"DOOR.SYS: the real name with -r", "DOOR.SYS", doorSys("Carol Jones", "New York, NY", "CaJo"), true,
       "Carol Jones", "New York", "NY"},
      {"DOOR.SYS: one case", "DOOR.SYS", doorSys("CAROL JONES", "NEW YORK, NY", ""), false, "Carol Jones",
       "New York", "Ny"},
      {"DOOR.SYS: a 35-line form has no alias", "DOOR.SYS",
       doorSys("Carol Jones", "Springfield, IL", "").substr(0, doorSys("Carol Jones", "Springfield, IL", "").size() - 2),
       false, "Carol Jones", "Springfield", "IL"},
      {"DORINFO: capitalised as ever", "DORINFO1.DEF", dorInfo("PATRICK", "O'BRIEN"), false, "Patrick O'brien",
       "Springfield", "Il"},
      {"DORINFO: McDonald too", "DORINFO1.DEF", dorInfo("Ann", "McDonald"), false, "Ann Mcdonald", "Springfield", "Il"},
      {"DORINFO: a one-word name", "DORINFO1.DEF", dorInfo("CAROL", ""), false, "Carol", "Springfield", "Il"},
      // CP437's letters of both cases are capitalised as ASCII's are.
      {"DORINFO: capitals with CP437 letters", "DORINFO1.DEF", dorInfo("J\x9aRGEN", "M\x9aLLER"), false,
       "J\x81rgen M\x81ller", "Springfield", "Il"},
      {"DORINFO: every CP437 capital", "DORINFO1.DEF", dorInfo("\x80\x80", "\x8e\x8e\x8f\x8f\x90\x92\x99\x9a\xa5"), false,
       "\x80\x87 \x8e\x84\x86\x86\x82\x91\x94\x81\xa4", "Springfield", "Il"},
      {"DOOR32.SYS: one case with CP437 letters", "DOOR32.SYS", door32("\x90MILE M\x9aLLER", ""), false,
       "\x90mile M\x81ller", "", ""},
      {"DOOR32.SYS: all lower with CP437 letters", "DOOR32.SYS", door32("\x82mile m\x81ller", ""), false,
       "\x90mile M\x81ller", "", ""},
      {"DOOR32.SYS: capitals from an ASCII-only upper-casing", "DOOR32.SYS", door32("J\x81RGEN M\x81LLER", ""), false,
       "J\x81rgen M\x81ller", "", ""},
      {"DOOR32.SYS: mixed case with CP437 letters", "DOOR32.SYS", door32("J\x81rgen M\x81ller", ""), false,
       "J\x81rgen M\x81ller", "", ""},
      {"DOOR32.SYS: a small word before a CP437 capital", "DOOR32.SYS", door32("Anna van \x8fgren", ""), false,
       "Anna van \x8fgren", "", ""},
      {"DOOR32.SYS: a letter CP437 has in one case only", "DOOR32.SYS", door32("ANDR\x8a STRA\xe1" "E", ""), false,
       "Andr\x8a Stra\xe1" "e", "", ""},
      {"DOOR.SYS: one case with CP437 letters", "DOOR.SYS", doorSys("\x8eRNI \x99ST", "K\x99LN, NW", ""), false,
       "\x8erni \x99st", "K\x94ln", "Nw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call;
    unlink((call.directory.Path() + "/DORINFO1.DEF").c_str());
    call.directory.Write(c.file, c.contents);
    // The option is given for DORINFO1.DEF as well, so the files reach the door in the same way
    // and the cases differ in their contents alone.
    call.startupOptions.dropFile = c.file;
    call.startupOptions.realName = c.realName;
    ASSERT_EQ(call.RunDoor([](Door&) {}), 0);
    const DoorState& state = call.door->State();
    // The name shown to others is built by the door from the items and the -r option, so it is
    // read from the state and not from the parsed file.
    EXPECT_EQ(state.userFullName, c.caller);
    EXPECT_EQ(state.dorInfoItems.callerCity, c.city);
    EXPECT_EQ(state.dorInfoItems.callerState, c.state);
  }
}

// A word begins after a blank and not after an apostrophe or a digit: "o'BRIEN" becomes "O'brien"
// and "1st place" becomes "1st Place". Blanks keep their number, and a CP437 letter without a
// partner in the other case stays as it is.
TEST(DropFiles, CapitaliseWords) {
  struct Case {
    std::string in, out;
  } cases[] = {{"JOHN", "John"}, {"mary  ann", "Mary  Ann"}, {"o'BRIEN", "O'brien"}, {"", ""},
               {"new york ", "New York "}, {"1st place", "1st Place"},
               {"J\x9aRGEN M\x9aLLER", "J\x81rgen M\x81ller"}, {"\x81" "ber \x87" "a", "\x9a" "ber \x80" "a"},
               {"\x85 \xe1\xe1 \xb3X", "\x85 \xe1\xe1 \xb3x"}};
  // The function changes its argument in place, so the loop takes a copy of each case and compares
  // that copy afterwards.
  for (Case c : cases) {
    CapitaliseWords(c.in);
    EXPECT_EQ(c.in, c.out);
  }
  // ASCII folds as it always has.
  for (int code = 0; code < 128; ++code) {
    const char byte = char(code);
    EXPECT_EQ(Cp437Upper(byte), AsciiUpper(byte)) << code;
    EXPECT_EQ(Cp437Lower(byte), AsciiLower(byte)) << code;
  }
}

// Leading blanks are passed over and reading stops at the first character that is no part of the
// number, so "  12abc" gives 12 and text without a number gives 0. A fraction is rounded, and a
// value out of range becomes the nearest limit: 32767 or -32768.
TEST(DropFiles, NumbersAreReadFromTheStartAndClamped) {
  struct Case {
    std::string text;
    int16_t nearest;
  } cases[] = {{"45", 45}, {"  12abc", 12}, {"abc", 0}, {"", 0}, {"44.6", 45}, {"-3", -3},
               {"99999999999999", 32767}, {"-99999999", -32768}};
  for (const Case& c : cases) EXPECT_EQ(NearestInt16(c.text), c.nearest) << c.text;
}

TEST(DropFiles, RoundingGoesToTheNearestWholeNumberAndHalvesAwayFromZero) {
  struct Case {
    double value, rounded;
  } cases[] = {{0.49999999999999994, 0}, {0.5, 1}, {2.5, 3}, {44.6, 45}, {-0.49999999999999994, 0},
               {-2.5, -3}, {-44.4, -44}, {1e12, 1e12}};
  for (const Case& c : cases) EXPECT_EQ(RoundedToWhole(c.value), c.rounded) << c.value;
}

// COM0 in either case means a local call. COM1 to COM4 give ports counted from 0, so COM4 is 3,
// and COM5 gives 0 as COM1 does.
TEST(Startup, PortItemsChooseLocalModeAndPort) {
  struct Case {
    const char* port;
    bool localMode;
    int16_t fossilPort;
  } cases[] = {{"com0", true, 0}, {"COM1", false, 0}, {"COM2", false, 1}, {"COM4", false, 3}, {"COM5", false, 0},
               // Blanks and tabs after the port are no part of it.
               {"COM0 ", true, 0}, {"COM2  ", false, 1}, {"COM0\t", true, 0}, {"COM2 \t", false, 1}};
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
  // The checks run while the door is open because the bare names are meant to be looked up in the
  // door directory.
  ASSERT_EQ(call.RunDoor([&](Door&) {
    call.directory.Write("full.txt", "x");
    // With write permission gone, a check that opened the file for writing would be refused for an
    // ordinary user.
    chmod((call.directory.Path() + "/full.txt").c_str(), 0444);
    EXPECT_TRUE(FileExists("full.txt"));
    // The file was written in lower case, so finding it under this name shows that letter case is
    // ignored.
    EXPECT_TRUE(FileExists("FULL.TXT"));
    EXPECT_FALSE(FileExists("missing.txt"));
    // Asking for a file must not create it as a side effect.
    EXPECT_FALSE(call.directory.Exists("missing.txt"));
    call.directory.Write("empty.txt", "");
    EXPECT_FALSE(FileExists("empty.txt"));
    // An empty file counts as absent, and the question itself deletes it. A caller of FileExists
    // must therefore not use it on an empty file that has to stay.
    EXPECT_FALSE(call.directory.Exists("empty.txt"));
    EXPECT_FALSE(FileExists(""));
  }), 0);
}

}  // namespace
}  // namespace quorlin::testing
