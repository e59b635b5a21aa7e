#include "door/door_startup.h"

#include "door/drop_file.h"
#include "door/file_exists.h"
#include "door/program_end.h"
#include "door/text_items.h"
#include "fossil/fossil.h"
#include "platform/files/dos_path.h"
#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {

void DoorStartup::FailStartup(const std::vector<std::string>& lines, int row, int exitStatus) {
  console_.Choose(Platform::CallerOnStdio::kNotYetKnown);
  screen_.DirectClear();
  screen_.DirectCursor(row, 1, true);
  for (const std::string& line : lines) screen_.DirectWrite(line, true);
  screen_.DirectWrite("", true);
  if (console_.Console().Present()) console_.Console().Finish(screen_);
  // Also where a board or service keeps the door's complaints (a pipe, a file).
  console_.Report(lines);
  recorder_.SendStartupFailureRecord(lines, exitStatus);
  throw ProgramEnd{exitStatus};
}

void DoorStartup::OpenDoor(const std::string& controlFileName) {
  if (controlFileName.empty()) {
    FailStartup({"You must supply this program with the name of the configuration file to use!"}, 5,
                kExitNoControlFileName);
  }
  std::string contents;
  if (!ReadFileThatExists(controlFileName, contents)) {
    FailStartup({"ERROR!  Unable to open configuration file: " + controlFileName}, 5,
                kExitControlFileMissing);
  }
  OpenDoor(SplitTextLines(WithoutByteOrderMark(contents)));
}

void DoorStartup::OpenDoor(const std::vector<std::string>& lines) {
  screen_.DirectClear();
  state_.dorInfoPath = lines.size() > 0 ? lines[0] : "";
  // A drop file named on the command line needs no directory from the control file.
  if (state_.dorInfoPath.empty() && options_.dropFile.empty()) {
    FailStartup({"ERROR!  Unable to read the path to DORINFO.DEF in the config file!"}, 5,
                kExitNoDropFilePath);
  }
  state_.bbsName = lines.size() > 1 ? lines[1] : "";
  if (state_.bbsName.empty()) {
    FailStartup({"ERROR!  Unable to read the BBS name in the config file!"}, 5, kExitNoBoardName);
  }
  AddTrailingBackslash(state_.dorInfoPath);
  const DropFileContents dropFile = ReadDropFile();

  DorInfoItems& items = state_.dorInfoItems;
  if (!options_.realName && !dropFile.callerAlias.empty()) items.callerName = dropFile.callerAlias;
  // DORINFO's boards write names in capitals; today's boards write DOOR32.SYS and
  // DOOR.SYS in the case the caller chose, which is kept unless it is all one case.
  void (*const capitalise)(std::string&) = dorInfoNames_ ? CapitaliseWords : CapitaliseOneCaseWords;
  for (std::string* text : {&items.boardName, &items.sysopName, &items.callerName}) capitalise(*text);
  items.callerState = items.callerState.substr(0, 2);
  if (dorInfoNames_ || OneCase(items.callerCity + items.callerState)) {
    CapitaliseWords(items.callerCity);
    CapitaliseWords(items.callerState);
  }
  items.port = AsciiUpper(items.port);
  state_.localMode = items.port == "COM0";

  minutes_.StartCall();
  state_.endMinute = ClampToInt16(state_.startMinute + double(items.minutesLeft));

  if (!state_.localMode) {
    static const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4"};
    for (int port = 0; port < 4; ++port) {
      if (items.port == kPorts[port]) state_.fossilPort = int16_t(port);
    }
    if (dropFile.inheritedDescriptor && !options_.lineNamed) UseInheritedLine(dropFile);
  }
  console_.Choose(!state_.localMode && lines_.IsStdio(state_.fossilPort) ? Platform::CallerOnStdio::kYes
                                                                                  : Platform::CallerOnStdio::kNo);
  recorder_.NoteNoLocalScreen(console_.NoLocalScreenReason());
  if (!state_.localMode) {
    // A file named as the line would be written over: it is refused unopened.
    const std::string notALine = lines_.NotALine(state_.fossilPort);
    std::string lineReason = notALine.empty() ? "" : lines_.Origin(state_.fossilPort) + ": " + notALine;
    if (!notALine.empty() || !fossil_.FossilActivate(state_.fossilPort, lineReason)) {
      FailStartup({"Error initializing FOSSIL -- Please make sure a FOSSIL driver such as BNU or",
                   "                             X00 is installed!", "", lineReason},
                  1, notALine.empty() ? kExitLineUnusable : kExitNotALine);
    }
    screen_.DirectClear();
  }
}

