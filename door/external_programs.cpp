#include "door/external_programs.h"

#include <algorithm>

#include "fossil/fossil.h"

namespace quorlin {

void ExternalPrograms::HandOver() {
  writer_.FlushCallerOutput();
  console_.Console().Show(screen_);
  console_.Console().Release();
}

ProgramOutcome ExternalPrograms::RunShell() {
  HandOver();
  ProgramOutcome outcome = programs_.RunShell(!state_.localMode ? fossil_.ActiveLine() : nullptr);
  console_.Console().Reclaim(screen_);
  // A line that dropped under the shell is the door's lost carrier now.
  if (outcome.callerLeft && !state_.localMode) fossil_.FossilStatus();
  return outcome;
}

ProgramOutcome ExternalPrograms::RunOnLine(const std::string& commandLine) {
  HandOver();
  Line* line = !state_.localMode ? fossil_.ActiveLine() : nullptr;
  // The same test as the door's own time check, so that the call ends at once after.
  const TimeIsUp timeIsUp = [this] { return state_.endMinute <= minutes_.MinuteOfDay(); };
  ProgramOutcome outcome = programs_.RunOnLine(commandLine, line, console_.Console().Present(), timeIsUp);
  console_.Console().Reclaim(screen_);
  if (outcome.timeUp) {
    // A receiver that stopped reading is not waited for: the call ends now.
    if (!state_.localMode) fossil_.FossilPurgeInput();
  } else if (!state_.localMode && outcome.callerLeft) {
    // The line dropped under the program: the door's lost carrier now, with nothing
    // more to wait for on it.
    fossil_.FossilStatus();
    fossil_.FossilPurgeInput();
  } else if (!state_.localMode) {
    LetTheReceiverFinish();
  }
  return outcome;
}

void ExternalPrograms::LetTheReceiverFinish() {
  const int64_t lastMs = clock_.MonotonicMs() + kReceiverFinishMs;
  int64_t quietUntilMs = clock_.MonotonicMs() + kReceiverQuietMs;
  fossil_.NoteLineReadable();  // what came while the sender ran is looked at too
  for (;;) {
    control_.Service();
    if (fossil_.FossilReadAhead()) {
      fossil_.DiscardReceived();
      quietUntilMs = clock_.MonotonicMs() + kReceiverQuietMs;
    }
    const int64_t untilMs = std::min(quietUntilMs, lastMs);
    if (fossil_.HungUp() || clock_.MonotonicMs() >= untilMs) break;
    control_.WaitForInput(untilMs, true);
  }
  // Whatever the receiver or the sender left unread on the line is not a key for the door.
  fossil_.FossilPurgeInput();
}

}  // namespace quorlin
