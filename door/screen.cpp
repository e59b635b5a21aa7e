// Output to both screens, the sysop's status rows and the carrier and time watchdog.

#include "door/door.h"
#include "fossil/fossil.h"

namespace quorlin {
namespace {

// ANSI.SYS homes the cursor on ESC[2J; xterm-type terminals do not, so the home
// follows it.
constexpr char kAnsiClear[] = "\x1b[2J\x1b[H";

}  // namespace

void Door::SendLocal(std::string_view text) {
  Service();
  screen_.WriteConsole(text);
}

// Service runs in local mode too; only the write to the port is left out.
void Door::SendRemote(std::string_view text) {
  Service();
  if (state.localMode == 1) return;
  // Held until the door waits, pauses, runs a program or ends (FlushCallerOutput).
  fossil_->FossilWriteBlock(state.fossilPort, text);
}

// Goes through both senders, so Service runs twice, once before each screen's write.
void Door::SendText(std::string_view text) {
  SendLocal(text);
  SendRemote(text);
}

void Door::SendColor(std::string_view text) {
  if (state.ansiEnabled == 1 && !text.empty()) SendText(text);
}

void Door::EraseChars(int count) {
  if (count <= 0) return;
  std::string erase;
  erase.reserve(size_t(count) * 3);
  // The blank overwrites the character and the second backspace steps back onto its place, which
  // makes three bytes for each character.
  for (int i = 0; i < count; ++i) erase += "\b \b";
  SendText(erase);
}

void Door::NewLines(int count) {
  for (int i = 0; i < count; ++i) {
    if (QueryCursorRow() == LocalScreen::kWindowRows) {
      // The local console never steps into the status rows: the window scrolls instead.
      ScrollLocalWindow();
      screen_.DirectCursor(LocalScreen::kWindowRows, 1, true);
      // Only the caller gets the line end here, since the local window has already scrolled;
      // SendText would move the console a second time.
      if (state.localMode == 0) SendRemote("\r\n");
    } else {
      SendText("\r\n");
    }
  }
  SyncCursor();
}

void Door::ClearScreen() {
  if (state.ansiEnabled == 1) {
    SendText(kAnsiClear);
  } else {
    SendRemote("\x0c");
    screen_.DirectClear();
  }
  // Each clear thus also runs the carrier and time check with which DrawStatusLine ends, and so
  // can close the door.
  DrawStatusLine();
}

void Door::ClearToEndOfLine() {
  if (state.ansiEnabled == 1) {
    SendText("\x1b[0K");
    return;
  }
  while (QueryCursorColumn() != LocalScreen::kColumns) SendText(" ");
  EraseChars(80);
}

// The sequence wants the row first, the reverse of the parameters: MoveCursor(5, 12) sends
// ESC[12;5H. Without ANSI neither cursor moves.
void Door::MoveCursor(int column, int row) {
  if (state.ansiEnabled == 1) {
    SendText("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
}

// There is one saved position, not a stack. DrawStatusLine saves into it as well, so a position
// saved before ClearScreen is replaced.
void Door::SaveCursor() {
  state.savedCursorColumn = int16_t(QueryCursorColumn());
  state.savedCursorRow = int16_t(QueryCursorRow());
  if (state.ansiEnabled == 1) SendRemote("\x1b[s");
}

void Door::RestoreCursor() {
  const int column = state.savedCursorColumn, row = state.savedCursorRow;
  // A position outside the window, such as one in the status rows, is not restored locally; the
  // caller's terminal still gets its own restore.
  if (column >= 1 && column <= LocalScreen::kColumns && row >= 1 && row <= LocalScreen::kWindowRows) {
    screen_.DirectCursor(row, column, true);
  }
  if (state.ansiEnabled == 1) SendRemote("\x1b[u");
}

namespace {

// The console answers ESC[6n with ESC[rr;ccR; it is read in blocks of 8 bytes and
// only a block ending in R counts.
int CursorAnswerField(LocalScreen& screen, size_t offset) {
  screen.WriteConsole("\x1b[6n");
  const std::string reply = screen.TakeConsoleReply();
  for (size_t block = 0; block + 8 <= reply.size(); block += 8) {
    if (reply[block + 7] != 'R') continue;
    // In ESC[24;07R the row digits stand at 2 and 3 and the column digits at 5 and 6, so offset 2
    // gives 24 and offset 5 gives 7.
    const char tens = reply[block + offset], units = reply[block + offset + 1];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') continue;
    return (tens - '0') * 10 + (units - '0');
  }
  // With no usable block the answer is 1, which callers cannot tell from a real first row or
  // column.
  return 1;
}

}  // namespace

int Door::QueryCursorColumn() { return CursorAnswerField(screen_, 5); }

int Door::QueryCursorRow() { return CursorAnswerField(screen_, 2); }

// Reads where the console's cursor stands and sets the direct cursor to the same place. It also
// leaves the direct color at 15 on 0, whatever it was before.
void Door::SyncCursor() {
  const int column = QueryCursorColumn();
  const int row = QueryCursorRow();
  screen_.DirectColor(15, 0);
  screen_.DirectCursor(row, column, true);
}

void Door::ScrollLocalWindow() { screen_.ScrollWindow(); }

void Door::CenterText(std::string_view text) {
  if (text.empty()) return;
  // A text of 20 characters gets 40 - 10 = 30 blanks; one longer than 80 would come out negative
  // and gets none.
  const int blanks = int(RoundedToWhole(40.0 - double(text.size()) / 2.0));
  SendText(std::string(size_t(blanks > 0 ? blanks : 0), ' ') + std::string(text));
}

// Leaves the cursor where the write ends; callers that need the old position must save and restore
// it themselves.
void Door::DirectWriteAt(int row, int column, std::string_view text) {
  screen_.DirectCursor(row, column, false);
  screen_.DirectWrite(text);
}

void Door::DrawStatusLine() {
  SaveCursor();
  const DorInfoItems& items = state.dorInfoItems;
  screen_.DirectColor(state.statusForeground, state.statusBackground);
  DirectWriteAt(24, 1, std::string(80, ' '));
  // A drop file without the caller's location (DOOR32.SYS) leaves the name alone.
  const bool located = !items[12].empty() || !items[13].empty();
  DirectWriteAt(24, 2, items[10] + " " + items[11] + (located ? ", " + items[12] + " " + items[13] : ""));
  DirectWriteAt(24, 35, "Baud:");
  if (state.localMode == 1) {
    DirectWriteAt(24, 41, "Local");
  } else {
    // The speed is the part up to the first blank: "9600 BAUD" shows as "9600 ". An item without a
    // blank shows nothing.
    const size_t blank = items[5].find(' ');
    if (blank != std::string::npos) DirectWriteAt(24, 42, items[5].substr(0, blank + 1));
  }
  const std::string& name = state.doorName;
  if (name.size() > 25) {
    // Both branches end the name in column 79: 25 characters start at 55, and a name of 10 starts
    // at 70.
    DirectWriteAt(24, 55, name.substr(0, 25));
  } else if (!name.empty()) {
    DirectWriteAt(24, 80 - int(name.size()), name);
  }
  screen_.DirectColor(state.statusForeground, state.statusBackground);
  DirectWriteAt(25, 1, std::string(80, ' '));
  DirectWriteAt(25, 2, "[F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:");
  CheckCarrierAndTime();
  RestoreCursor();
}

void Door::TestCarrier() {
  if (state.localMode == 1) {
    state.carrierLost = 0;
    return;
  }
  // With a caller on the line the flag is only ever set here, so a carrier that comes back does
  // not undo the loss.
  if ((fossil_->FossilStatus(state.fossilPort) & Fossil::kCarrierDetect) == 0) state.carrierLost = 1;
}

// Ends the call when the carrier or the time is gone, otherwise redraws the minutes left. It moves
// the local cursor and changes the color, so callers put SaveCursor and RestoreCursor around it.
void Door::CheckCarrierAndTime() {
  if (running_[kCarrierHandler]) return;  // its own clearing output must not run it again
  HandlerGuard guard(*this, kCarrierHandler);
  auto clearBothScreens = [this] {
    if (state.ansiEnabled == 1) {
      SendText(kAnsiClear);
    } else {
      screen_.DirectClear();
      SendRemote("\x0c");
    }
  };
  TestCarrier();
  if (state.carrierLost == 1) {
    clearBothScreens();
    CloseDoor("Carrier lost;  Returning to the BBS...", CallEnd::kLostCarrier);
  }
  const int now = MinuteOfDay();
  // The end minute itself is already too late: with endMinute 600 the call goes on at 599, showing
  // 1, and closes at 600. The number drawn below is therefore at least 1.
  if (state.endMinute <= now) {
    clearBothScreens();
    CloseDoor("Time limit expired!  Now returning to " + state.bbsName + " ...", CallEnd::kTimeLimit);
  }
  screen_.DirectColor(state.statusForeground, state.statusBackground);
  // Blanked first so that digits of a longer earlier number do not stay beside a shorter one.
  DirectWriteAt(25, 74, "      ");
  const std::string digits = std::to_string(state.endMinute - now);
  // Keeps the last digit in column 79: " 45 " starts at 80 - 3 = 77 and fills 77 to 80.
  DirectWriteAt(25, 80 - int(digits.size() + 1), " " + digits + " ");
  console_->Describe({state.bbsName, state.userFullName, state.endMinute - now, state.boardNode});
}

}  // namespace quorlin
