#pragma once
// The programs the door hands the terminal or the caller's line to: the sysop's
// shell, and a file sender on the line. The door does nothing while one runs, and
// takes the terminal (and the line) back afterwards.
#include <string>

#include "door/console_choice.h"
#include "door/door_control.h"
#include "door/door_state.h"
#include "door/minute_clock.h"
#include "door/screen_writer.h"
#include "platform/programs/programs.h"
#include "platform/screen/local_screen.h"
#include "platform/time/clock.h"

namespace quorlin {

class Fossil;

class ExternalPrograms {
 public:
  // After a transfer the door waits until the caller's line has been quiet this
  // long, but no longer than the second figure in all.
  static constexpr int64_t kReceiverQuietMs = 500;
  static constexpr int64_t kReceiverFinishMs = 3000;

  ExternalPrograms(const DoorState& state, LocalScreen& screen, Fossil& fossil, ConsoleChoice& console,
                   ScreenWriter& writer, Programs& programs, Clock& clock, MinuteClock& minutes, DoorControl& control)
      : state_(state), screen_(screen), fossil_(fossil), console_(console), writer_(writer), programs_(programs),
        clock_(clock), minutes_(minutes), control_(control) {}

  // The sysop's shell, on the sysop terminal.
  ProgramOutcome RunShell();
  // A program on the caller's line (a file sender), waited for; then the caller's
  // receiver is let finish before the door goes on. A program still running when
  // the caller's time runs out is ended then (timeUp in the outcome), and the
  // door's own time check ends the call next.
  ProgramOutcome RunOnLine(const std::string& commandLine);

 private:
  // Hands the terminal over, what the caller is to see sent first.
  void HandOver();
  // A receiver still reads after the sender has ended (the transfer's last frames,
  // its own timeouts), and what the door sent at once would vanish into it: the door
  // waits for a quiet moment on the line, and drops what the receiver sent meanwhile.
  void LetTheReceiverFinish();

  const DoorState& state_;
  LocalScreen& screen_;
  Fossil& fossil_;
  ConsoleChoice& console_;
  ScreenWriter& writer_;
  Programs& programs_;
  Clock& clock_;
  MinuteClock& minutes_;
  DoorControl& control_;
};

}  // namespace quorlin
