#pragma once
// The programs the door hands the terminal or the caller's line to: the sysop's
// shell, and a file sender on the line. The door does nothing while one runs, and
// takes the terminal (and the line) back afterwards.
#include <string>

#include "door/console_choice.h"
#include "door/door_state.h"
#include "door/screen_writer.h"
#include "platform/programs/programs.h"
#include "platform/screen/local_screen.h"

namespace quorlin {

class Fossil;

class ExternalPrograms {
 public:
  ExternalPrograms(const DoorState& state, LocalScreen& screen, Fossil& fossil, ConsoleChoice& console,
                   ScreenWriter& writer, Programs& programs)
      : state_(state), screen_(screen), fossil_(fossil), console_(console), writer_(writer), programs_(programs) {}

  // The sysop's shell, on the sysop terminal.
  ProgramOutcome RunShell();
  // A program on the caller's line (a file sender), waited for.
  ProgramOutcome RunOnLine(const std::string& commandLine);

 private:
  // Hands the terminal over, what the caller is to see sent first.
  void HandOver();

  const DoorState& state_;
  LocalScreen& screen_;
  Fossil& fossil_;
  ConsoleChoice& console_;
  ScreenWriter& writer_;
  Programs& programs_;
};

}  // namespace quorlin
