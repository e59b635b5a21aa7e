// Start-up and close of the door, and the minute clock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "door/door.h"
#include "door/drop_file.h"
#include "fossil/fossil.h"
#include "platform/files/dos_path.h"
#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {

// Carries one call from the control file to the end of the program. OpenDoor reads the control
// file, has ReadDropFile fill the items in state, then settles the line before the console,
// because the console choice depends on who holds standard input and output. InitDoor comes after
// OpenDoor, since it builds the names and the ANSI flag from those items. Failures leave through
// FailStartup and ordinary ends through CloseDoor; both throw ProgramEnd, so code after such a
// call is not reached.
Door::Door(Platform& platform)
    : platform_(platform), fossil_(std::make_unique<Fossil>(platform.lines)) {}

Door::~Door() {
  // Unwound by a failure nothing foresaw (the program reports it on standard error):
  // the call still leaves its line in the system log.
  if (!recordSent_ && std::uncaught_exceptions() > 0) {
    // A second exception leaving a destructor during unwinding would end the program at once
    // through std::terminate, so a failure to write the record is dropped.
    try {
      // When closing_ is set, CloseDoor has already begun the record with its own reason, and that
      // reason is kept.
      if (!closing_) BeginCallRecord(CallEnd::kInternalFailure);
      SendCallRecord();
    } catch (...) {
    }
  }
  // Covers an end that did not pass through CloseDoor. The ActiveLine test skips a call that
  // failed before a line was opened.
  if (state.localMode == 0 && fossil_->ActiveLine()) fossil_->FossilDeactivate(state.fossilPort);
}

// The first choice stands. When FossilActivate fails, OpenDoor has already chosen, so
// FailStartup's kNotYetKnown changes nothing.
void Door::ChooseConsole(Platform::CallerOnStdio callerOnStdio) {
  if (consoleChosen_) return;
  consoleChosen_ = true;
  console_ = &platform_.consoles.Choose(callerOnStdio);
}

// Does not return. Callers rely on that: OpenDoor goes on without testing again what it has just
// refused.
void Door::FailStartup(const std::vector<std::string>& lines, int row, int exitStatus) {
  ChooseConsole(Platform::CallerOnStdio::kNotYetKnown);
  screen_.DirectClear();
  screen_.DirectCursor(row, 1, true);
  for (const std::string& line : lines) screen_.DirectWrite(line, true);
  screen_.DirectWrite("", true);
  if (console_->Present()) console_->Finish(screen_);
  // Also where a board or service keeps the door's complaints (a pipe, a file).
  platform_.consoles.Report(lines);
  SendStartupFailureRecord(lines, exitStatus);
  throw ProgramEnd{exitStatus};
}

// Gives 1 only for something with a size above zero; a missing path, a directory or an empty file
// gives 0. The call can change the disk, because an empty regular file is deleted. Devices and
// pipes of size 0 are left in place.
int16_t Door::FileExists(const std::string& fileName) {
  if (fileName.empty()) return 0;
  const std::string path = ResolveDosPath(fileName);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  if (S_ISDIR(status.st_mode)) return 0;
  if (status.st_size > 0) return 1;
  if (S_ISREG(status.st_mode)) unlink(path.c_str());  // an empty file counts as none
  return 0;
}

void Door::OpenDoor(const std::string& controlFileName) {
  if (controlFileName.empty()) {
    FailStartup({"You must supply this program with the name of the configuration file to use!"}, 5,
                kExitNoControlFileName);
  }
  if (FileExists(controlFileName) == 0) {
    FailStartup({"ERROR!  Unable to open configuration file: " + controlFileName}, 5,
                kExitControlFileMissing);
  }
  std::string contents, reason;
  // A file can exist and still refuse to be read, so a failed read gets the same message and exit
  // status as a missing file.
  if (!ReadWholeFile(ResolveDosPath(controlFileName), contents, reason)) {
    FailStartup({"ERROR!  Unable to open configuration file: " + controlFileName}, 5,
                kExitControlFileMissing);
  }
  OpenDoor(SplitTextLines(WithoutByteOrderMark(contents)));
}

