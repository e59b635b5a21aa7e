#pragma once
// The event model: from InitDoor until the call closes, the sysop's hotkeys and the
// one-minute timer are serviced at every step boundary of the door's work, and stay
// live in the waits and pauses, which block instead of spinning.
#include <cstdint>
#include <string>

#include "door/console_choice.h"
#include "door/door_control.h"
#include "door/door_state.h"
#include "door/key_reader.h"
#include "door/screen_writer.h"
#include "door/sysop_keys.h"
#include "platform/files/file_lock.h"
#include "platform/screen/local_screen.h"
#include "platform/time/clock.h"
#include "platform/time/signals.h"

namespace quorlin {

class Fossil;

class EventModel {
 public:
  static constexpr int64_t kTimerMs = 60000;

  EventModel(const DoorState& state, LocalScreen& screen, Fossil& fossil, Clock& clock, Signals& signals,
             ConsoleChoice& console, ScreenWriter& writer, KeyReader& keys, SysopKeys& sysopKeys,
             DoorControl& control)
      : state_(state), screen_(screen), fossil_(fossil), clock_(clock), signals_(signals), console_(console),
        writer_(writer), keys_(keys), sysopKeys_(sysopKeys), control_(control) {}

  // Hotkeys and the timer are live from here (InitDoor) ...
  void Arm();
  // ... until the call closes.
  void Disarm() { live_ = false; }

  void Service();
  void WaitForInput(int64_t deadlineMs, bool watchLine);
  void Pause(int64_t milliseconds);
  // The wait for a caller who is not taking the door's output (a socket whose window
  // is shut, a pty whose output is stopped): a wait like any other, ended by the
  // sysop, the time limit and the inactivity limit, which runs from the caller's
  // last key as in a key wait. A closing door waits for no room.
  void WaitForRoom();
  // The wait for a file's lock that another process holds: on the door's clock, a
  // few seconds at most, ended at once by a hangup or a signal that ends the call,
  // and told on the local screen while it lasts. No event is serviced meanwhile.
  LockWait FileLockWait(const std::string& fileName);

 private:
  // A terminate signal closes the call; a hangup is a lost carrier.
  void TakeEndingSignals();
  // The minute's redraw of the status rows, which ends with the carrier and time check.
  void RunMinuteTimer();

  const DoorState& state_;
  LocalScreen& screen_;
  Fossil& fossil_;
  Clock& clock_;
  Signals& signals_;
  ConsoleChoice& console_;
  ScreenWriter& writer_;
  KeyReader& keys_;
  SysopKeys& sysopKeys_;
  DoorControl& control_;
  bool live_ = false;
  int64_t nextTimerMs_ = 0;
  bool timerRunning_ = false;
  bool waitingForRoom_ = false;
};

}  // namespace quorlin