// The caller's line as a DOOR32.SYS names it. A descriptor that is not open (-1)
// means standard input and output, which boards give as a plain stream: telnet is
// then the board's business, and filtering it would double every byte 255 of a
// download.
void DoorStartup::UseInheritedLine(const DropFileContents& dropFile) {
  const int descriptor = *dropFile.inheritedDescriptor;
  LineAddress address = InheritedLineAddress(descriptor, dropFile.inheritedTelnet);
  if (address.IsStdio()) address.telnet = TelnetRole::kNone;
  lines_.Override(address, DropFileDisplayName() + " line 2 (descriptor " + std::to_string(descriptor) + ")");
}

std::string DoorStartup::DropFileDisplayName() const {
  const size_t separator = dropFilePath_.find_last_of("/\\");
  return separator == std::string::npos ? dropFilePath_ : dropFilePath_.substr(separator + 1);
}

void DoorStartup::FailDropFile(std::vector<std::string> message, int exitStatus) {
  // Where the door looked, when an option (not the default name) chose the file.
  if (dropFileNamed_) message.push_back("   The door looked for " + ResolveDosPath(dropFilePath_));
  FailStartup(message, 5, exitStatus);
}

DropFileContents DoorStartup::ReadDropFile() {
  DropFileName kind{DropFileKind::kDorInfo};
  dropFilePath_ = state_.dorInfoPath + "DORINFO1.DEF";
  if (!options_.dropFile.empty()) {
    dropFilePath_ = options_.dropFile;
    kind = DropFileNameOf(dropFilePath_).value_or(kind);
    dropFileNamed_ = true;
  } else if (options_.node > 0) {
    dropFilePath_ = state_.dorInfoPath + DorInfoFileName(options_.node);
    dropFileNamed_ = true;
  }
  const std::string name = DropFileDisplayName();
  const std::string where = dropFileNamed_ && !options_.dropFile.empty() ? "on the command line" : "in the configuration file";
  std::string contents;
  if (!ReadFileThatExists(dropFilePath_, contents)) {
    FailDropFile({"ERROR!", "   Unable to open " + name + " as specified " + where + "!",
                  "   Please double check the path to make sure it points to a valid DORINFO",
                  "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
                  "   Would have this program look in the directory C:\\BBSPROG for a file",
                  "   called " + name + ".", ""},
                 kExitDropFileMissing);
  }
  dorInfoNames_ = kind.kind == DropFileKind::kDorInfo;
  DropFileContents dropFile;
  if (!ReadDropFileText(kind.kind, contents, dropFile)) {
    FailDropFile({"ERROR!", "   Unable to read all the lines from " + name + "!  Please check that file.."},
                 kExitDropFileShort);
  }
  state_.dorInfoItems = dropFile.items;
  // The sysop's --node first, then what the file says, then what its name says.
  for (const int16_t node : {options_.node, dropFile.node, kind.node}) {
    if (node > 0) {
      state_.boardNode = node;
      break;
    }
  }
  return dropFile;
}

void DoorStartup::InitDoor(int16_t statusForeground, int16_t statusBackground,
                    const std::string& doorName, int16_t minutesPerKey) {
  events_.Arm();
  state_.doorName = doorName.empty() ? "Halcyron Doorware" : doorName;
  state_.statusForeground = statusForeground;
  state_.statusBackground = statusBackground;
  state_.minutesPerKey = minutesPerKey;
  state_.ansiEnabled = state_.dorInfoItems.ansiGraphics;
  state_.sysopFullName = state_.dorInfoItems.sysopName;
  state_.userFullName = state_.dorInfoItems.callerName;
  writer_.DrawStatusLine();
  screen_.DirectColor(7, 0);
}

}  // namespace quorlin
