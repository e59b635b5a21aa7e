#pragma once
// The sysop's hotkeys and their handlers: chat (F7), the shell (Alt-D), a minute
// more or less (cursor up and down) and back to the board (F10). A handler run by
// its key is never entered again while it runs.
#include <array>
#include <string>

#include "door/door_control.h"
#include "door/door_state.h"
#include "door/external_programs.h"
#include "door/key_reader.h"
#include "door/minute_clock.h"
#include "door/screen_writer.h"
#include "platform/screen/local_screen.h"

namespace quorlin {

class SysopKeys {
 public:
  SysopKeys(DoorState& state, LocalScreen& screen, ScreenWriter& writer, KeyReader& keys, MinuteClock& minutes,
            ExternalPrograms& programs, DoorControl& control)
      : state_(state), screen_(screen), writer_(writer), keys_(keys), minutes_(minutes), programs_(programs),
        control_(control) {}

  // A key from the sysop's keyboard: a hotkey runs its handler, F8 is an Escape,
  // any other key waits for the key readers.
  void Dispatch(const std::string& key);
  // False while the key readers' queue of the sysop's keys is full.
  bool TakesKeys() const { return keys_.TakesLocalKeys(); }
  // The chat, unless one runs already (a page the sysop answers).
  void ChatUnlessRunning();

  void SysopChat();
  void DosShell();
  void AddTime();
  void TakeTime();

 private:
  enum Handler { kChatHandler, kShellHandler, kAddHandler, kTakeHandler, kHandlerCount };
  void RunHandler(Handler handler, void (SysopKeys::*body)());
  // The minutes a chat or a shell took are given back to the caller.
  void GiveBackMinutesSince(int startMinute);
  void RedrawTimeLeft();

  DoorState& state_;
  LocalScreen& screen_;
  ScreenWriter& writer_;
  KeyReader& keys_;
  MinuteClock& minutes_;
  ExternalPrograms& programs_;
  DoorControl& control_;
  std::array<bool, kHandlerCount> running_{};
};

}  // namespace quorlin
