/*
 * Turns the control file and the board's drop file into DoorState, then settles who the caller is,
 * which line they are on and where the sysop's screen goes. OpenDoor runs in a fixed order,
 * because each step uses the one before: drop file, names, port, end minute, line, console, and
 * the FOSSIL last. InitDoor comes after it and copies what the drop file gave into the fields the
 * running door uses. Failures here end in FailStartup, which throws ProgramEnd, so the code after
 * a failed check can rely on the check having passed.
 */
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

// The reason goes below the message lines on the screen, into the report and into the call record,
// so all three tell the same story. The throw comes last because it unwinds to the caller with the
// exit status, and nothing after it would run.
void DoorStartup::FailStartup(const std::vector<std::string>& lines, int row, int exitStatus,
                              const std::string& reason) {
  console_.Choose(Platform::CallerOnStdio::kNotYetKnown);
  screen_.DirectClear();
  screen_.DirectCursor(row, 1, true);
  std::vector<std::string> shown = lines;
  shown.push_back(reason);
  for (const std::string& line : shown) screen_.DirectWrite(line, true);
  screen_.DirectWrite("", true);
  if (console_.Console().Present()) console_.Console().Finish(screen_);
  // Also where a board or service keeps the door's complaints (a pipe, a file).
  console_.Report(shown);
  recorder_.SendStartupFailureRecord(reason, exitStatus);
  throw ProgramEnd{exitStatus};
}

void DoorStartup::OpenDoor(const std::string& controlFileName) {
  if (controlFileName.empty()) {
    FailStartup({"You must supply this program with the name of the configuration file to use!"}, 5,
                kExitNoControlFileName, "   No control file was named.");
  }
  const std::string path = AbsolutePath(ResolveDosPath(controlFileName));
  std::string contents, whyNot;
  if (!ReadFileThatExists(controlFileName, contents, whyNot)) {
    FailStartup({"ERROR!  Unable to open configuration file: " + controlFileName}, 5, kExitControlFileMissing,
                "   " + path + ": " + whyNot);
  }
  OpenDoor(SplitTextLines(WithoutByteOrderMark(contents)), controlFileName);
}

void DoorStartup::FailControlLine(const std::string& message, int exitStatus, const std::string& found) {
  FailStartup({message}, 5, exitStatus, "   " + AbsolutePath(ResolveDosPath(controlFileName_)) + ": " + found);
}

void DoorStartup::OpenDoor(const std::vector<std::string>& lines, const std::string& controlFileName) {
  screen_.DirectClear();
  controlFileName_ = controlFileName;
  state_.dorInfoPath = lines.size() > 0 ? lines[0] : "";
  // A drop file named on the command line needs no directory from the control file.
  if (state_.dorInfoPath.empty() && options_.dropFile.empty()) {
    FailControlLine("ERROR!  Unable to read the path to DORINFO.DEF in the config file!", kExitNoDropFilePath,
                    "line 1, the drop file's directory, is empty, and no --drop-file names the drop file");
  }
  state_.bbsName = lines.size() > 1 ? lines[1] : "";
  if (state_.bbsName.empty()) {
    FailControlLine("ERROR!  Unable to read the BBS name in the config file!", kExitNoBoardName,
                    "line 2, the board's name, is empty");
  }
  AddTrailingBackslash(state_.dorInfoPath);
  // This fills state_.dorInfoItems and dorInfoNames_, which the steps below read and adjust in
  // place.
  const DropFileContents dropFile = ReadDropFile();

  DorInfoItems& items = state_.dorInfoItems;
  if (!options_.realName && !dropFile.callerAlias.empty()) items.callerName = dropFile.callerAlias;
  // DORINFO's boards write names in capitals; today's boards write DOOR32.SYS and
  // DOOR.SYS in the case the caller chose, which is kept unless it is all one case.
  void (*const capitalise)(std::string&) = dorInfoNames_ ? CapitaliseWords : CapitaliseOneCaseWords;
  for (std::string* text : {&items.boardName, &items.sysopName, &items.callerName}) capitalise(*text);
  // The cut comes before the case test below, so only the two letters that are kept can influence
  // it.
  items.callerState = items.callerState.substr(0, 2);
  // City and state are judged together: Reno with NV is mixed case, so both stay as written,
  // whereas NV judged alone would count as one case.
  if (dorInfoNames_ || OneCase(items.callerCity + items.callerState)) {
    CapitaliseWords(items.callerCity);
    CapitaliseWords(items.callerState);
  }
  // Upper case first, so that com0 also means local mode and com2 also matches the table of ports.
  items.port = AsciiUpper(items.port);
  state_.localMode = items.port == "COM0";
  // A board may use one command line for the sysop's local logon and a caller's.
  if (state_.localMode && options_.lineOption) recorder_.NoteLineOptionUnused(lines_.InheritedDescriptors(0));

  minutes_.StartCall();
  // The sum is made in double, so a large minutesLeft cannot overflow before the clamp. It is not
  // wrapped at midnight: a start at minute 1400 with 60 minutes left gives 1460.
  state_.endMinute = ClampToInt16(state_.startMinute + double(items.minutesLeft));

  if (!state_.localMode) {
    static const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4"};
    // COM1 becomes port 0 and COM4 port 3; a name outside the table leaves fossilPort as it was.
    for (int port = 0; port < 4; ++port) {
      if (items.port == kPorts[port]) state_.fossilPort = int16_t(port);
    }
    // The override must be in place before IsStdio, NotALine and FossilActivate below, which all
    // go by the port number and would otherwise judge a different line.
    if (dropFile.inheritedDescriptor && !options_.lineNamed) UseInheritedLine(dropFile);
  }
  console_.Choose(!state_.localMode && lines_.IsStdio(state_.fossilPort) ? Platform::CallerOnStdio::kYes
                                                                                  : Platform::CallerOnStdio::kNo);
  recorder_.NoteNoLocalScreen(console_.NoLocalScreenReason());
  if (!state_.localMode) {
    // A file named as the line would be written over: it is refused unopened.
    const std::string notALine = lines_.NotALine(state_.fossilPort);
    std::string lineReason = notALine.empty() ? "" : lines_.Origin(state_.fossilPort) + ": " + notALine;
    // A refused line skips FossilActivate through the short circuit and keeps the reason built
    // above. The exit status then tells a refused line from one that would not open.
    if (!notALine.empty() || !fossil_.FossilActivate(state_.fossilPort, lineReason)) {
      FailStartup({"Error initializing FOSSIL -- Please make sure a FOSSIL driver such as BNU or",
                   "                             X00 is installed!", ""},
                  1, notALine.empty() ? kExitLineUnusable : kExitNotALine, lineReason);
    }
    screen_.DirectClear();
  }
}

