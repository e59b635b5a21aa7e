// Programs the door hands the line or the terminal to.
#include "door/door.h"
#include "fossil/fossil.h"

namespace quorlin {

ProgramOutcome Door::RunOnLine(const std::string& commandLine) {
  FlushCallerOutput();
  console_->Show(screen_);
  console_->Release();
  Line* line = !state.LocalMode() ? fossil_->ActiveLine() : nullptr;
  const ProgramOutcome outcome = platform_.programs.RunOnLine(commandLine, line, console_->Present());
  console_->Reclaim(screen_);
  // Whatever the sender left unread on the line is not a key for the door.
  if (!state.LocalMode()) fossil_->FossilPurgeInput(state.fossilPort);
  return outcome;
}

}  // namespace quorlin