void Door::OpenDoor(const std::vector<std::string>& lines) {
  screen_.DirectClear();
  // A control file with no lines at all yields an empty path and meets the same test as an empty
  // first line.
  state.dorInfoPath = lines.size() > 0 ? lines[0] : "";
  // A drop file named on the command line needs no directory from the control file.
  if (state.dorInfoPath.empty() && options_.dropFile.empty()) {
    FailStartup({"ERROR!  Unable to read the path to DORINFO.DEF in the config file!"}, 5,
                kExitNoDropFilePath);
  }
  state.bbsName = lines.size() > 1 ? lines[1] : "";
  if (state.bbsName.empty()) {
    FailStartup({"ERROR!  Unable to read the BBS name in the config file!"}, 5, kExitNoBoardName);
  }
  AddTrailingBackslash(state.dorInfoPath);
  // This fills state.dorInfoItems, so it must come before the items are tidied and read below.
  const DropFileContents dropFile = ReadDropFile();

  DorInfoItems& items = state.dorInfoItems;
  for (int item : {1, 2, 3, 10, 11, 12}) CapitaliseWords(items[item]);
  // A state written out is cut to two characters: "Illinois" leaves "Il". An empty item stays
  // empty, as substr accepts position 0 of an empty string.
  items[13] = items[13].substr(0, 2);
  CapitaliseWords(items[13]);
  // The comparisons with "COM0" and kPorts are exact, so a port written "com1" has to be raised
  // first.
  items[4] = AsciiUpper(items[4]);
  state.localMode = items[4] == "COM0" ? 1 : 0;

  // MinuteOfDay counts midnights from this day, so it is set before the first call to it.
  startDayNumber_ = platform_.clock.Now().dayNumber;
  state.startMinute = MinuteOfDay();
  callStarted_ = true;
  // The end may lie past 1440: a start at minute 1430 with 60 minutes left gives 1490. MinuteOfDay
  // also goes on past midnight, so the two stay comparable.
  state.endMinute = ClampToInt16(state.startMinute + RoundedToWhole(LeadingNumber(items[16])));

  if (state.localMode == 0) {
    static const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4"};
    for (int port = 0; port < 4; ++port) {
      // The port number is the index in the table, counted from 0: COM3 gives 2.
      if (items[4] == kPorts[port]) state.fossilPort = int16_t(port);
    }
    // A line named by the options wins over the descriptor in the drop file. The override must
    // precede IsStdio and FossilActivate below, which both ask about this port.
    if (dropFile.inheritedDescriptor && !options_.lineNamed) UseInheritedLine(dropFile);
  }
  ChooseConsole(state.localMode == 0 && platform_.lines.IsStdio(state.fossilPort) ? Platform::CallerOnStdio::kYes
                                                                                  : Platform::CallerOnStdio::kNo);
  if (state.localMode == 0) {
    std::string lineReason;
    if (fossil_->FossilActivate(state.fossilPort, lineReason) != 0) {
      FailStartup({"Error initializing FOSSIL -- Please make sure a FOSSIL driver such as BNU or",
                   "                             X00 is installed!", "", lineReason},
                  1, kExitLineUnusable);
    }
    screen_.DirectClear();
  }
}

// The caller's line as a DOOR32.SYS names it. A descriptor that is not open (-1)
// means standard input and output, which boards give as a plain stream: telnet is
// then the board's business, and filtering it would double every byte 255 of a
// download.
void Door::UseInheritedLine(const DropFileContents& dropFile) {
  // The caller has checked that the descriptor is present; dereferencing an empty optional is
  // undefined.
  const int descriptor = *dropFile.inheritedDescriptor;
  LineAddress address = InheritedLineAddress(descriptor, dropFile.inheritedTelnet);
  if (address.IsStdio()) address.telnet = TelnetRole::kNone;
  platform_.lines.Override(address, DropFileDisplayName() + " line 2 (descriptor " + std::to_string(descriptor) + ")");
}

std::string Door::DropFileDisplayName() const {
  // Both separators count, as paths may come in DOS or POSIX form: "C:\BBSPROG\DORINFO1.DEF" gives
  // "DORINFO1.DEF".
  const size_t separator = dropFilePath_.find_last_of("/\\");
  return separator == std::string::npos ? dropFilePath_ : dropFilePath_.substr(separator + 1);
}

void Door::FailDropFile(std::vector<std::string> message, int exitStatus) {
  // Where the door looked, when an option (not the default name) chose the file.
  if (dropFileNamed_) message.push_back("   The door looked for " + ResolveDosPath(dropFilePath_));
  FailStartup(message, 5, exitStatus);
}