// The caller's line as a DOOR32.SYS names it. A descriptor that is not open (-1)
// means standard input and output, which boards give as a plain stream: telnet is
// then the board's business, and filtering it would double every byte 255 of a
// download.
void DoorStartup::UseInheritedLine(const DropFileContents& dropFile) {
  // The caller has checked that inheritedDescriptor holds a value; without that check this
  // dereference would be undefined.
  const int descriptor = *dropFile.inheritedDescriptor;
  LineAddress address = InheritedLineAddress(descriptor, dropFile.inheritedTelnet);
  if (address.IsStdio()) address.telnet = TelnetRole::kNone;
  lines_.Override(address, DropFileDisplayName() + " line 2 (descriptor " + std::to_string(descriptor) + ")");
}

// Both separators count, whichever comes last: C:\BBS/DOOR.SYS gives DOOR.SYS, and a path with
// neither is returned whole.
std::string DoorStartup::DropFileDisplayName() const {
  const size_t separator = dropFilePath_.find_last_of("/\\");
  return separator == std::string::npos ? dropFilePath_ : dropFilePath_.substr(separator + 1);
}

void DoorStartup::FailDropFile(std::vector<std::string> message, int exitStatus, const std::string& found) {
  // Where the door looked, by its absolute path, and what it found there.
  FailStartup(message, 5, exitStatus, "   " + AbsolutePath(ResolveDosPath(dropFilePath_)) + ": " + found);
}

void DoorStartup::FailDropFileText(const DropFileFault& fault) {
  const std::string name = DropFileDisplayName();
  // No case needs a break, since FailDropFile does not return.
  switch (fault.kind) {
    case DropFileFault::Kind::kTooFewLines:
      FailDropFile({"ERROR!", "   Unable to read all the lines from " + name + "!  Please check that file.."},
                   kExitDropFileShort, fault.found);
    case DropFileFault::Kind::kOtherKind:
      FailDropFile({"ERROR!", "   " + name + " is a " + DropFileKindName(fault.otherKind) + " drop file.",
                    "   Have the board write the kind the name says, or give the file its own kind's",
                    std::string("   name (") + DropFileKindName(fault.otherKind) +
                        ") and name it to the door with --drop-file (-d)."},
                   kExitDropFileUnusable, fault.found);
    case DropFileFault::Kind::kUnusableValue:
      FailDropFile({"ERROR!", "   " + name + " names no line the door can use."}, kExitDropFileUnusable, fault.found);
  }
  // Reached only by a fault kind without a case above; the function is declared [[noreturn]] and
  // so must not run off its end.
  FailDropFile({"ERROR!"}, kExitDropFileUnusable, fault.found);
}

// A drop file named by option wins over a node number, and a node number over DORINFO1.DEF. The
// result also sets dropFilePath_, which the failure messages use, so it must be chosen before
// anything here can fail.
DropFileContents DoorStartup::ReadDropFile() {
  DropFileName kind{DropFileKind::kDorInfo};
  dropFilePath_ = state_.dorInfoPath + "DORINFO1.DEF";
  if (!options_.dropFile.empty()) {
    dropFilePath_ = options_.dropFile;
    // A file name that tells no kind is read as a DORINFO.
    kind = DropFileNameOf(dropFilePath_).value_or(kind);
    dropFileNamed_ = true;
  } else if (options_.node > 0) {
    dropFilePath_ = state_.dorInfoPath + DorInfoFileName(options_.node);
    dropFileNamed_ = true;
  }
  const std::string name = DropFileDisplayName();
  // dropFileNamed_ is also set for a node number, but then the directory still comes from the
  // configuration file, hence the second test.
  const std::string where = dropFileNamed_ && !options_.dropFile.empty() ? "on the command line" : "in the configuration file";
  std::string contents, whyNot;
  if (!ReadFileThatExists(dropFilePath_, contents, whyNot)) {
    FailDropFile({"ERROR!", "   Unable to open " + name + " as specified " + where + "!",
                  "   Please double check the path to make sure it points to a valid DORINFO",
                  "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
                  "   Would have this program look in the directory C:\\BBSPROG for a file",
                  "   called " + name + ".", ""},
                 kExitDropFileMissing, whyNot);
  }
  dorInfoNames_ = kind.kind == DropFileKind::kDorInfo;
  DropFileContents dropFile;
  DropFileFault fault;
  if (!ReadDropFileText(kind.kind, contents, dropFile, &fault)) FailDropFileText(fault);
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

// Call it after OpenDoor, whose dorInfoItems it copies from. The fields are set before
// DrawStatusLine, which is given no arguments of its own.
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
