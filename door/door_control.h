#pragma once
// What the door's parts call back into: the event model's step boundary, its waits
// and pauses, and the two ends of the call. The Door gives it over its parts, so a
// part knows only the parts below it and this.
#include <cstdint>
#include <string>

#include "door/call_record.h"

namespace quorlin {

class DoorControl {
 public:
  // Services the hotkeys and the timer; called at every step boundary.
  virtual void Service() = 0;
  // Sleeps until the keyboard (and, when watchLine, the caller's line) has something,
  // the next timer tick or the deadline, whichever comes first.
  virtual void WaitForInput(int64_t deadlineMs, bool watchLine) = 0;
  // A pause that keeps servicing events.
  virtual void Pause(int64_t milliseconds) = 0;
  // Waits until the caller has taken the output held for them, as any wait does: the
  // sysop's keys, the minute's check of time and carrier and the inactivity limit
  // stay live.
  virtual void WaitForRoom() = 0;
  [[noreturn]] virtual void CloseDoor(const std::string& closingText, CallEnd end) = 0;
  [[noreturn]] virtual void ReturnToBoard(CallEnd end) = 0;

 protected:
  ~DoorControl() = default;
};

}  // namespace quorlin
