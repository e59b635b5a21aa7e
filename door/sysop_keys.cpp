/*
 * Sorts each key from the local keyboard into a handler that runs at once or a place in the key
 * readers' queue. Dispatch starts the chat, shell and time handlers through RunHandler, which
 * keeps one flag for each in running_. The chat and the shell note the minute they began and move
 * endMinute on by the time they took, while the two time keys shift endMinute directly. Each of
 * these handlers changes endMinute first and calls RedrawTimeLeft last, so that the time check
 * there works with the new limit.
 */
#include "door/sysop_keys.h"

#include <vector>

#include "door/chat_wrap.h"
#include "door/running_flag.h"
#include "door/text_items.h"

namespace quorlin {
namespace {

// PC scan codes of the keys the door traps.
constexpr char kF7 = 65, kF8 = 66, kF10 = 68, kCursorUp = 72, kCursorDown = 80, kAltD = 32;

// Sent again before each key, since the two sides may type in turn; the 0 in the caller's sequence
// turns off the bold that the sysop's leaves on.
constexpr char kSysopChatColor[] = "\x1b[1;37m";
constexpr char kCallerChatColor[] = "\x1b[0;36m";

// The cast keeps CP437 letters above 127 from counting as negative where char is signed. Extended
// keys begin with NUL and so are not shown.
bool Shown(const std::string& key) { return static_cast<unsigned char>(key[0]) >= 32; }

}  // namespace

void SysopKeys::RunHandler(Handler handler, void (SysopKeys::*body)()) {
  // The flag belongs to one handler, so a running chat refuses a second chat but not a time key.
  // SysopChat or DosShell called directly bypasses both this test and the restart below.
  if (running_[handler]) return;  // a handler is never entered twice
  RunningFlag running(running_[handler]);
  (this->*body)();
  if (handler == kChatHandler || handler == kShellHandler) keys_.RestartInactivity();
}

void SysopKeys::Dispatch(const std::string& key) {
  // An extended key is a NUL followed by its scan code; one with no case below is queued whole,
  // both bytes.
  if (key.size() == 2 && key[0] == '\0') {
    switch (key[1]) {
      case kF7: RunHandler(kChatHandler, &SysopKeys::SysopChat); return;
      case kF10: control_.ReturnToBoard(CallEnd::kSysopReturn); return;
      case kAltD: RunHandler(kShellHandler, &SysopKeys::DosShell); return;
      case kCursorUp: RunHandler(kAddHandler, &SysopKeys::AddTime); return;
      case kCursorDown: RunHandler(kTakeHandler, &SysopKeys::TakeTime); return;
      case kF8: keys_.QueueLocalKey("\x1b"); return;
      default: break;
    }
  }
  keys_.QueueLocalKey(key);
}

void SysopKeys::ChatUnlessRunning() { RunHandler(kChatHandler, &SysopKeys::SysopChat); }

void SysopKeys::GiveBackMinutesSince(int startMinute) {
  // Started at minute 590 and over at 597, a chat moves an endMinute of 600 to 607. The clamp
  // makes a sum that is too large stop at 32767 instead of wrapping.
  state_.endMinute = ClampToInt16(double(state_.endMinute) + minutes_.MinuteOfDay() - startMinute);
}

void SysopKeys::RedrawTimeLeft() {
  writer_.SaveCursor();
  writer_.CheckCarrierAndTime();
  writer_.RestoreCursor();
}

void SysopKeys::SysopChat() {
  writer_.CheckCarrierAndTime();
  const int chatStart = minutes_.MinuteOfDay();
  writer_.ClearScreen();
  if (state_.ansiEnabled) writer_.SendText("\x1b[0m\x1b[1;37m");
  writer_.SendText("This is " + state_.sysopFullName + ", and we are now in CHAT mode...");
  writer_.NewLines(1);
  writer_.SendLocal(state_.sysopFullName + ", Press [ESC] to end CHAT");
  writer_.NewLines(1);
  writer_.NewLines(1);
  // What the caller typed before the chat opened is no chat key.
  keys_.DropCallerTypeAhead();
  std::vector<std::string> places;
  KeySide source = KeySide::kSysop;
  // Captures source by reference, so a word carried over by a wrap is sent in the colour of
  // whoever typed the last key.
  auto show = [this, &source](const std::string& key) {
    if (state_.ansiEnabled) {
      writer_.SendText((source == KeySide::kSysop ? kSysopChatColor : kCallerChatColor) + key);
    } else {
      writer_.SendText(key);
    }
  };
  for (;;) {
    const auto [key, side] = keys_.GetChatKey();
    source = side;
    // Even a backspace is stored before it is looked at, which is why it takes two pops below: h,
    // i, backspace becomes h, i and then h.
    places.push_back(key);
    if (key == "\x1b") break;
    if (key == "\b") {
      writer_.EraseChars(1);
      places.pop_back();
      if (!places.empty()) places.pop_back();
      continue;
    }
    if (Shown(key)) {
      show(key);
      writer_.SyncCursor();
    } else if (key == "\r") {
      writer_.NewLines(1);
      places.clear();
      continue;
    }
    if (places.size() < kChatPlaces) continue;
    ChatWrap wrap = WrapChatLine(places);
    // The carried tail is wiped from the old line before the line break, then sent again on the
    // new one. It also becomes the new content of places, so the next wrap counts from it.
    for (size_t place = 0; place < wrap.erased; ++place) writer_.EraseChars(1);
    writer_.NewLines(1);
    for (const std::string& carriedKey : wrap.carried) {
      if (Shown(carriedKey)) show(carriedKey);
    }
    places = std::move(wrap.carried);
  }
  // What the caller typed for the chat stays there.
  keys_.DropCallerTypeAhead();
  writer_.NewLines(2);
  writer_.SendText("You may now resume...");
  writer_.NewLines(1);
  control_.Pause(1000);
  GiveBackMinutesSince(chatStart);
  RedrawTimeLeft();
}

void SysopKeys::DosShell() {
  writer_.ClearScreen();
  RedrawTimeLeft();
  const int shellStart = minutes_.MinuteOfDay();
  if (state_.ansiEnabled) {
    writer_.SendText("\x1b[1;31mThe SysOp has shelled to DOS, please hold...");
  } else {
    writer_.SendText("The SysOp has shelled to DOS, please hold...");
  }
  writer_.NewLines(2);
  // Only the local screen is cleared here; the hold message has already gone out through writer_.
  screen_.DirectColor(3, 0);
  screen_.DirectClear();
  writer_.SendLocal("Type EXIT to return...");
  writer_.NewLines(2);
  const ProgramOutcome outcome = programs_.RunShell();
  writer_.ClearScreen();
  writer_.DrawStatusLine();
  if (!outcome.started) {
    // The sysop sees why; the caller just goes on.
    writer_.SendLocal("The shell could not be started: " + outcome.reason);
    writer_.NewLines(1);
  }
  if (state_.ansiEnabled) {
    writer_.SendText("\x1b[1;31mThe SysOp has returned; You may now continue...");
  } else {
    writer_.SendText("The SysOp has returned; You may now continue...");
  }
  control_.Pause(1000);
  writer_.ClearScreen();
  // Repeated because the ClearScreen just above wiped the first message.
  if (!outcome.started) writer_.ShowSysopNotice("The shell could not be started: " + outcome.reason);
  GiveBackMinutesSince(shellStart);
  RedrawTimeLeft();
}

void SysopKeys::AddTime() {
  state_.endMinute = ClampToInt16(double(state_.endMinute) + state_.minutesPerKey);
  RedrawTimeLeft();
}

void SysopKeys::TakeTime() {
  // With minutesPerKey at 5, an endMinute of 5 would come to 0 and closes the door, while 6 goes
  // down to 1.
  if (state_.endMinute - state_.minutesPerKey <= 0) {
    writer_.ClearScreen();
    control_.CloseDoor("Time limit expired!  Now returning to " + state_.bbsName + " ...", CallEnd::kTimeLimit);
  }
  state_.endMinute = ClampToInt16(double(state_.endMinute) - state_.minutesPerKey);
  RedrawTimeLeft();
}

}  // namespace quorlin
