#include "door/external_programs.h"

#include "fossil/fossil.h"

namespace quorlin {

void ExternalPrograms::HandOver() {
  writer_.FlushCallerOutput();
  console_.Console().Show(screen_);
  console_.Console().Release();
}

ProgramOutcome ExternalPrograms::RunShell() {
  HandOver();
  ProgramOutcome outcome = programs_.RunShell();
  console_.Console().Reclaim(screen_);
  return outcome;
}

ProgramOutcome ExternalPrograms::RunOnLine(const std::string& commandLine) {
  HandOver();
  Line* line = !state_.localMode ? fossil_.ActiveLine() : nullptr;
  ProgramOutcome outcome = programs_.RunOnLine(commandLine, line, console_.Console().Present());
  console_.Console().Reclaim(screen_);
  // Whatever the sender left unread on the line is not a key for the door.
  if (!state_.localMode) fossil_.FossilPurgeInput();
  return outcome;
}

}  // namespace quorlin
