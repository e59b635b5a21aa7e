/*
 * Pages the sysop and lists a text file on both screens. Both loops go one step at a time, a ring
 * or a line, and call control_.Service() in each, so hotkeys and the timer are served throughout.
 * The sysop's own keyboard is polled right after that call, and colour sequences go out only when
 * ansiEnabled is set.
 */
#include "door/door_extras.h"

#include <vector>

#include "door/file_exists.h"
#include "platform/files/dos_path.h"
#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {

void DoorExtras::SysopNotAvailable() {
  writer_.NewLines(1);
  if (state_.ansiEnabled) writer_.SendText("\x1b[1;36m");
  writer_.SendText("Sorry, the SysOp is NOT available...");
  writer_.NewLines(1);
  control_.Pause(2000);
}

void DoorExtras::PageSysop() {
  if (state_.ansiEnabled) writer_.SendText("\x1b[1;31m");
  writer_.SendText("Paging SysOp, please hold...");
  writer_.NewLines(1);
  if (state_.ansiEnabled) {
    writer_.SendLocal("\x1b[1;37mSysOp: \x1b[1;34mPress \x1b[1;37m[ESC]\x1b[1;34m to abort or space bar to chat;");
  } else {
    writer_.SendLocal("SysOp: Press [ESC] to abort or space bar to chat;");
  }
  // An unanswered page takes about seven seconds: five rings a second apart, then the two-second
  // pause in SysopNotAvailable.
  for (int ring = 1; ring <= 5; ++ring) {
    writer_.SendText("\x07");
    control_.Service();
    const std::string key = keys_.PopLocalKey();  // only the sysop's keyboard answers a page
    if (key == "\x1b") {
      SysopNotAvailable();
      return;
    }
    if (key == " ") {
      sysopKeys_.ChatUnlessRunning();
      return;
    }
    control_.Pause(1000);
  }
  SysopNotAvailable();
}

void DoorExtras::ShowTextFile(const std::string& fileName, bool paged, bool stoppable) {
  if (fileName.empty() || !FileExists(fileName)) return;
  writer_.ClearScreen();
  std::string contents, reason;
  if (!ReadWholeFile(ResolveDosPath(fileName), kMostShownFileBytes, contents, reason)) {
    writer_.SendLocal("Unable to read " + fileName + ": " + reason);
    writer_.NewLines(1);
    return;
  }
  const std::vector<std::string> fileLines = SplitTextLines(contents);
  int lines = 0;
  bool done = false;
  if (state_.ansiEnabled) writer_.SendText("\x1b[0;36m");
  size_t next = 0;
  while (!done) {
    // With no lines the body still runs once: it sends an empty line, next becomes 1 and the loop
    // ends.
    writer_.SendText(next < fileLines.size() ? fileLines[next] : "");
    ++next;
    writer_.NewLines(1);
    ++lines;
    if (next >= fileLines.size()) done = true;
    control_.Service();
    const char local = UpperKey(keys_.PopLocalKey());
    if (local == 'S' && stoppable) done = true;
    if (local == 'P') keys_.GetKey();
    if (paged && lines % 22 == 0) {
      if (state_.ansiEnabled) {
        writer_.MoveCursor(1, 23);
        writer_.ClearToEndOfLine();
        writer_.SendText("\x1b[0;36mPress a key to view the next page;");
      } else {
        writer_.NewLines(1);
        writer_.ClearToEndOfLine();
        writer_.SendText("Press a key to view the next page;");
      }
      if (UpperKey(keys_.GetKey()) == 'S' && stoppable) done = true;
      // 34 is the prompt's length in both branches, so new wording needs a new count.
      writer_.EraseChars(34);
      writer_.NewLines(1);
      if (state_.ansiEnabled) writer_.SendText("\x1b[0;36m");
    }
  }
}

}  // namespace quorlin
