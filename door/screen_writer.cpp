#include "door/screen_writer.h"

#include <array>

#include "door/running_flag.h"
#include "door/text_items.h"
#include "fossil/fossil.h"

namespace quorlin {
namespace {

// ANSI.SYS homes the cursor on ESC[2J; xterm-type terminals do not, so the home
// follows it.
constexpr char kAnsiClear[] = "\x1b[2J\x1b[H";

// A row's worth of erasures (BS, blank, BS each), sent from here without a copy.
constexpr auto kEraseRow = [] {
  std::array<char, 3 * LocalScreen::kColumns> row{};
  for (size_t at = 0; at < row.size(); at += 3) {
    row[at] = '\b';
    row[at + 1] = ' ';
    row[at + 2] = '\b';
  }
  return row;
}();

}  // namespace

void ScreenWriter::SendLocal(std::string_view text) {
  control_.Service();
  screen_.WriteConsole(text);
}

void ScreenWriter::SendRemote(std::string_view text) {
  control_.Service();
  SendToCaller(text);
}

void ScreenWriter::SendToCaller(std::string_view text) {
  if (state_.localMode) return;
  // Held until the door waits, pauses, runs a program or ends (FlushCallerOutput). A
  // UTF-8 terminal gets each CP437 letter as the UTF-8 of its glyph.
  fossil_.FossilWriteBlock(callerCharset_.ForCaller(text, encoded_));
  // A caller who does not take a long text holds the door in a wait like any other.
  if (fossil_.HeldOutputSize() >= Fossil::kHeldOutputLimit) control_.WaitForRoom();
}

// One output, one step boundary: the event model is serviced once for both screens.
void ScreenWriter::SendText(std::string_view text) {
  control_.Service();
  screen_.WriteConsole(text);
  SendToCaller(text);
}

void ScreenWriter::SendColor(std::string_view text) {
  if (state_.ansiEnabled && !text.empty()) SendText(text);
}

void ScreenWriter::EraseChars(int count) {
  while (count > 0) {
    const int now = count < LocalScreen::kColumns ? count : LocalScreen::kColumns;
    SendText(std::string_view(kEraseRow.data(), size_t(now) * 3));
    count -= now;
  }
}

void ScreenWriter::NewLines(int count) {
  for (int i = 0; i < count; ++i) {
    if (QueryCursorRow() == LocalScreen::kWindowRows) {
      // The local console never steps into the status rows: the window scrolls instead.
      ScrollLocalWindow();
      screen_.DirectCursor(LocalScreen::kWindowRows, 1, true);
      if (!state_.localMode) SendRemote("\r\n");
    } else {
      SendText("\r\n");
    }
  }
  SyncCursor();
}

void ScreenWriter::ClearScreen() {
  if (state_.ansiEnabled) {
    SendText(kAnsiClear);
  } else {
    SendRemote("\x0c");
    screen_.DirectClear();
  }
  DrawStatusLine();
}

void ScreenWriter::ClearToEndOfLine() {
  if (state_.ansiEnabled) {
    SendText("\x1b[0K");
    return;
  }
  while (QueryCursorColumn() != LocalScreen::kColumns) SendText(" ");
  EraseChars(80);
}

void ScreenWriter::MoveCursor(int column, int row) {
  if (state_.ansiEnabled) {
    SendText("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
}

void ScreenWriter::SaveCursor() {
  state_.savedCursorColumn = int16_t(QueryCursorColumn());
  state_.savedCursorRow = int16_t(QueryCursorRow());
  if (state_.ansiEnabled) SendRemote("\x1b[s");
}

void ScreenWriter::RestoreCursor() {
  const int column = state_.savedCursorColumn, row = state_.savedCursorRow;
  if (column >= 1 && column <= LocalScreen::kColumns && row >= 1 && row <= LocalScreen::kWindowRows) {
    screen_.DirectCursor(row, column, true);
  }
  if (state_.ansiEnabled) SendRemote("\x1b[u");
}

// The local screen is the door's own: its cursor is read from it, where the DOS door
// asked the console with ESC[6n. A content's own ESC[6n (an ANSI file) is thus never
// taken for the answer to the door's question.
int ScreenWriter::QueryCursorColumn() { return screen_.CursorColumn(); }

int ScreenWriter::QueryCursorRow() { return screen_.CursorRow(); }

// The console's cursor is the screen's own: it is shown where it stands.
void ScreenWriter::SyncCursor() {
  screen_.DirectColor(15, 0);
  screen_.ShowCursor();
}

void ScreenWriter::ScrollLocalWindow() { screen_.ScrollWindow(); }

void ScreenWriter::CenterText(std::string_view text) {
  if (text.empty()) return;
  const int blanks = int(RoundedToWhole(40.0 - double(text.size()) / 2.0));
  SendText(std::string(size_t(blanks > 0 ? blanks : 0), ' ') + std::string(text));
}

void ScreenWriter::FlushCallerOutput() {
  if (state_.localMode) return;
  control_.WaitForRoom();
  fossil_.FossilFlushOutput();
}

void ScreenWriter::DirectWriteAt(int row, int column, std::string_view text) {
  screen_.DirectCursor(row, column, false);
  screen_.DirectWrite(text);
}

void ScreenWriter::DrawStatusLine() {
  SaveCursor();
  const DorInfoItems& items = state_.dorInfoItems;
  screen_.DirectColor(state_.statusForeground, state_.statusBackground);
  DirectWriteAt(24, 1, std::string(80, ' '));
  // A drop file without the caller's location (DOOR32.SYS) leaves the name alone.
  const bool located = !items.callerCity.empty() || !items.callerState.empty();
  DirectWriteAt(24, 2, items.callerName + (located ? ", " + items.callerCity + " " + items.callerState : ""));
  DirectWriteAt(24, 35, "Baud:");
  if (state_.localMode) {
    DirectWriteAt(24, 41, "Local");
  } else {
    const size_t blank = items.speed.find(' ');
    if (blank != std::string::npos) DirectWriteAt(24, 42, items.speed.substr(0, blank + 1));
  }
  const std::string& name = state_.doorName;
  if (name.size() > 25) {
    DirectWriteAt(24, 55, name.substr(0, 25));
  } else if (!name.empty()) {
    DirectWriteAt(24, 80 - int(name.size()), name);
  }
  screen_.DirectColor(state_.statusForeground, state_.statusBackground);
  DirectWriteAt(25, 1, std::string(80, ' '));
  DirectWriteAt(25, 2, "[F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:");
  CheckCarrierAndTime();
  RestoreCursor();
}

void ScreenWriter::TestCarrier() {
  if (state_.localMode) {
    state_.carrierLost = false;
    return;
  }
  if ((fossil_.FossilStatus() & Fossil::kCarrierDetect) == 0) state_.carrierLost = true;
}

void ScreenWriter::ClearBothScreens() {
  if (state_.ansiEnabled) {
    SendText(kAnsiClear);
  } else {
    screen_.DirectClear();
    SendRemote("\x0c");
  }
}

void ScreenWriter::CheckCarrierAndTime() {
  if (checkingCarrierAndTime_) return;  // its own clearing output must not run it again
  RunningFlag running(checkingCarrierAndTime_);
  TestCarrier();
  if (state_.carrierLost) {
    ClearBothScreens();
    control_.CloseDoor("Carrier lost;  Returning to the BBS...", CallEnd::kLostCarrier);
  }
  const int now = minutes_.MinuteOfDay();
  if (state_.endMinute <= now) {
    ClearBothScreens();
    control_.CloseDoor("Time limit expired!  Now returning to " + state_.bbsName + " ...", CallEnd::kTimeLimit);
  }
  screen_.DirectColor(state_.statusForeground, state_.statusBackground);
  DirectWriteAt(25, 74, "      ");
  const std::string digits = std::to_string(state_.endMinute - now);
  DirectWriteAt(25, 80 - int(digits.size() + 1), " " + digits + " ");
  console_.Console().Describe({state_.bbsName, state_.userFullName, state_.endMinute - now, state_.boardNode});
}

void ScreenWriter::ShowSysopNotice(const std::string& text) {
  const int column = QueryCursorColumn(), row = QueryCursorRow();
  screen_.DirectColor(14, 4);
  DirectWriteAt(LocalScreen::kWindowRows, 1, text.substr(0, LocalScreen::kColumns));  // never into the status rows
  screen_.DirectColor(15, 0);
  screen_.DirectCursor(row, column, true);
}

}  // namespace quorlin
