// Ready-made routines for door programs: paging the sysop and showing a text file.
#include "door/door.h"
#include "platform/files/dos_path.h"
#include "platform/files/text_file.h"
#include "platform/posix/ascii.h"

namespace quorlin {
namespace {


}  // namespace

// Rings up to five times, about a second apart, taking one queued key after each bell. Pause
// services the keyboard too, so a key pressed between rings is read at the next one; F8 queues an
// Escape and so declines as well.
void Door::PageSysop() {
  if (state.AnsiEnabled()) SendText("\x1b[1;31m");
  SendText("Paging SysOp, please hold...");
  NewLines(1);
  if (state.AnsiEnabled()) {
    SendLocal("\x1b[1;37mSysOp: \x1b[1;34mPress \x1b[1;37m[ESC]\x1b[1;34m to abort or space bar to chat;");
  } else {
    SendLocal("SysOp: Press [ESC] to abort or space bar to chat;");
  }
  auto notAvailable = [this] {
    NewLines(1);
    if (state.AnsiEnabled()) SendText("\x1b[1;36m");
    SendText("Sorry, the SysOp is NOT available...");
    NewLines(1);
    Pause(2000);
  };
  for (int ring = 1; ring <= 5; ++ring) {
    SendText("\x07");
    Service();
    const std::string key = PopLocalKey();  // only the sysop's keyboard answers a page
    if (key == "\x1b") {
      notAvailable();
      return;
    }
    if (key == " ") {
      RunHandler(kChatHandler, &Door::SysopChat);
      return;
    }
    Pause(1000);
  }
  notAvailable();
}

void Door::ShowTextFile(const std::string& fileName, int16_t paged, int16_t stoppable) {
  // Checked before the screen is cleared, so a missing file leaves the display as it was;
  // FileExists also deletes an empty regular file here.
  if (fileName.empty() || FileExists(fileName) == 0) return;
  ClearScreen();
  std::string contents, reason;
  if (!ReadWholeFile(ResolveDosPath(fileName), contents, reason)) {
    SendLocal("Unable to read " + fileName + ": " + reason);
    NewLines(1);
    return;
  }
  const std::vector<std::string> fileLines = SplitTextLines(contents);
  int lines = 0;
  bool done = false;
  if (state.AnsiEnabled()) SendText("\x1b[0;36m");
  size_t next = 0;
  while (!done) {
    // The loop body runs at least once, so contents that split into no lines send one blank line
    // instead of indexing past the end.
    SendText(next < fileLines.size() ? fileLines[next] : "");
    ++next;
    NewLines(1);
    ++lines;
    if (next >= fileLines.size()) done = true;
    Service();
    const char local = UpperKey(PopLocalKey());
    if (local == 'S' && stoppable == 1) done = true;
    // Holds the text until either side presses a key; GetKey first drops what was typed ahead.
    if (local == 'P') GetKey();
    if (paged == 1 && lines % 22 == 0) {
      if (state.AnsiEnabled()) {
        MoveCursor(1, 23);
        ClearToEndOfLine();
        SendText("\x1b[0;36mPress a key to view the next page;");
      } else {
        NewLines(1);
        ClearToEndOfLine();
        SendText("Press a key to view the next page;");
      }
      if (UpperKey(GetKey()) == 'S' && stoppable == 1) done = true;
      // 34 is the length of the prompt's visible text, without its colour sequence, so a reworded
      // prompt needs a new count.
      EraseChars(34);
      NewLines(1);
      if (state.AnsiEnabled()) SendText("\x1b[0;36m");
    }
  }
}

}  // namespace quorlin