// Picks the path in order of preference: the file named by an option, then the DORINFO name for
// the node option, then DORINFO1.DEF. On success the items and the board node are in state, and
// the rest is returned for UseInheritedLine.
DropFileContents Door::ReadDropFile() {
  DropFileName kind{DropFileKind::kDorInfo};
  dropFilePath_ = state.dorInfoPath + "DORINFO1.DEF";
  if (!options_.dropFile.empty()) {
    dropFilePath_ = options_.dropFile;
    // A file whose name tells no kind is read as a DORINFO file.
    kind = DropFileNameOf(dropFilePath_).value_or(kind);
    dropFileNamed_ = true;
  } else if (options_.node > 0) {
    dropFilePath_ = state.dorInfoPath + DorInfoFileName(options_.node);
    dropFileNamed_ = true;
  }
  const std::string name = DropFileDisplayName();
  // With only a node given, the directory still comes from the control file, so the message points
  // there.
  const std::string where = dropFileNamed_ && !options_.dropFile.empty() ? "on the command line" : "in the configuration file";
  std::string contents, reason;
  // FileExists runs first, so a directory or an empty file is refused before any attempt to read
  // it.
  if (FileExists(dropFilePath_) == 0 || !ReadWholeFile(ResolveDosPath(dropFilePath_), contents, reason)) {
    FailDropFile({"ERROR!", "   Unable to open " + name + " as specified " + where + "!",
                  "   Please double check the path to make sure it points to a valid DORINFO",
                  "   file.  For example, a path that looks like this:", "", "      C:\\BBSPROG\\", "",
                  "   Would have this program look in the directory C:\\BBSPROG for a file",
                  "   called " + name + ".", ""},
                 kExitDropFileMissing);
  }
  DropFileContents dropFile;
  // False also covers the lines of another kind and an unusable port or comm type, not only too
  // few lines.
  if (!ReadDropFileText(kind.kind, contents, dropFile)) {
    FailDropFile({"ERROR!", "   Unable to read all the lines from " + name + "!  Please check that file.."},
                 kExitDropFileShort);
  }
  state.dorInfoItems = dropFile.items;
  dropFileNamesSysop_ = dropFile.sysopNamed;
  // The sysop's --node first, then what the file says, then what its name says.
  for (const int16_t node : {options_.node, dropFile.node, kind.node}) {
    // The first node above zero wins: options 0, file 5 and name 2 give 5. If none is set,
    // boardNode keeps its value.
    if (node > 0) {
      state.boardNode = node;
      break;
    }
  }
  return dropFile;
}

void Door::InitDoor(int16_t statusForeground, int16_t statusBackground,
                    const std::string& doorName, int16_t minutesPerKey) {
  live_ = true;
  nextTimerMs_ = platform_.clock.MonotonicMs() + kTimerMs;
  state.doorName = doorName.empty() ? "Halcyron Doorware" : doorName;
  state.statusForeground = statusForeground;
  state.statusBackground = statusBackground;
  state.minutesPerKey = minutesPerKey;
  state.ansiEnabled = LeadingNumber(state.dorInfoItems[14]) > 0 ? 1 : 0;
  // Without a sysop named in the file, item 2 stands alone, so no blank is added after it.
  state.sysopFullName = dropFileNamesSysop_ ? state.dorInfoItems[2] + " " + state.dorInfoItems[3]
                                            : state.dorInfoItems[2];
  state.userFullName = state.dorInfoItems[10] + " " + state.dorInfoItems[11];
  // Drawn last, once the names and colours set above are in place.
  DrawStatusLine();
  screen_.DirectColor(7, 0);
}

// A later hook replaces an earlier one, and CloseDoor runs it at most once.
void Door::SetClosingHook(std::function<void()> hook) { closingHook_ = std::move(hook); }

void Door::CloseDoor(const std::string& closingText, CallEnd end) {
  // A hook or a send that leads back here ends the program at once; the outer call's remaining
  // steps are then skipped.
  if (closing_) throw ProgramEnd{kExitNormal};
  closing_ = true;
  // Begun before the hook and the farewell, so that the reason is already set if either of them
  // throws.
  BeginCallRecord(end);
  live_ = false;
  if (closingHook_) {
    auto hook = std::move(closingHook_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly, and before
    // the hook runs.
    closingHook_ = nullptr;
    hook();
  }
  // The farewell must go out while the line is still active; it is released just below.
  SendText(closingText.empty() ? "Now returning to " + state.bbsName + "..." : closingText);
  if (state.localMode == 0) fossil_->FossilDeactivate(state.fossilPort);
  screen_.DirectColor(7, 0);
  console_->Finish(screen_);
  SendCallRecord();
  throw ProgramEnd{kExitNormal};
}

void Door::ReturnToBoard(CallEnd end) {
  ClearScreen();
  if (state.ansiEnabled == 1) SendText("\x1b[1;33m");
  SendText("Sorry, but a system event is occuring.");
  NewLines(1);
  SendText("Please try using this door another time.");
  NewLines(1);
  NewLines(3);
  // CloseDoor throws, so the plain call after this block is reached only without ANSI.
  if (state.ansiEnabled == 1) {
    CloseDoor("\x1b[37mLoading \x1b[34m" + state.bbsName + "\x1b[37m...", end);
  }
  CloseDoor("Loading " + state.bbsName + "...", end);
}

// Also refreshes state.tickCount. A clock set back to an earlier day counts as no midnights rather
// than a negative number.
int16_t Door::MinuteOfDay() {
  const LocalDateTime now = platform_.clock.Now();
  state.tickCount = int32_t(TicksSinceMidnight(now));
  // Minutes go on counting past midnight, so the caller's time stays true.
  const int64_t midnights = std::max<int64_t>(0, now.dayNumber - startDayNumber_);
  // The integer division drops the part-minute: 1092000 ticks give 1000, and one midnight passed
  // makes 2440. The clamp holds the result at 32767, which is reached on the day after the
  // twenty-second midnight.
  return ClampToInt16(double(state.tickCount / 1092) + 1440.0 * double(midnights));
}

}  // namespace quorlin
