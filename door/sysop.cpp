// The sysop's hotkey handlers: chat, shell, and the keys that add and take time.
#include <vector>

#include "door/chat_wrap.h"
#include "door/door.h"

namespace quorlin {
namespace {

constexpr char kSysopChatColor[] = "\x1b[1;37m";
// The leading 0 drops the bold that the sysop's color turns on; without it the caller's cyan would
// come out bright.
constexpr char kCallerChatColor[] = "\x1b[0;36m";

// The unsigned cast lets CP437 letters above 127 count as shown where char is signed.
bool Shown(const std::string& key) { return static_cast<unsigned char>(key[0]) >= 32; }

}  // namespace

void Door::SysopChat() {
  CheckCarrierAndTime();
  // Taken after the check, so a call whose time is up ends before the chat opens.
  const int chatStart = MinuteOfDay();
  ClearScreen();
  if (state.AnsiEnabled()) SendText("\x1b[0m\x1b[1;37m");
  SendText("This is " + state.sysopFullName + ", and we are now in CHAT mode...");
  NewLines(1);
  SendLocal(state.sysopFullName + ", Press [ESC] to end CHAT");
  NewLines(1);
  NewLines(1);
  // What the caller typed before the chat opened is no chat key.
  DropCallerTypeAhead();
  std::vector<std::string> places;
  KeySide source = KeySide::kSysop;
  // Holds source by reference, so the color follows the side of the latest key. Keys carried over
  // by a wrap are all redrawn in the color of whoever filled the line.
  auto show = [this, &source](const std::string& key) {
    if (state.AnsiEnabled()) {
      SendText((source == KeySide::kSysop ? kSysopChatColor : kCallerChatColor) + key);
    } else {
      SendText(key);
    }
  };
  for (;;) {
    const auto [key, side] = GetChatKey();
    source = side;
    places.push_back(key);
    if (key == "\x1b") break;
    if (key == "\b") {
      EraseChars(1);
      // The backspace was stored like any other key: the first pop removes it, the second the key
      // it erases, if the line has one.
      places.pop_back();
      if (!places.empty()) places.pop_back();
      continue;
    }
    if (Shown(key)) {
      show(key);
      SyncCursor();
    } else if (key == "\r") {
      NewLines(1);
      // Drops the return itself along with the finished line, so that the next line's places count
      // from zero.
      places.clear();
      continue;
    }
    if (places.size() < kChatPlaces) continue;
    ChatWrap wrap = WrapChatLine(places);
    // The carried keys are wiped from the old line before the new line is sent, then shown again
    // below.
    for (size_t place = 0; place < wrap.erased; ++place) EraseChars(1);
    NewLines(1);
    for (const std::string& carriedKey : wrap.carried) {
      if (Shown(carriedKey)) show(carriedKey);
    }
    // The next line starts with the carried keys already counted toward its wrap.
    places = std::move(wrap.carried);
  }
  // What the caller typed for the chat stays there.
  DropCallerTypeAhead();
  NewLines(2);
  SendText("You may now resume...");
  NewLines(1);
  Pause(1000);
  // Gives the chat's minutes back, the pause included: begun at 600 with the end at 640 and left
  // at 615, the end becomes 655.
  state.endMinute = ClampToInt16(double(state.endMinute) + MinuteOfDay() - chatStart);
  SaveCursor();
  CheckCarrierAndTime();
  RestoreCursor();
}

void Door::DosShell() {
  ClearScreen();
  SaveCursor();
  CheckCarrierAndTime();
  RestoreCursor();
  const int shellStart = MinuteOfDay();
  if (state.AnsiEnabled()) {
    SendText("\x1b[1;31mThe SysOp has shelled to DOS, please hold...");
  } else {
    SendText("The SysOp has shelled to DOS, please hold...");
  }
  NewLines(2);
  screen_.DirectColor(3, 0);
  screen_.DirectClear();
  SendLocal("Type EXIT to return...");
  NewLines(2);
  // Caller output is held until flushed; without this the caller might not see the hold message
  // before the shell starts.
  FlushCallerOutput();
  console_->Show(screen_);
  // The shell has the console between Release and Reclaim, so the door draws nothing until it is
  // reclaimed.
  console_->Release();
  const ProgramOutcome outcome = platform_.programs.RunShell();
  console_->Reclaim(screen_);
  ClearScreen();
  DrawStatusLine();
  if (!outcome.started) {
    // The sysop sees why; the caller just goes on.
    SendLocal("The shell could not be started: " + outcome.reason);
    NewLines(1);
  }
  if (state.AnsiEnabled()) {
    SendText("\x1b[1;31mThe SysOp has returned; You may now continue...");
  } else {
    SendText("The SysOp has returned; You may now continue...");
  }
  Pause(1000);
  ClearScreen();
  // Shown again because ClearScreen has just wiped the first message.
  if (!outcome.started) ShowSysopNotice("The shell could not be started: " + outcome.reason);
  // The time in the shell is given back as after a chat.
  state.endMinute = ClampToInt16(double(state.endMinute) + MinuteOfDay() - shellStart);
  SaveCursor();
  CheckCarrierAndTime();
  RestoreCursor();
}

void Door::ShowSysopNotice(const std::string& text) {
  // Read before the notice is written, since writing moves the cursor off the dialogue's place.
  const int column = QueryCursorColumn(), row = QueryCursorRow();
  screen_.DirectColor(14, 4);
  DirectWriteAt(LocalScreen::kWindowRows, 1, text.substr(0, LocalScreen::kColumns));  // never into the status rows
  screen_.DirectColor(15, 0);
  screen_.DirectCursor(row, column, true);
}

void Door::AddTime() {
  state.endMinute = ClampToInt16(double(state.endMinute) + state.minutesPerKey);
  SaveCursor();
  // Run at once so that the status row shows the added minutes.
  CheckCarrierAndTime();
  RestoreCursor();
}

void Door::TakeTime() {
  if (state.endMinute - state.minutesPerKey <= 0) {
    ClearScreen();
    CloseDoor("Time limit expired!  Now returning to " + state.bbsName + " ...", CallEnd::kTimeLimit);
  }
  state.endMinute = ClampToInt16(double(state.endMinute) - state.minutesPerKey);
  SaveCursor();
  // Ends the call if the cut went past the present minute: 605 less 10 is 595, and at minute 600
  // the door closes.
  CheckCarrierAndTime();
  RestoreCursor();
}

}  // namespace quorlin
